// glib uses "signals" as a field name; include it before anything that pulls in Qt's keywords.
#include <libsecret/secret.h>

#include "platform/linux/LibsecretSecretStore.h"

#include "platform/Log.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "BuildConfig.h"

PARLUNE_LOGGING_CATEGORY(lcSecrets, "SecretStore")

namespace {
// "service" is the application's identifier; items are matched by it and by the account only,
// so items stored by `secret-tool store service … account …` are found as well.
const SecretSchema *schema()
{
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
    if (!error)
        return;
    Log::warning(lcSecrets(), QStringLiteral("Brenvoll SecretStore: %1 failed: %2")
                                  .arg(QLatin1String(what), QString::fromUtf8(error->message)));
    g_error_free(error);
}
} // namespace

LibsecretSecretStore::LibsecretSecretStore(std::chrono::milliseconds timeout, std::chrono::milliseconds retryAfter)
    : m_timeout(timeout)
    , m_retryAfter(retryAfter)
{
}

bool LibsecretSecretStore::isUnresponsive() const
{
    return std::chrono::steady_clock::now().time_since_epoch().count() < m_quietUntil.load();
}

LibsecretSecretStore::Outcome LibsecretSecretStore::run(const char *what, Call call)
{
    if (isUnresponsive())
        return {};
    // Shared with the worker, which may outlive this call when the keyring never answers.
    struct Pending {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        Outcome outcome;
        GCancellable *cancellable = g_cancellable_new();
        ~Pending() { g_object_unref(cancellable); }
    };
    auto pending = std::make_shared<Pending>();
    std::thread([pending, call = std::move(call)] {
        // The synchronous calls run their own loop on this thread's default context.
        GMainContext *context = g_main_context_new();
        g_main_context_push_thread_default(context);
        Outcome outcome = call(pending->cancellable);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        std::lock_guard lock(pending->mutex);
        pending->outcome = std::move(outcome);
        pending->done = true;
        pending->finished.notify_all();
    }).detach();

    std::unique_lock lock(pending->mutex);
    if (pending->finished.wait_for(lock, m_timeout, [&] { return pending->done; }))
        return std::move(pending->outcome);
    g_cancellable_cancel(pending->cancellable);
    const auto until = std::chrono::steady_clock::now() + m_retryAfter;
    m_quietUntil.store(until.time_since_epoch().count());
    Log::warning(lcSecrets(), QStringLiteral("Brenvoll SecretStore: %1 got no answer from the Secret Service within %2 ms; "
                                             "it is asked again in %3 s")
                                  .arg(QLatin1String(what))
                                  .arg(m_timeout.count())
                                  .arg(double(m_retryAfter.count()) / 1000.0));
    return {};
}

bool LibsecretSecretStore::isAvailable()
{
    return run("connecting to the Secret Service", [](GCancellable *cancellable) {
               GError *error = nullptr;
               SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
               if (!service) {
                   logFailure("connecting to the Secret Service", error);
                   return Outcome{};
               }
               g_object_unref(service);
               return Outcome{true, std::nullopt};
           })
        .ok;
}

std::optional<QByteArray> LibsecretSecretStore::lookup(const QString &account)
{
    return run("lookup", [name = account.toUtf8()](GCancellable *cancellable) {
               GError *error = nullptr;
               gchar *value = secret_password_lookup_sync(schema(), cancellable, &error, "service", BuildConfig::bundleIdentifier,
                                                          "account", name.constData(), nullptr);
               if (!value) {
                   logFailure("lookup", error);
                   return Outcome{};
               }
               Outcome outcome{true, QByteArray(value)};
               secret_password_free(value);
               return outcome;
           })
        .value;
}

bool LibsecretSecretStore::store(const QString &account, const QByteArray &secret)
{
    // An item stored by another tool (another schema name) would otherwise shadow the new one.
    if (!remove(account))
        return false;
    return run("store", [name = account.toUtf8(), secret](GCancellable *cancellable) {
               const QByteArray label = QByteArrayLiteral("Parlune ") + name;
               GError *error = nullptr;
               const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
                                                              cancellable, &error, "service", BuildConfig::bundleIdentifier, "account",
                                                              name.constData(), nullptr);
               logFailure("store", error);
               return Outcome{ok != FALSE, std::nullopt};
           })
        .ok;
}

bool LibsecretSecretStore::remove(const QString &account)
{
    return run("remove", [name = account.toUtf8()](GCancellable *cancellable) {
               GError *error = nullptr;
               // Nothing to remove is still success.
               secret_password_clear_sync(schema(), cancellable, &error, "service", BuildConfig::bundleIdentifier, "account",
                                          name.constData(), nullptr);
               if (error) {
                   logFailure("remove", error);
                   return Outcome{};
               }
               return Outcome{true, std::nullopt};
           })
        .ok;
}
