/*
 * Plays a desktop portal on D-Bus from a thread of its own, answering settings, shortcut, remote
 * desktop, screenshot and registry calls as the test has scripted. start() launches run(), which
 * puts the objects on the bus and then serves calls through handle() and the handlers per
 * interface. The test's thread scripts answers, reads records and sends signals through the same
 * named connection, with m_mutex guarding the script and the records. A backend, a decoy or the
 * permission store must be asked for before start(), because run() decides once what to register.
 */
#include "support/FakeDesktopPortal.h"

#include "platform/wayland/GlobalShortcutsPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QMutexLocker>
#include <QTimer>
#include <QUrl>
#include <QWaitCondition>

#include <functional>
#include <utility>

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRemote = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
// One condition serves every fake in the process, so start() rechecks its own m_ready after a
// wake.
QWaitCondition readyCondition;

// The caller's part of a request or session path: its unique name without ':' and with '_' for '.'.
QString senderPart(const QDBusMessage &message)
{
    // A caller ":1.42" becomes "1_42", which lets a client work out the request path from its own
    // name and token before it makes the call.
    QString sender = message.service();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0);
    return sender.replace(u'.', u'_');
}

QVariantMap optionsOf(const QDBusMessage &message)
{
    // A map received from the bus is still an undecoded QDBusArgument and needs the cast. A call
    // without arguments gives an invalid variant here and so an empty map.
    const QVariant last = message.arguments().value(message.arguments().size() - 1);
    if (last.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(last.value<QDBusArgument>());
    return last.toMap();
}
} // namespace

// One of the fake's objects on the bus: calls go to `handle` (a member of the fake, run on its
// thread), introspection is answered from `introspection`, and anything the fake does not speak
// gets its error at once, not after the caller's timeout.
class FakeBusObject : public QDBusVirtualObject
{
public:
    using Handler = bool (FakeDesktopPortal::*)(const QDBusMessage &, const QDBusConnection &);
    FakeBusObject(FakeDesktopPortal *owner, Handler handle, std::function<QString(const QString &path)> introspection)
        : m_owner(owner)
        , m_handle(handle)
        , m_introspection(std::move(introspection))
    {
    }

    QString introspect(const QString &path) const override { return m_introspection(path); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Introspectable")) {
            connection.send(message.createReply(QStringLiteral("<node>%1</node>").arg(introspect(message.path()))));
            return true;
        }
        // A handler returns false for what it does not speak. Only a method call can be answered
        // with an error, so other message types are dropped. Returning true below keeps Qt from
        // adding an answer of its own.
        if (!(m_owner->*m_handle)(message, connection) && message.type() == QDBusMessage::MethodCallMessage)
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                     QStringLiteral("No such method: ") + message.interface() + u'.' + message.member()));
        return true;
    }

private:
    FakeDesktopPortal *m_owner;
    Handler m_handle;
    std::function<QString(const QString &)> m_introspection;
};

// The object's address in the connection name keeps two fakes that live at once on separate
// connections. Other methods find the connection again by this name.
FakeDesktopPortal::FakeDesktopPortal(QString service, QString busAddress)
    : m_service(std::move(service))
    , m_busAddress(std::move(busAddress))
    , m_connectionName(QStringLiteral("fake-desktop-portal-%1").arg(quintptr(this)))
{
    // The custom types must be known to QtDBus before a message carrying them is written or read.
    GlobalShortcutsPortal::registerTypes();
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    // run() and the handlers use the members, so the thread has to end before they are destroyed.
    quit();
    wait();
}

bool FakeDesktopPortal::start()
{
    // The mutex is held from before the thread starts, and wait() gives it up while sleeping, so
    // run() cannot set m_ready between the check and the wait. False means that the bus, an object
    // path or a service name could not be had.
    QMutexLocker lock(&m_mutex);
    QThread::start();
    while (!m_ready)
        readyCondition.wait(&m_mutex);
    return m_registered;
}

void FakeDesktopPortal::setColorScheme(uint scheme)
{
    m_colorScheme = scheme;
    // Before start() there is no connection under this name and the signal goes nowhere, but a
    // later Read still gives the stored scheme.
    announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme);
}

void FakeDesktopPortal::announce(const QString &group, const QString &key, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::offerGlobalShortcuts(bool offered)
{
    QMutexLocker lock(&m_mutex);
    m_shortcutsOffered = offered;
}

void FakeDesktopPortal::setShortcutsAnswer(Answer answer)
{
    QMutexLocker lock(&m_mutex);
    m_shortcutsAnswer = answer;
}

void FakeDesktopPortal::bindOtherTrigger(const QString &id, const QString &description)
{
    QMutexLocker lock(&m_mutex);
    // From now on this text replaces the preferred trigger in the answer to a bind, as if the user
    // had picked another key.
    m_otherTriggers.insert(id, description);
}

// In both styles a granted bind sends ShortcutsChanged and then a response with code 2. `carried`
// decides whether that response lists the shortcuts too, or whether the signal alone does.
void FakeDesktopPortal::answerShortcutsAsGnome(bool carried)
{
    QMutexLocker lock(&m_mutex);
    m_gnomeStyle = carried ? GnomeStyle::Carried : GnomeStyle::Announced;
}

QMap<QString, QVariantMap> FakeDesktopPortal::requestedShortcuts() const
{
    QMutexLocker lock(&m_mutex);
    return m_requested;
}

bool FakeDesktopPortal::pressShortcut(const QString &id, bool down)
{
    QString session;
    {
        // The session is copied under the lock and the signal is sent without it, so the bus is
        // not used while handlers wait for the mutex.
        QMutexLocker lock(&m_mutex);
        session = m_shortcutsSession;
    }
    if (session.isEmpty())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, down ? QStringLiteral("Activated") : QStringLiteral("Deactivated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
    return QDBusConnection(m_connectionName).send(signal);
}

// Announces the full list of requested shortcuts, not just the changed one: after a bind of A and
// B, changing B sends A with its former trigger and B with the new text. The new text is kept for
// later binds even when there is no session and the result is false.
bool FakeDesktopPortal::changeTrigger(const QString &id, const QString &description)
{
    QString session;
    QList<PortalShortcut> shortcuts;
    {
        QMutexLocker lock(&m_mutex);
        session = m_shortcutsSession;
        m_otherTriggers.insert(id, description);
        for (auto it = m_requested.cbegin(); it != m_requested.cend(); ++it) {
            const QString trigger = m_otherTriggers.value(it.key(), it.value().value(QStringLiteral("preferred_trigger")).toString());
            shortcuts << PortalShortcut{it.key(), {{QStringLiteral("description"), it.value().value(QStringLiteral("description"))},
                                             {QStringLiteral("trigger_description"), trigger}}};
        }
    }
    if (session.isEmpty())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts);
    return QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::offerRemoteDesktop(uint version)
{
    QMutexLocker lock(&m_mutex);
    // Version 0 withdraws the interface altogether, and from version 2 on a granted start also
    // issues a restore token.
    m_remoteVersion = version;
}

void FakeDesktopPortal::setRemoteDesktopAnswer(Answer answer)
{
    QMutexLocker lock(&m_mutex);
    m_remoteAnswer = answer;
}

void FakeDesktopPortal::honourRestoreToken(const QString &token)
{
    QMutexLocker lock(&m_mutex);
    m_honoured.insert(token);
}

QString FakeDesktopPortal::offeredRestoreToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_offeredToken;
}

QStringList FakeDesktopPortal::issuedRestoreTokens() const
{
    QMutexLocker lock(&m_mutex);
    return m_issued;
}

int FakeDesktopPortal::remoteDesktopDialogs() const
{
    QMutexLocker lock(&m_mutex);
    return m_dialogs;
}

QList<QPair<int, uint>> FakeDesktopPortal::keycodes() const
{
    QMutexLocker lock(&m_mutex);
    return m_keycodes;
}

bool FakeDesktopPortal::closeRemoteDesktopSession()
{
    QString session;
    {
        QMutexLocker lock(&m_mutex);
        // Emptying the session makes a second close return false, and clearing the started flag
        // makes takeKey() ignore keys that still arrive for it.
        session = std::exchange(m_remoteSession, QString());
        m_remoteStarted = false;
    }
    if (session.isEmpty())
        return false;
    // The signal comes from the session's own path, since that is where a client listens for
    // Closed.
    QDBusMessage signal = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
    signal << QVariantMap();
    return QDBusConnection(m_connectionName).send(signal);
}

void FakeDesktopPortal::holdKeyCalls(bool held)
{
    // Turning this off lets new calls through but leaves those already held waiting for
    // answerHeldKeys().
    QMutexLocker lock(&m_mutex);
    m_holdKeys = held;
}

int FakeDesktopPortal::heldKeyCalls() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_heldKeys.size());
}

// Goes from the newest call to the oldest, both when recording and when answering: if A and then B
// were held, B is recorded and answered first. That gives a test keys which land out of order when
// a client does not wait for each answer.
void FakeDesktopPortal::answerHeldKeys()
{
    QList<QPair<QDBusMessage, QString>> held;
    {
        QMutexLocker lock(&m_mutex);
        held = std::exchange(m_heldKeys, {});
        for (auto it = held.crbegin(); it != held.crend(); ++it)
            takeKey(it->first.arguments());
    }
    // Each reply leaves by the connection its call came in on, looked up by name because calls are
    // stored with the name only.
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        QDBusConnection(it->second).send(it->first.createReply());
}

// The caller must hold m_mutex. A key for another session, or one sent before a granted Start, is
// dropped without a record, though the client still gets an ordinary reply.
void FakeDesktopPortal::takeKey(const QList<QVariant> &arguments)
{
    if (!m_remoteStarted || arguments.value(0).value<QDBusObjectPath>().path() != m_remoteSession)
        return;
    // Time counts from the first recorded key. m_keyTimes runs parallel to m_keycodes, so both
    // must grow together; keyHolds() reads them by the same index.
    if (!m_clock.isValid())
        m_clock.start();
    m_keycodes.append({arguments.value(2).toInt(), arguments.value(3).toUInt()});
    m_keyTimes.append(m_clock.elapsed());
}

void FakeDesktopPortal::offerBackend(const QString &name, bool takesKeys)
{
    QMutexLocker lock(&m_mutex);
    // run() reads the name once when the thread starts, whereas the flag is looked up at each key
    // call and may change later.
    m_backendName = name;
    m_backendTakesKeys = takesKeys;
}

int FakeDesktopPortal::backendKeyCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_backendKeyCalls;
}

QString FakeDesktopPortal::backendIntrospection(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    if (path == kPath)
        return QStringLiteral("<interface name=\"org.freedesktop.impl.portal.RemoteDesktop\"/>");
    // Only the path of the current session shows a Session interface, so introspection tells a
    // client whether this backend holds a given session.
    if (!m_remoteSession.isEmpty() && path == m_remoteSession)
        return QStringLiteral("<interface name=\"org.freedesktop.impl.portal.Session\"/>");
    return {};
}

bool FakeDesktopPortal::handleBackend(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.interface() != QLatin1String("org.freedesktop.impl.portal.RemoteDesktop")
        || message.member() != QLatin1String("NotifyKeyboardKeycode"))
        return false;
    QMutexLocker lock(&m_mutex);
    // Counted before the refusal is decided, so calls that end in AccessDenied are included.
    ++m_backendKeyCalls;
    if (!m_backendTakesKeys) {
        lock.unlock();
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("Unknown caller")));
        return true;
    }
    // Uses the same record as the portal's own key calls, so keycodes() and keyHolds() cover both
    // routes.
    takeKey(message.arguments());
    lock.unlock();
    connection.send(message.createReply());
    return true;
}

void FakeDesktopPortal::offerDecoyBackend(const QString &name)
{
    QMutexLocker lock(&m_mutex);
    m_decoyName = name;
}

int FakeDesktopPortal::decoyKeyCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_decoyKeyCalls;
}

// Answers every method call with an empty success but records no key, only the number of attempts.
// A client that picked the wrong program would therefore see no error, and decoyKeyCalls() is what
// shows it.
bool FakeDesktopPortal::handleDecoy(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.member() == QLatin1String("NotifyKeyboardKeycode")) {
        QMutexLocker lock(&m_mutex);
        ++m_decoyKeyCalls;
    }
    if (message.type() == QDBusMessage::MethodCallMessage)
        connection.send(message.createReply());
    return true;
}

void FakeDesktopPortal::answerKeysLate(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_lateKeyAnswerMs = ms;
}

QList<QPair<int, qint64>> FakeDesktopPortal::keyHolds() const
{
    QMutexLocker lock(&m_mutex);
    QList<QPair<int, qint64>> holds;
    // Holds are listed in order of release: key 5 down at 10 ms, key 6 down at 12, 6 up at 20 and
    // 5 up at 25 give {6, 8} and {5, 15}. A repeated press keeps the first time, a release without
    // a press is skipped, and a key still down is left out.
    QMap<int, qint64> downSince;
    for (qsizetype i = 0; i < m_keycodes.size(); ++i) {
        const auto [key, state] = m_keycodes.at(i);
        if (state == 1 && !downSince.contains(key))
            downSince.insert(key, m_keyTimes.at(i));
        else if (state == 0 && downSince.contains(key))
            holds.append({key, m_keyTimes.at(i) - downSince.take(key)});
    }
    return holds;
}

void FakeDesktopPortal::failKeyCall(int n)
{
    QMutexLocker lock(&m_mutex);
    // Counts from one: with 2 the next key call passes and the one after it fails, after which the
    // counter rests at 0 and calls pass again. Calls made straight to the backend do not count.
    m_failKeyIn = n;
}

// Answers a request that needs no dialog. The reply names the request's path and the outcome
// follows as a Response signal from it: token "t7" from caller ":1.42" gives a path ending in
// "/request/1_42/t7". The reply is sent first, so the client has the path before the outcome
// arrives.
void FakeDesktopPortal::respond(const QDBusConnection &connection, const QDBusMessage &message, const QVariantMap &options,
                                uint code, const QVariantMap &results)
{
    const QString request = QStringLiteral("%1/request/%2/%3").arg(kPath, senderPart(message),
                                                                   options.value(QStringLiteral("handle_token")).toString());
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    connection.send(response);
}

// Like respond(), but it records the parent window and can keep the Response back. It takes
// m_mutex itself, and that mutex is not recursive, so a handler must unlock before calling it or
// the thread would block on itself.
void FakeDesktopPortal::respondToDialog(const QDBusConnection &connection, const QDBusMessage &message, const QString &parentWindow,
                                        uint code, const QVariantMap &results)
{
    const QString request = QStringLiteral("%1/request/%2/%3").arg(kPath, senderPart(message),
                                                                   optionsOf(message).value(QStringLiteral("handle_token")).toString());
    QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    response << code << results;
    bool held = false;
    {
        QMutexLocker lock(&m_mutex);
        m_dialogParents[message.member()] << parentWindow;
        held = m_holdDialogs;
        // Stored before the reply goes out, so a test whose client has its reply already finds the
        // dialog in heldDialogs().
        if (held)
            m_heldDialogs.append({response, connection.name()});
    }
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    if (!held)
        connection.send(response);
}

QStringList FakeDesktopPortal::dialogParents(const QString &method) const
{
    QMutexLocker lock(&m_mutex);
    return m_dialogParents.value(method);
}

void FakeDesktopPortal::holdDialogs(bool held)
{
    QMutexLocker lock(&m_mutex);
    // Switching this off affects later dialogs only; those already held still wait for
    // answerHeldDialogs().
    m_holdDialogs = held;
}

int FakeDesktopPortal::heldDialogs() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_heldDialogs.size());
}

void FakeDesktopPortal::answerHeldDialogs()
{
    QList<QPair<QDBusMessage, QString>> held;
    {
        QMutexLocker lock(&m_mutex);
        // The list is taken out under the lock, so each response is sent once. Unlike the held
        // keys, these go out oldest first.
        held = std::exchange(m_heldDialogs, {});
    }
    for (const auto &[response, connection] : held)
        QDBusConnection(connection).send(response);
}

void FakeDesktopPortal::offerRegistry(bool offered)
{
    QMutexLocker lock(&m_mutex);
    m_registryOffered = offered;
}

QString FakeDesktopPortal::registeredAppId(const QString &sender) const
{
    QMutexLocker lock(&m_mutex);
    return m_appIds.value(sender);
}

QMap<QString, QStringList> FakeDesktopPortal::callsBySender() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

// Routes one call by its interface and returns false for what is not offered, which
// handleMessage() turns into an UnknownMethod error. Calls are logged under the sender's unique
// bus name before routing, so refused ones appear in callsBySender() as well.
bool FakeDesktopPortal::handle(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString interface = message.interface();
    const QString member = message.member();
    bool firstCall = false;
    {
        QMutexLocker lock(&m_mutex);
        QStringList &calls = m_calls[message.service()];
        // Introspection is answered in handleMessage() and never gets here, so it does not use up
        // a sender's first call.
        firstCall = calls.isEmpty();
        calls << interface + u'.' + member;
        if (interface == QLatin1String("org.freedesktop.host.portal.Registry") && !m_registryOffered)
            return false;
    }
    if (interface == QLatin1String("org.freedesktop.host.portal.Registry") && member == QLatin1String("Register")) {
        // An application ID is accepted only as the very first call of a connection. A client that
        // has read a property beforehand gets this error, and so does one that registers twice.
        if (!firstCall) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                                                     QStringLiteral("Connection already associated with an application ID")));
            return true;
        }
        QMutexLocker lock(&m_mutex);
        // Keyed by the unique name, which is how handleScreenshot() later finds whose permission
        // to store.
        m_appIds.insert(message.service(), message.arguments().value(0).toString());
        lock.unlock();
        connection.send(message.createReply());
        return true;
    }
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
        // The property name is not looked at: any Get on an offered interface yields its version.
        // Version 0 stands for an interface that is not offered and becomes an error.
        const QString of = message.arguments().value(0).toString();
        uint version = 0;
        {
            QMutexLocker lock(&m_mutex);
            if (of == kShortcuts && m_shortcutsOffered)
                version = 1;
            else if (of == kRemote)
                version = m_remoteVersion;
            else if (of == kSettings)
                version = 1;
            else if (of == kScreenshot && m_screenshotOffered)
                version = 2;
        }
        if (version == 0) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                                     QStringLiteral("No such interface: ") + of));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(version))));
        return true;
    }
    if (interface == kSettings && member == QLatin1String("Read")) {
        const QString group = message.arguments().value(0).toString();
        const QString key = message.arguments().value(1).toString();
        // Read answers a variant holding a variant, as the portal does.
        const QVariant inner = group == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme")
            ? QVariant(uint(m_colorScheme))
            : QVariant(QString());
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(inner))))));
        return true;
    }
    if (interface == kShortcuts)
        return handleGlobalShortcuts(message, connection);
    if (interface == kRemote)
        return handleRemoteDesktop(message, connection);
    if (interface == kScreenshot)
        return handleScreenshot(message, connection);
    return false;
}

void FakeDesktopPortal::offerScreenshot(bool offered)
{
    QMutexLocker lock(&m_mutex);
    m_screenshotOffered = offered;
}

void FakeDesktopPortal::setScreenshotAnswer(Answer answer)
{
    QMutexLocker lock(&m_mutex);
    m_screenshotAnswer = answer;
}

void FakeDesktopPortal::leaveScreenshotsUnanswered()
{
    QMutexLocker lock(&m_mutex);
    // Requests are still counted and get their request path, but no Response follows, so a client
    // is left to its own timeout.
    m_screenshotsUnanswered = true;
}

// Call this before start(), or the permission store does not appear on the bus. It also changes
// the code of a declined screenshot from 1 to 2.
void FakeDesktopPortal::keepScreenshotAnswers()
{
    QMutexLocker lock(&m_mutex);
    m_keepScreenshotAnswers = true;
}

QMap<QString, QStringList> FakeDesktopPortal::screenshotPermissions() const
{
    QMutexLocker lock(&m_mutex);
    return m_screenshotPermissions;
}

bool FakeDesktopPortal::handleStore(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.member() != QLatin1String("Lookup"))
        return false;
    QMap<QString, QStringList> entry;
    {
        QMutexLocker lock(&m_mutex);
        entry = m_screenshotPermissions;
    }
    // Only the one table and entry that screenshots use exists, and not before an answer has been
    // kept. Until then a lookup fails with NotFound, which a client can tell apart from a stored
    // "no".
    if (message.arguments() != QVariantList{QStringLiteral("screenshot"), QStringLiteral("screenshot")} || entry.isEmpty()) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("No entry")));
        return true;
    }
    // The reply has two parts, the permissions by application ID and a data variant, which is a
    // mere filler here.
    connection.send(message.createReply(QVariantList{QVariant::fromValue(entry), QVariant::fromValue(QDBusVariant(QVariant(0u)))}));
    return true;
}

int FakeDesktopPortal::screenshotRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_screenshots;
}

bool FakeDesktopPortal::handleScreenshot(const QDBusMessage &message, const QDBusConnection &connection)
{
    if (message.member() != QLatin1String("Screenshot"))
        return false;
    Answer answer;
    QString file;
    bool kept = false;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_screenshotOffered)
            return false;
        // Checked before the scripted answer, so this setting wins over setScreenshotAnswer(), and
        // nothing is written to the permissions.
        if (m_screenshotsUnanswered) {
            ++m_screenshots;
            const QString request = QStringLiteral("%1/request/%2/%3").arg(kPath, senderPart(message),
                                                                           optionsOf(message).value(QStringLiteral("handle_token")).toString());
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            return true;
        }
        answer = m_screenshotAnswer;
        // The counter serves both the file name and screenshotRequests(), so it grows for refused
        // requests too: a grant after one refusal writes Screenshot-2.png.
        file = m_files.filePath(QStringLiteral("Screenshot-%1.png").arg(++m_screenshots));
        kept = m_keepScreenshotAnswers;
        // A failure is no decision by the user, so it leaves the stored permission as it was. A
        // caller that has not registered is stored under an empty application ID.
        if (kept && answer != Answer::Fail)
            m_screenshotPermissions.insert(m_appIds.value(message.service()),
                                           {answer == Answer::Grant ? QStringLiteral("yes") : QStringLiteral("no")});
    }
    QVariantMap results;
    if (answer == Answer::Grant) {
        // The picture is written before the response goes out, so the file exists by the time the
        // client opens the URI.
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x2a, 0x7a, 0xb0));
        picture.save(file);
        results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(file).toString());
    }
    // A portal that keeps the answer says 2 to a no; KDE's backend says 1 when KWin gives no picture.
    const uint code = answer == Answer::Grant ? 0 : answer == Answer::Decline ? (kept ? 2 : 1) : 1;
    respondToDialog(connection, message, message.arguments().value(0).toString(), code, results);
    return true;
}

bool FakeDesktopPortal::handleGlobalShortcuts(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QVariantMap options = optionsOf(message);
    // The lock is held from here on, and each branch copies what it needs and unlocks before it
    // answers.
    QMutexLocker lock(&m_mutex);
    if (!m_shortcutsOffered)
        return false;
    if (message.member() == QLatin1String("CreateSession")) {
        // There is one session at a time: a new one replaces the old path, and later signals name
        // only the new one.
        m_shortcutsSession = QStringLiteral("%1/session/%2/%3").arg(kPath, senderPart(message),
                                                                   options.value(QStringLiteral("session_handle_token")).toString());
        const QString session = m_shortcutsSession;
        lock.unlock();
        respond(connection, message, options, 0, {{QStringLiteral("session_handle"), session}});
        return true;
    }
    if (message.member() == QLatin1String("BindShortcuts")) {
        QList<PortalShortcut> asked;
        message.arguments().value(1).value<QDBusArgument>() >> asked;
        QList<PortalShortcut> bound;
        for (const PortalShortcut &shortcut : asked) {
            m_requested.insert(shortcut.id, shortcut.properties);
            // If a client asks for "CTRL+a" and the test set "Super+b" for that id, the answer
            // says "Super+b"; without such an entry the preferred trigger comes back unchanged.
            const QString trigger = m_otherTriggers.value(shortcut.id,
                                                          shortcut.properties.value(QStringLiteral("preferred_trigger")).toString());
            bound << PortalShortcut{shortcut.id, {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                                            {QStringLiteral("trigger_description"), trigger}}};
        }
        const Answer answer = m_shortcutsAnswer;
        const QString parentWindow = message.arguments().value(2).toString();
        const GnomeStyle gnome = m_gnomeStyle;
        const QString session = m_shortcutsSession;
        lock.unlock();
        // The signal goes before the response, so a client has to take the shortcuts from
        // ShortcutsChanged even though the code that follows is not 0.
        if (answer == Answer::Grant && gnome != GnomeStyle::No) {
            QDBusMessage changed = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("ShortcutsChanged"));
            changed << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(bound);
            connection.send(changed);
            QVariantMap results;
            if (gnome == GnomeStyle::Carried)
                results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound));
            respondToDialog(connection, message, parentWindow, 2, results);
        } else if (answer == Answer::Grant)
            respondToDialog(connection, message, parentWindow, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        else
            respondToDialog(connection, message, parentWindow, answer == Answer::Decline ? 1 : 2, {});
        return true;
    }
    return false;
}

bool FakeDesktopPortal::handleRemoteDesktop(const QDBusMessage &message, const QDBusConnection &connection)
{
    const QString member = message.member();
    QMutexLocker lock(&m_mutex);
    if (m_remoteVersion == 0)
        return false;
    if (member == QLatin1String("NotifyKeyboardKeycode")) {
        // This comes before holding and recording, so a failed key is neither held nor seen in
        // keycodes().
        if (m_failKeyIn > 0 && --m_failKeyIn == 0) {
            lock.unlock();
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("the desktop dropped the key")));
            return true;
        }
        // A held key is not recorded yet. The reply is marked as delayed, and answerHeldKeys()
        // does both later.
        if (m_holdKeys) {
            message.setDelayedReply(true);
            m_heldKeys.append({message, connection.name()});
            return true;
        }
        // Recorded on arrival even if the answer is late, so keyHolds() measures when calls came
        // in and not when they were answered.
        takeKey(message.arguments());
        if (const int late = m_lateKeyAnswerMs; late > 0) {
            message.setDelayedReply(true);
            lock.unlock();
            // The lambda carries the finished reply and the connection's name, so it depends on
            // nothing local when it fires. The timer belongs to this thread, whose event loop goes
            // on serving other calls meanwhile.
            QTimer::singleShot(late, Qt::PreciseTimer, [reply = message.createReply(), name = connection.name()] {
                QDBusConnection(name).send(reply);
            });
            return true;
        }
        lock.unlock();
        connection.send(message.createReply());
        return true;
    }
    // Read only now, because a key call ends with the key's state and not with an options map.
    const QVariantMap options = optionsOf(message);
    if (member == QLatin1String("CreateSession")) {
        m_remoteSession = QStringLiteral("%1/session/%2/%3").arg(kPath, senderPart(message),
                                                                options.value(QStringLiteral("session_handle_token")).toString());
        // A new session has to be started before its keys count, even if the previous one was
        // running.
        m_remoteStarted = false;
        const QString session = m_remoteSession;
        lock.unlock();
        respond(connection, message, options, 0, {{QStringLiteral("session_handle"), session}});
        return true;
    }
    if (member == QLatin1String("SelectDevices")) {
        // A client that sends no token clears one left from an earlier session, so the next Start
        // shows a dialog.
        m_offeredToken = options.value(QStringLiteral("restore_token")).toString();
        lock.unlock();
        respond(connection, message, options, 0, {});
        return true;
    }
    if (member == QLatin1String("Start")) {
        // A token is good once; a granted start issues the next one.
        const bool restored = !m_offeredToken.isEmpty() && m_honoured.remove(m_offeredToken);
        // A restored start is granted whatever setRemoteDesktopAnswer() said and is not counted as
        // a dialog. It still goes through respondToDialog(), so its parent window is recorded and
        // holdDialogs() can hold its response.
        Answer answer = Answer::Grant;
        if (!restored) {
            ++m_dialogs;
            answer = m_remoteAnswer;
        }
        QVariantMap results;
        if (answer == Answer::Grant) {
            m_remoteStarted = true;
            results.insert(QStringLiteral("devices"), uint(1));
            if (m_remoteVersion >= 2) {
                // Numbered by how many were issued before: after two grants the next token is
                // "restore-3". It is honoured at once, so the client can hand it back in its next
                // session.
                const QString token = QStringLiteral("restore-%1").arg(m_issued.size() + 1);
                m_issued << token;
                m_honoured.insert(token);
                results.insert(QStringLiteral("restore_token"), token);
            }
        }
        lock.unlock();
        respondToDialog(connection, message, message.arguments().value(1).toString(),
                        answer == Answer::Grant ? 0 : answer == Answer::Decline ? 1 : 2, results);
        return true;
    }
    return false;
}

// Everything that uses the connections lives in the inner block, so the objects and connection
// handles are gone before the connections are closed by name at the end.
void FakeDesktopPortal::run()
{
    {
        // A named connection has its own unique name on the bus, apart from the process's shared
        // session connection, so a client in the same process meets the fake as another program.
        QDBusConnection bus = m_busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                                                     : QDBusConnection::connectToBus(m_busAddress, m_connectionName);
        // Created here and not in the constructor, so that it belongs to this thread and its calls
        // are handled by the event loop below.
        FakeBusObject object(this, &FakeDesktopPortal::handle, [](const QString &) {
            return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\"/>"
                                  "<interface name=\"org.freedesktop.portal.GlobalShortcuts\"/>"
                                  "<interface name=\"org.freedesktop.portal.RemoteDesktop\"/>"
                                  "<interface name=\"org.freedesktop.portal.Screenshot\"/>"
                                  "<interface name=\"org.freedesktop.host.portal.Registry\"/>");
        });
        FakeBusObject store(this, &FakeDesktopPortal::handleStore, [](const QString &) { return QString(); });
        bool keepAnswers = false;
        {
            QMutexLocker lock(&m_mutex);
            keepAnswers = m_keepScreenshotAnswers;
        }
        const QString storeName = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
        const QString storePath = QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");
        QString backendName;
        {
            QMutexLocker lock(&m_mutex);
            backendName = m_backendName;
        }
        // The backend is another program: a connection of its own, handled in order.
        const QString backendConnection = m_connectionName + QStringLiteral("-backend");
        // Without a backend this is an unconnected handle, and the conditions below keep it from
        // being used.
        QDBusConnection backendBus = backendName.isEmpty() ? QDBusConnection(QString())
            : m_busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, backendConnection)
                                     : QDBusConnection::connectToBus(m_busAddress, backendConnection);
        FakeBusObject backend(this, &FakeDesktopPortal::handleBackend, [this](const QString &path) { return backendIntrospection(path); });
        QString decoyName;
        {
            QMutexLocker lock(&m_mutex);
            decoyName = m_decoyName;
        }
        const QString decoyConnection = m_connectionName + QStringLiteral("-decoy");
        QDBusConnection decoyBus = decoyName.isEmpty() ? QDBusConnection(QString())
            : m_busAddress.isEmpty()                   ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, decoyConnection)
                                                       : QDBusConnection::connectToBus(m_busAddress, decoyConnection);
        // Claims a Session at whatever path it is asked about, unlike the real backend, which
        // shows one only at the current session's path. A client that trusts this claim sends its
        // keys to the wrong program.
        FakeBusObject decoy(this, &FakeDesktopPortal::handleDecoy, [](const QString &) {
            return QStringLiteral("<interface name=\"org.freedesktop.impl.portal.RemoteDesktop\"/>"
                                  "<interface name=\"org.freedesktop.impl.portal.Session\"/>");
        });
        // Each object is registered before its service name, so a client that sees the name appear
        // can call it at once. The optional parts count as success when they were not asked for.
        // The backend and the decoy use SubPath because they must also answer for session paths
        // below their own.
        const bool registered = bus.isConnected()
            && bus.registerVirtualObject(kPath, &object, QDBusConnection::SingleNode) && bus.registerService(m_service)
            && (!keepAnswers || (bus.registerVirtualObject(storePath, &store, QDBusConnection::SingleNode) && bus.registerService(storeName)))
            && (backendName.isEmpty()
                || (backendBus.registerVirtualObject(kPath, &backend, QDBusConnection::SubPath) && backendBus.registerService(backendName)))
            && (decoyName.isEmpty()
                || (decoyBus.registerVirtualObject(QStringLiteral("/"), &decoy, QDBusConnection::SubPath) && decoyBus.registerService(decoyName)));
        {
            // Set on failure too, or start() would wait for ever; m_registered carries the
            // outcome.
            QMutexLocker lock(&m_mutex);
            m_registered = registered;
            m_ready = true;
            readyCondition.wakeAll();
        }
        // After a failure the thread skips the loop and goes straight to cleaning up whatever had
        // been registered.
        if (registered)
            exec();
        // The objects are locals of this block, so the bus must let go of them before it ends.
        bus.unregisterService(m_service);
        bus.unregisterObject(kPath);
        if (keepAnswers) {
            bus.unregisterService(storeName);
            bus.unregisterObject(storePath);
        }
        if (!backendName.isEmpty()) {
            backendBus.unregisterService(backendName);
            // Registered with its subpaths, so the whole tree has to be removed and not just the
            // one node.
            backendBus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
        }
        if (!decoyName.isEmpty()) {
            decoyBus.unregisterService(decoyName);
            decoyBus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        }
    }
    // Closing by name does nothing for a backend or decoy connection that was never opened.
    QDBusConnection::disconnectFromBus(m_connectionName + QStringLiteral("-decoy"));
    QDBusConnection::disconnectFromBus(m_connectionName + QStringLiteral("-backend"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}
