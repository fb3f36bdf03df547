#include "platform/wayland/RemoteDesktopKeyboard.h"

#include "platform/DesktopShortcutStatus.h"
#include "platform/Log.h"
#include "platform/SentKeys.h"
#include "platform/UserDefaults.h"
#include "platform/wayland/PortalBackendChoice.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QPointer>

#include <optional>

#include <QCoro/QCoroDBus>

PARLUNE_LOGGING_CATEGORY(lcRemoteDesktop, "RemoteDesktopKeyboard")

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// What a desktop's portal backend serves for the portal, under a name of its own.
const QString kBackendInterface = QStringLiteral("org.freedesktop.impl.portal.RemoteDesktop");
const QString kBackendSessionInterface = QStringLiteral("org.freedesktop.impl.portal.Session");
constexpr uint kKeyboardDevice = 1;
// Kept until the user revokes it in the desktop's settings.
constexpr uint kPersistUntilRevoked = 2;
// A key call the portal does not answer in this time is taken as failed.
constexpr int kKeyCallTimeoutMs = 5000;

DesktopShortcutStatus::PasteKeys pasteStateOf(RemoteDesktopKeyboard::State state)
{
    switch (state) {
    case RemoteDesktopKeyboard::State::Idle: return DesktopShortcutStatus::PasteKeys::NotAsked;
    case RemoteDesktopKeyboard::State::Waiting: return DesktopShortcutStatus::PasteKeys::Waiting;
    case RemoteDesktopKeyboard::State::Starting: return DesktopShortcutStatus::PasteKeys::Asking;
    case RemoteDesktopKeyboard::State::Ready: return DesktopShortcutStatus::PasteKeys::Allowed;
    case RemoteDesktopKeyboard::State::Declined: return DesktopShortcutStatus::PasteKeys::Declined;
    case RemoteDesktopKeyboard::State::Failed: return DesktopShortcutStatus::PasteKeys::Failed;
    // Another road carries the paste key then.
    case RemoteDesktopKeyboard::State::Unavailable: return DesktopShortcutStatus::PasteKeys::NotAsked;
    }
    return DesktopShortcutStatus::PasteKeys::NotAsked;
}

QString describe(const PortalResponse &response)
{
    return response.error.isEmpty() ? QStringLiteral("the desktop answered %1").arg(response.response) : response.error;
}
} // namespace

RemoteDesktopKeyboard::RemoteDesktopKeyboard(QDBusConnection bus, QString portalService, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(portalService))
{
}

void RemoteDesktopKeyboard::setState(State state, const QString &error)
{
    m_state = state;
    m_error = error;
    DesktopShortcutStatus::shared().setPasteKeys(pasteStateOf(state));
    Q_EMIT stateChanged();
}

namespace {
// GCC 12 cannot compile some string literals in braced lists inside a coroutine: they are built here.
QVariantMap sessionOptions()
{
    return {{QStringLiteral("session_handle_token"), DesktopPortal::newToken()}};
}

QVariantMap deviceOptions(uint version)
{
    QVariantMap devices{{QStringLiteral("types"), kKeyboardDevice}};
    // Restore tokens came with the interface's second version.
    if (version >= 2) {
        devices.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        const std::optional<QString> token = UserDefaults::standard().string(RemoteDesktopKeyboard::restoreTokenKey);
        if (token && !token->isEmpty())
            devices.insert(QStringLiteral("restore_token"), *token);
    }
    return devices;
}

QString sessionOf(const PortalResponse &response)
{
    const QVariant handle = response.results.value(QStringLiteral("session_handle"));
    return handle.canConvert<QDBusObjectPath>() && handle.typeId() != QMetaType::QString ? handle.value<QDBusObjectPath>().path()
                                                                                         : handle.toString();
}

QVariantList onSession(const QString &session, std::optional<QString> parentWindow = std::nullopt)
{
    QVariantList arguments{QVariant::fromValue(QDBusObjectPath(session))};
    if (parentWindow)
        arguments << *parentWindow;
    return arguments;
}

QString method(const char *name)
{
    return QString::fromLatin1(name);
}
} // namespace

QCoro::Task<bool> RemoteDesktopKeyboard::start(DesktopDialogParent from)
{
    if (m_state == State::Ready || m_state == State::Starting)
        co_return m_state == State::Ready;
    QPointer<RemoteDesktopKeyboard> self(this);
    const QDBusConnection bus = m_bus;
    const QString service = m_service;
    const uint version = co_await DesktopPortal::interfaceVersion(bus, service, kInterface);
    if (!self)
        co_return false;
    if (version == 0) {
        unavailable();
        co_return false;
    }
    setState(State::Starting);

    const PortalResponse session = co_await DesktopPortal::request(bus, service, kInterface, method("CreateSession"), {}, sessionOptions());
    if (!self)
        co_return false;
    if (!session.granted()) {
        refused(session);
        co_return false;
    }
    m_session = sessionOf(session);
    m_bus.connect(service, m_session, sessionInterface(), closedSignal(), this, SLOT(onSessionClosed()));

    const PortalResponse selected = co_await DesktopPortal::request(bus, service, kInterface, method("SelectDevices"),
                                                                    onSession(m_session), deviceOptions(version));
    if (!self)
        co_return false;
    if (!selected.granted()) {
        refused(selected);
        co_return false;
    }

    const DesktopDialogParent::StepAside aside = from.stepAside();
    const PortalResponse started = co_await DesktopPortal::request(bus, service, kInterface, method("Start"),
                                                                   onSession(m_session, from.portalHandle()), {});
    if (!self)
        co_return false;
    if (!started.granted()) {
        // A token the desktop no longer honours would only be refused again.
        UserDefaults::standard().setValue(restoreTokenKey, QVariant());
        refused(started);
        co_return false;
    }
    if (!takeStart(started))
        co_return false;
    co_await findBackend();
    co_return self && m_state == State::Ready;
}

namespace {
QCoro::Task<QString> introspect(QDBusConnection bus, QString service, QString path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                                       QStringLiteral("Introspect"));
    call.setAutoStartService(false);
    const QDBusMessage reply = co_await bus.asyncCall(call, 2000);
    co_return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
}

bool declares(const QString &introspection, const QString &interface)
{
    return introspection.contains(QStringLiteral("<interface name=\"%1\"").arg(interface));
}
} // namespace

QCoro::Task<void> RemoteDesktopKeyboard::findBackend()
{
    QPointer<RemoteDesktopKeyboard> self(this);
    const QDBusConnection bus = m_bus;
    const QString session = m_session;
    // Only the backend the portal itself hands this desktop's remote control to: any program may
    // take a backend's name, and answer whatever it is asked.
    const QString name = PortalBackendChoice::backendFor(kBackendInterface, PortalBackendChoice::ofThisSession());
    if (!name.isEmpty()) {
        // The backend the portal opened the session with keeps an object of it at the same path.
        const QString atSession = co_await introspect(bus, name, session);
        if (!self || m_session != session)
            co_return;
        QString atPortal;
        if (declares(atSession, kBackendSessionInterface))
            atPortal = co_await introspect(bus, name, DesktopPortal::path);
        if (!self || m_session != session)
            co_return;
        if (declares(atPortal, kBackendInterface)) {
            m_backend = name;
            Log::line(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: keys go in order to %1").arg(name));
            co_return;
        }
    }
    Log::line(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: keys go through the portal"));
}

bool RemoteDesktopKeyboard::hasRestoreToken()
{
    const std::optional<QString> token = UserDefaults::standard().string(restoreTokenKey);
    return token && !token->isEmpty();
}

QCoro::Task<void> RemoteDesktopKeyboard::awaitConsent()
{
    QPointer<RemoteDesktopKeyboard> self(this);
    const uint version = co_await DesktopPortal::interfaceVersion(m_bus, m_service, kInterface);
    if (!self || m_state != State::Idle)
        co_return;
    if (version == 0) {
        unavailable();
        co_return;
    }
    Log::line(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: waits for the user's yes from Parlune's permissions"));
    setState(State::Waiting);
}

void RemoteDesktopKeyboard::unavailable()
{
    setState(State::Unavailable, QStringLiteral("the desktop offers no remote-control portal"));
}

void RemoteDesktopKeyboard::refused(const PortalResponse &response)
{
    Log::warning(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: not started (%1)").arg(describe(response)));
    setState(response.declined() ? State::Declined : State::Failed, describe(response));
}

bool RemoteDesktopKeyboard::takeStart(const PortalResponse &started)
{
    const uint granted = started.results.value(QStringLiteral("devices")).toUInt();
    if (started.results.contains(QStringLiteral("devices")) && !(granted & kKeyboardDevice)) {
        setState(State::Declined, QStringLiteral("the desktop gave no keyboard"));
        return false;
    }
    const QString token = started.results.value(QStringLiteral("restore_token")).toString();
    if (!token.isEmpty())
        UserDefaults::standard().setValue(restoreTokenKey, token);
    Log::line(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: started (restore token %1)")
                                     .arg(token.isEmpty() ? QStringLiteral("none") : QStringLiteral("kept")));
    setState(State::Ready);
    return true;
}

QString RemoteDesktopKeyboard::sessionInterface()
{
    return QStringLiteral("org.freedesktop.portal.Session");
}

QString RemoteDesktopKeyboard::closedSignal()
{
    return QStringLiteral("Closed");
}

QDBusMessage RemoteDesktopKeyboard::keyCall(const KeyCall &key) const
{
    // The backend's method takes what the portal's does; the portal hands the call on unchanged. A
    // chord's calls, its releases after a failure included, all take the road it began on.
    QDBusMessage call = QDBusMessage::createMethodCall(m_chordByBackend ? m_backend : m_service, DesktopPortal::path,
                                                       m_chordByBackend ? kBackendInterface : kInterface,
                                                       QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap() << key.key << uint(key.down ? 1 : 0);
    // Built once per key sent. KWin hands modifiers to Xwayland whatever window is in front: our
    // key watchers hear it.
    SentKeys::shared().sending(key.key + SentKeys::evdevToX11, key.down);
    call.setAutoStartService(false);
    return call;
}

QList<RemoteDesktopKeyboard::Step> RemoteDesktopKeyboard::stepsOf(const QList<int> &keys) const
{
    if (keys.isEmpty())
        return {};
    const int typed = keys.last();
    const QList<int> modifiers = keys.first(keys.size() - 1);
    Step down;
    for (const int key : modifiers)
        down.append({key, true});
    Step up{{typed, false}};
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        up.append({*it, false});
    up.last().last = true;
    if (!m_backend.isEmpty()) {
        // One connection to one backend: the calls arrive in the order they were sent.
        down.append({typed, true});
        return {down + up};
    }
    QList<Step> steps;
    if (!down.isEmpty())
        steps.append(down);
    steps.append({{typed, true}, {typed, false}});
    steps.append(up);
    return steps;
}

bool RemoteDesktopKeyboard::pressChord(const QList<int> &keys)
{
    if (m_state != State::Ready)
        return false;
    if (keys.isEmpty())
        return true;
    m_chords.append(keys);
    sendNext();
    return true;
}

void RemoteDesktopKeyboard::sendNext()
{
    if (m_unanswered > 0 || m_session.isEmpty())
        return;
    m_chordBegins = m_steps.isEmpty();
    if (m_chordBegins) {
        if (m_chords.isEmpty())
            return;
        m_chord = m_chords.takeFirst();
        m_chordByBackend = !m_backend.isEmpty();
        m_steps = stepsOf(m_chord);
    }
    const Step step = m_steps.takeFirst();
    m_failed = false;
    m_typedCalls = 0;
    m_inFlight.clear();
    const quint64 generation = m_generation;
    for (const KeyCall &call : step) {
        if (call.down && !m_pressed.contains(call.key))
            m_pressed.append(call.key);
        ++m_unanswered;
        const QDBusPendingCall pending = m_bus.asyncCall(keyCall(call), kKeyCallTimeoutMs);
        m_inFlight.append(pending);
        auto *watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
            watcher->deleteLater();
            if (generation != m_generation)
                return;
            keyAnswered(watcher->reply());
        });
    }
    m_chordEnds = step.last().last;
}

void RemoteDesktopKeyboard::keyAnswered(const QDBusMessage &reply)
{
    --m_unanswered;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        Log::warning(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: a key was not typed (%1); releasing the "
                                                       "keys pressed")
                                            .arg(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()));
        m_failed = true;
    } else {
        ++m_typedCalls;
    }
    if (m_unanswered > 0)
        return;
    if (m_failed && m_chordByBackend && m_chordBegins && m_typedCalls == 0) {
        // The backend took none of the chord's keys: the portal types it.
        Log::warning(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: %1 took no key; the keys go through the portal")
                                            .arg(m_backend));
        m_backend.clear();
        m_pressed.clear();
        m_steps.clear();
        m_chords.prepend(m_chord);
    } else if (m_failed) {
        releaseAll();
    } else if (m_chordEnds) {
        m_pressed.clear();
    }
    sendNext();
}

void RemoteDesktopKeyboard::releaseAll()
{
    m_steps.clear();
    m_chords.clear();
    Step up;
    for (auto it = m_pressed.crbegin(); it != m_pressed.crend(); ++it)
        up.append({*it, false});
    m_pressed.clear();
    if (up.isEmpty())
        return;
    up.last().last = true;
    m_steps.append(up);
}

RemoteDesktopKeyboard::~RemoteDesktopKeyboard()
{
    if (m_session.isEmpty())
        return;
    // A release sent while a press is still out could overtake it.
    for (QDBusPendingCall &call : m_inFlight)
        call.waitForFinished();
    releaseAll();
    for (const Step &step : std::as_const(m_steps))
        for (const KeyCall &release : step)
            m_bus.call(keyCall(release), QDBus::Block, kKeyCallTimeoutMs);
}

void RemoteDesktopKeyboard::onSessionClosed()
{
    Log::line(lcRemoteDesktop(), QStringLiteral("Brenvoll RemoteDesktopKeyboard: the desktop closed the session"));
    m_session.clear();
    // The desktop's keyboard went with the session, and its keys with it: nothing more is sent.
    m_steps.clear();
    m_chords.clear();
    m_pressed.clear();
    m_inFlight.clear();
    m_backend.clear();
    m_chordByBackend = false;
    m_unanswered = 0;
    ++m_generation;
    // The next paste starts a new one, with the kept token.
    setState(State::Idle);
}
