// glib uses "signals" as a field name; include it before anything that pulls in Qt's keywords.
#include <libsecret/secret.h>

#include "platform/linux/LibsecretSecretStore.h"

#include "platform/Log.h"
#include "platform/PanelWindowSystem.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "BuildConfig.h"

PARLUNE_LOGGING_CATEGORY(lcSecrets, "SecretStore")

namespace {
// "service" is the application's identifier; items are matched by it and by the account only,
// so items stored by `secret-tool store service … account …` are found as well.
const SecretSchema *schema()
{
    // Static, so the pointer stays valid for the detached threads, which can outlive the store.
    // The entry with the null name ends the attribute list.
    static const SecretSchema value = {
        "com.tovrine.brenvoll",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// Errors name the failure only; never the secret.
void logFailure(const char *what, GError *error)
{
    // Takes over the error and frees it. Null does nothing, so callers can pass their error along
    // after a call without testing it first.
    if (!error)
        return;
    Log::warning(lcSecrets(), QStringLiteral("Brenvoll SecretStore: %1 failed: %2")
                                  .arg(QLatin1String(what), QString::fromUtf8(error->message)));
    g_error_free(error);
}

// Runs `work` on a thread of its own with a fresh default main context: the synchronous calls
// run their own loop on it.
template<typename Work>
void onOwnThread(Work work)
{
    // Nobody joins this thread, so `work` must own whatever it uses, or that must outlive it. The
    // context is popped on the thread that pushed it, before its reference is dropped.
    std::thread([work = std::move(work)]() mutable {
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        work();
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }).detach();
}

// The keyring new items go to, when it can take one without asking the user: none when there
// is no default keyring yet (storing would ask for a new one's password) or it is locked.
struct DefaultKeyring {
    // `answered` says that the service replied at all, `ready` that a default keyring exists and
    // is unlocked. A missing or locked keyring is therefore {true, false}, and a failed call
    // {false, false}.
    bool answered = false;
    bool ready = false;
};

DefaultKeyring defaultKeyring(SecretService *service, GCancellable *cancellable)
{
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, cancellable, &error);
    if (error) {
        logFailure("reading the default keyring", error);
        return {};
    }
    // Null without an error is a proper answer: there is no default keyring.
    if (!collection)
        return {true, false};
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return {true, !locked};
}

// The caller gets a reference of its own and must release it. On failure the error is logged under
// `what` and null is returned.
SecretService *serviceOrLog(const char *what, GCancellable *cancellable)
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
    if (!service)
        logFailure(what, error);
    return service;
}
} // namespace

// Held by shared pointer, because detached threads and calls queued to the main thread go on using
// it after the store itself is gone. The atomics are read without the mutex.
struct LibsecretSecretStore::State {
    // Set by run() when a call times out, cleared only by a background probe that got an answer.
    // While it is set, lookup, store and remove return at once.
    std::atomic<bool> unresponsive{false};
    // True while a probe thread is under way, so there is never more than one.
    std::atomic<bool> probing{false};
    // steady_clock ticks of the last background question; 0: none yet.
    std::atomic<std::chrono::steady_clock::rep> lastProbe{0};
    // Never reset: one store asks for one dialog, whether it is for unlocking or for creating a
    // keyring.
    std::atomic<bool> prompted{false};
    std::mutex mutex; // guards the window system, the gate, the waiting dialog and the cache
    // Borrowed. The dialog's thread and the focus call it queues use it later, so it has to live
    // as long as a dialog may be open.
    PanelWindowSystem *panels = nullptr;
    std::function<bool()> allowed;
    // The dialog asked for while `allowed` said no.
    struct Waiting {
        // Only the pointer is kept, so `what` has to be a string literal or live equally long.
        const char *what;
        Call call;
    };
    std::optional<Waiting> waiting;

    // Asks the gate (main thread only).
    bool promptAllowed();
    // What this run last read or stored, for the calls made while the keyring does not answer.
    QHash<QString, QByteArray> cache;
};

LibsecretSecretStore::LibsecretSecretStore(std::chrono::milliseconds timeout, std::chrono::milliseconds retryAfter)
    : m_timeout(timeout)
    , m_retryAfter(retryAfter)
    , m_state(std::make_shared<State>())
{
}

bool LibsecretSecretStore::isUnresponsive() const
{
    return m_state->unresponsive.load();
}

void LibsecretSecretStore::setFocusReturn(PanelWindowSystem *panels)
{
    std::lock_guard lock(m_state->mutex);
    m_state->panels = panels;
}

void LibsecretSecretStore::setPromptWhen(std::function<bool()> allowed)
{
    std::lock_guard lock(m_state->mutex);
    m_state->allowed = std::move(allowed);
}

// The gate is copied under the mutex and called outside it. It may then call back into the store,
// for instance keyringDialogWaits(), without locking the same mutex twice. With no gate set, the
// dialog is allowed.
bool LibsecretSecretStore::State::promptAllowed()
{
    std::function<bool()> gate;
    {
        std::lock_guard lock(mutex);
        gate = allowed;
    }
    return !gate || gate();
}

bool LibsecretSecretStore::keyringDialogWaits() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->waiting.has_value();
}

void LibsecretSecretStore::showKeyringDialog()
{
    std::optional<State::Waiting> waiting;
    {
        // Swapping takes the request out, so a second call finds nothing to show. The lock has to
        // end before showPrompt(), which takes the same mutex.
        std::lock_guard lock(m_state->mutex);
        waiting.swap(m_state->waiting);
    }
    if (waiting)
        showPrompt(m_state, waiting->what, std::move(waiting->call));
}

// No value means that the account is forgotten.
void LibsecretSecretStore::remember(const QString &account, std::optional<QByteArray> value)
{
    std::lock_guard lock(m_state->mutex);
    if (value)
        m_state->cache.insert(account, *value);
    else
        m_state->cache.remove(account);
}

std::optional<QByteArray> LibsecretSecretStore::cached(const QString &account) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->cache.constFind(account);
    return it == m_state->cache.cend() ? std::nullopt : std::optional(*it);
}

void LibsecretSecretStore::probeInBackground()
{
    // Called in place of a real request while the service is marked unresponsive. It starts at
    // most one question per m_retryAfter and returns without waiting for it.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto last = std::chrono::steady_clock::duration(m_state->lastProbe.load());
    // The zero test lets the first probe through when none has been noted. With a retry time of 60
    // s, a call 20 s after the last probe returns here and one after 61 s goes on.
    if (m_state->probing.load() || (last.count() != 0 && now - last < m_retryAfter))
        return;
    // Two threads can both pass the test above; the exchange lets only one of them start a probe.
    if (m_state->probing.exchange(true))
        return;
    m_state->lastProbe.store(now.count());
    Log::line(lcSecrets(), QStringLiteral("Brenvoll SecretStore: the Secret Service is asked in the background whether it answers again"));
    // Captures the shared state and not `this`. There is no cancellable, so a probe may hang as
    // long as the service does; `probing` stays set meanwhile, which keeps further threads from
    // piling up behind it.
    onOwnThread([state = m_state] {
        // Reading which keyring is the default never shows a dialog.
        bool answered = false;
        if (SecretService *service = serviceOrLog("connecting to the Secret Service", nullptr)) {
            answered = defaultKeyring(service, nullptr).answered;
            g_object_unref(service);
        }
        // A missing or locked keyring counts as an answer too. The exchange makes the message
        // appear only when the state really changes.
        if (answered && state->unresponsive.exchange(false))
            Log::line(lcSecrets(), QStringLiteral("Brenvoll SecretStore: the Secret Service answers again"));
        state->probing.store(false);
    });
}

// The first request wins and later ones are dropped without a message. The caller does not wait
// for the dialog: it reports no result for now, and a later call finds the keyring unlocked or
// created.
void LibsecretSecretStore::promptOnce(const char *what, Call call)
{
    if (m_state->prompted.exchange(true))
        return;
    Log::line(lcSecrets(), QStringLiteral("Brenvoll SecretStore: %1 needs the keyring's own dialog; it is shown once and left to the user")
                               .arg(QLatin1String(what)));
    showPromptWhenFree(m_state, what, std::move(call));
}

void LibsecretSecretStore::showPromptWhenFree(std::shared_ptr<State> state, const char *what, Call call)
{
    // Without an application object there is no main thread loop to queue on, so the dialog is
    // shown directly and the gate is not asked.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        showPrompt(state, what, std::move(call));
        return;
    }
    // The gate is asked on the main thread, where what it looks at lives.
    QMetaObject::invokeMethod(app, [state, what, call = std::move(call)]() mutable {
        if (state->promptAllowed()) {
            showPrompt(state, what, std::move(call));
            return;
        }
        Log::line(lcSecrets(), QStringLiteral("Brenvoll SecretStore: the keyring's dialog waits for the user to ask for it (Settings); "
                                              "until then the secret stays where the caller keeps it"));
        // Kept until showKeyringDialog() takes it. As `prompted` is already set, no second request
        // can come to overwrite it.
        std::lock_guard lock(state->mutex);
        state->waiting = State::Waiting{what, std::move(call)};
    }, Qt::QueuedConnection);
}

void LibsecretSecretStore::showPrompt(const std::shared_ptr<State> &state, const char *what, Call call)
{
    PanelWindowSystem *panels = nullptr;
    {
        std::lock_guard lock(state->mutex);
        panels = state->panels;
    }
    // Noted before the dialog opens, because the dialog takes the keyboard. Zero means there is no
    // window to give it back to.
    const quint64 hadTheKeys = panels ? panels->activeWindow() : 0;
    Log::line(lcSecrets(), QStringLiteral("Brenvoll SecretStore: the keyring's dialog for %1 is asked for").arg(QLatin1String(what)));
    // The dialog may stay open for minutes, so it gets a thread of its own and nothing waits for
    // its outcome, which is only logged.
    onOwnThread([what, panels, hadTheKeys, call = std::move(call)] {
        // No cancellable and no time limit: the user may take as long as they like.
        const Outcome outcome = call(nullptr);
        Log::line(lcSecrets(), QStringLiteral("Brenvoll SecretStore: the keyring's dialog for %1 has gone (%2)")
                                   .arg(QLatin1String(what), outcome.ok ? QStringLiteral("done") : QStringLiteral("not done")));
        // The application may have ended while the dialog was open, hence the check. The focus
        // change itself is queued to the main thread.
        if (panels && hadTheKeys && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [panels, hadTheKeys] { panels->giveFocusTo(hadTheKeys); },
                                      Qt::QueuedConnection);
    });
}

// Runs `call` on its own thread and blocks the caller for at most m_timeout. The result is an
// empty Outcome when time runs out or the service is already known not to answer. `call` must not
// show a dialog, since it would be cancelled under the user's hands, and must capture by value,
// since it can go on after this function has returned.
LibsecretSecretStore::Outcome LibsecretSecretStore::run(const char *what, Call call)
{
    if (m_state->unresponsive.load()) {
        probeInBackground();
        return {};
    }
    // Shared with the worker, which may outlive this call when the keyring never answers.
    struct Pending {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        Outcome outcome;
        GCancellable *cancellable = g_cancellable_new();
        // Runs when the last of caller and worker lets go, so a late worker still has a valid
        // cancellable.
        ~Pending() { g_object_unref(cancellable); }
    };
    auto pending = std::make_shared<Pending>();
    onOwnThread([pending, call] {
        // Made before the mutex is taken. With the mutex held during the call, the waiting side
        // could not get it back at the timeout and would hang along with the service.
        Outcome outcome = call(pending->cancellable);
        std::lock_guard lock(pending->mutex);
        pending->outcome = std::move(outcome);
        pending->done = true;
        pending->finished.notify_all();
    });

    std::unique_lock lock(pending->mutex);
    // The predicate covers a worker that finished before the wait began as well as wake-ups
    // without a result.
    if (pending->finished.wait_for(lock, m_timeout, [&] { return pending->done; }))
        return std::move(pending->outcome);
    // Only quiet questions are ever cancelled here: none of them shows a dialog.
    g_cancellable_cancel(pending->cancellable);
    // From now on calls fail at once. With a timeout of 2 s, ten lookups in a row would otherwise
    // block for 20 s; this way only the first does.
    m_state->unresponsive.store(true);
    // The failed call counts as a question, so the first background probe also waits for
    // m_retryAfter.
    m_state->lastProbe.store(std::chrono::steady_clock::now().time_since_epoch().count());
    Log::warning(lcSecrets(), QStringLiteral("Brenvoll SecretStore: %1 got no answer from the Secret Service within %2 ms; "
                                             "until it answers again no call waits for it")
                                  .arg(QLatin1String(what))
                                  .arg(m_timeout.count()));
    return {};
}

// Asks whether the service answers, not whether a secret could be stored right now: a locked or
// missing default keyring still gives true.
bool LibsecretSecretStore::isAvailable()
{
    return run("connecting to the Secret Service", [](GCancellable *cancellable) {
               SecretService *service = serviceOrLog("connecting to the Secret Service", cancellable);
               if (!service)
                   return Outcome{};
               const DefaultKeyring keyring = defaultKeyring(service, cancellable);
               g_object_unref(service);
               return Outcome{keyring.answered, std::nullopt};
           })
        .ok;
}

// Returns the secret, or nothing when it is absent, locked or cannot be read. While the service
// does not answer, the value remembered from this run stands in.
std::optional<QByteArray> LibsecretSecretStore::lookup(const QString &account)
{
    if (m_state->unresponsive.load()) {
        probeInBackground();
        return cached(account);
    }
    // A copy of the name goes into each closure below, because the worker may still need it after
    // this function has returned.
    const QByteArray name = account.toUtf8();
    Outcome outcome = run("lookup", [name](GCancellable *cancellable) {
        SecretService *service = serviceOrLog("lookup", cancellable);
        if (!service)
            return Outcome{};
        GHashTable *attributes = secret_attributes_build(schema(), "service", BuildConfig::bundleIdentifier, "account",
                                                         name.constData(), nullptr);
        GError *error = nullptr;
        // No unlocking here: that would show the keyring's dialog.
        GList *items = secret_service_search_sync(service, schema(), attributes,
                                                  SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                                  cancellable, &error);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        if (error) {
            logFailure("lookup", error);
            return Outcome{};
        }
        // The first unlocked match with a secret wins, and a locked one asks for the dialog only
        // while no value is known. Locked then unlocked: needsPrompt is set, then overwritten
        // together with the value. Unlocked then locked: needsPrompt stays false.
        Outcome outcome;
        for (GList *entry = items; entry; entry = entry->next) {
            SecretItem *item = SECRET_ITEM(entry->data);
            if (secret_item_get_locked(item)) {
                outcome.needsPrompt = !outcome.value;
                continue;
            }
            // An item can come back without its secret; it is then passed over like one that does
            // not match.
            if (SecretValue *value = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar *bytes = secret_value_get(value, &length);
                if (!outcome.value)
                    outcome = Outcome{true, QByteArray(bytes, qsizetype(length)), false};
                secret_value_unref(value);
            }
        }
        // The search hands over the list and a reference to each item, so both are released.
        g_list_free_full(items, g_object_unref);
        return outcome;
    });
    if (outcome.needsPrompt) {
        promptOnce("unlocking the keyring", [name](GCancellable *cancellable) {
            GError *error = nullptr;
            // This lookup is made for its side effect, the unlocking. The value is freed unused,
            // and the next ordinary lookup reads it.
            gchar *value = secret_password_lookup_sync(schema(), cancellable, &error, "service", BuildConfig::bundleIdentifier,
                                                       "account", name.constData(), nullptr);
            logFailure("unlocking the keyring", error);
            const bool found = value != nullptr;
            secret_password_free(value);
            return Outcome{found, std::nullopt};
        });
        return std::nullopt;
    }
    // Not ok can mean not found, failed or timed out. Only the timeout, which run() has just
    // marked, falls back on the remembered value.
    if (outcome.ok)
        remember(account, outcome.value);
    else if (m_state->unresponsive.load())
        return cached(account);
    return outcome.value;
}

// False means the secret is not in the keyring and the caller has to go on keeping it.
bool LibsecretSecretStore::store(const QString &account, const QByteArray &secret)
{
    if (m_state->unresponsive.load()) {
        probeInBackground();
        return false;
    }
    // An item stored by another tool (another schema name) would otherwise shadow the new one.
    if (!remove(account))
        return false;
    const QByteArray name = account.toUtf8();
    // Captured by value, as the worker may outlive this call. It runs only after the keyring was
    // found ready, because storing into a missing or locked one would open a dialog under the time
    // limit.
    const auto storeIn = [name, secret](GCancellable *cancellable) {
        const QByteArray label = QByteArrayLiteral("Parlune ") + name;
        GError *error = nullptr;
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
                                                       cancellable, &error, "service", BuildConfig::bundleIdentifier, "account",
                                                       name.constData(), nullptr);
        logFailure("store", error);
        return Outcome{ok != FALSE, std::nullopt};
    };
    const Outcome outcome = run("store", [storeIn](GCancellable *cancellable) {
        SecretService *service = serviceOrLog("store", cancellable);
        if (!service)
            return Outcome{};
        const DefaultKeyring keyring = defaultKeyring(service, cancellable);
        g_object_unref(service);
        // No answer is a plain failure; only a definite "missing or locked" leads to the dialog.
        if (!keyring.answered)
            return Outcome{};
        if (!keyring.ready)
            return Outcome{false, std::nullopt, true};
        return storeIn(cancellable);
    });
    if (outcome.needsPrompt) {
        // The first item makes the keyring ask for a new keyring's password (or to unlock it).
        // The item itself is not left behind: the caller keeps it elsewhere, and moves it in later.
        promptOnce("storing the first secret", [name](GCancellable *cancellable) {
            GError *error = nullptr;
            SecretService *service = serviceOrLog("creating the keyring", cancellable);
            if (!service)
                return Outcome{};
            // Asked again here, because the keyring may have changed while the dialog waited. An
            // existing one gets unlocked, none at all gets created, and a failed question does
            // neither.
            SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                            SECRET_COLLECTION_NONE, cancellable, &error);
            bool ok = false;
            if (collection) {
                // The list only borrows the collection, so the list and the reference are released
                // separately. Unlocking returns how many objects it opened, so more than zero is
                // success.
                GList *objects = g_list_append(nullptr, collection);
                ok = secret_service_unlock_sync(service, objects, cancellable, nullptr, &error) > 0;
                g_list_free(objects);
                g_object_unref(collection);
            } else if (!error) {
                // Created under the default alias, which is how defaultKeyring() finds it at the
                // next store.
                SecretCollection *created = secret_collection_create_sync(service, "Login", SECRET_COLLECTION_DEFAULT,
                                                                          SECRET_COLLECTION_CREATE_NONE, cancellable, &error);
                ok = created != nullptr;
                if (created)
                    g_object_unref(created);
            }
            // One error variable serves all the calls above, since each one runs only when those
            // before it left no error.
            logFailure("creating the keyring", error);
            g_object_unref(service);
            return Outcome{ok, std::nullopt};
        });
        return false;
    }
    // Remembered only after the keyring took it, so a later outage can still be answered from the
    // cache.
    if (outcome.ok)
        remember(account, secret);
    return outcome.ok;
}

bool LibsecretSecretStore::remove(const QString &account)
{
    if (m_state->unresponsive.load()) {
        probeInBackground();
        return false;
    }
    const bool ok = run("remove", [name = account.toUtf8()](GCancellable *cancellable) {
                        GError *error = nullptr;
                        // Only unlocked items are removed, so this never shows a dialog; nothing
                        // to remove is still success.
                        secret_password_clear_sync(schema(), cancellable, &error, "service", BuildConfig::bundleIdentifier,
                                                   "account", name.constData(), nullptr);
                        // Success is judged by the error alone: the call's own return value is
                        // also false when nothing matched.
                        if (error) {
                            logFailure("remove", error);
                            return Outcome{};
                        }
                        return Outcome{true, std::nullopt};
                    })
                        .ok;
    // The remembered value has to go too, or a lookup during an outage would bring the removed
    // secret back.
    if (ok)
        remember(account, std::nullopt);
    return ok;
}
