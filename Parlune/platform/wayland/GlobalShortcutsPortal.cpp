/*
 * Asks the desktop portal for a session, binds the key gestures to it, and turns the portal's
 * signals for those keys into gesture(). start() runs the steps in order: interface version,
 * CreateSession, listen(), BindShortcuts, then takeBindings(), which also serves ShortcutsChanged.
 * m_session ties it together, since signals for another session are dropped by comparing paths.
 * The outcome of each attempt goes to DesktopShortcutStatus, and a bound list is also remembered
 * in the user defaults. The coroutines may outlive the object, so they check a QPointer after a
 * wait before they touch a member.
 */
#include "platform/wayland/GlobalShortcutsPortal.h"

#include "platform/DesktopShortcutStatus.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <utility>

PARLUNE_LOGGING_CATEGORY(lcGlobalShortcuts, "GlobalShortcutsPortal")

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// Declared ahead of its definition because awaitConsent() calls it from above that block.
void reportNoService();
QString createSessionMethod() { return QStringLiteral("CreateSession"); }
QString bindShortcutsMethod() { return QStringLiteral("BindShortcuts"); }
QString shortcutsKey() { return QStringLiteral("shortcuts"); }
QString noSessionStep() { return QStringLiteral("no session"); }
QString notBoundStep() { return QStringLiteral("shortcuts not bound"); }
} // namespace

// Qt derives the D-Bus signature from what this writes, so the order and the structure make up
// (sa{sv}). A change here needs the same change in operator>>.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The function-local static runs the registration once, however many portals are made. Without it
// a QVariant holding a PortalShortcut list cannot be written into a D-Bus message.
void GlobalShortcutsPortal::registerTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

// A list that came over the bus is usually still an undecoded QDBusArgument, while one set in this
// process is already typed; both are read. A missing or unrelated value gives an empty list, which
// start() takes as no keys carried.
QList<PortalShortcut> shortcutsOf(const QVariant &value)
{
    QList<PortalShortcut> shortcuts;
    if (value.canConvert<QDBusArgument>())
        value.value<QDBusArgument>() >> shortcuts;
    else if (value.canConvert<QList<PortalShortcut>>())
        shortcuts = value.value<QList<PortalShortcut>>();
    return shortcuts;
}
} // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, QString portalService, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(portalService))
{
    registerTypes();
}

// PARLUNE_FN_KEYSYM replaces Menu as the dictation key. Set but empty, it gives an empty trigger,
// so no key is suggested to the desktop. The order here is also the order in which takeBindings()
// reports and logs the bindings.
QList<GlobalShortcutsPortal::Shortcut> GlobalShortcutsPortal::defaultShortcuts()
{
    const QString fnKey = qEnvironmentVariable("PARLUNE_FN_KEYSYM", QStringLiteral("Menu"));
    return {
        {KeyGesture::Dictation, QStringLiteral("Dictation: hold to talk, press to chat"), fnKey},
        {KeyGesture::AICommand, QStringLiteral("AI command: hold to ask about the screen"), QStringLiteral("Pause")},
        // Held together in place of Control+Option, which no shortcut service takes on its own.
        {KeyGesture::PushToTalk, QStringLiteral("Push to talk: hold"), QString()},
        {KeyGesture::Notch, QStringLiteral("Open the dashboard"), QString()},
        // Super+Shift+Space, unless the desktop keeps it for itself (GNOME switches input sources with it).
        {KeyGesture::Pill, QStringLiteral("Open the pill"),
         DesktopShortcutStatus::shared().freeTrigger(DesktopShortcutStatus::pillTriggers())},
    };
}

QCoro::Task<bool> GlobalShortcutsPortal::isOffered(QDBusConnection bus, QString portalService)
{
    co_return co_await DesktopPortal::interfaceVersion(bus, portalService, kInterface) > 0;
}

// True once takeBindings() has seen a list with at least one shortcut in it.
bool GlobalShortcutsPortal::wereBound()
{
    return UserDefaults::standard().boolValue(boundKey);
}

QCoro::Task<void> GlobalShortcutsPortal::awaitConsent()
{
    // The object may be deleted while the coroutine waits; the QPointer then turns null, where
    // `this` would dangle.
    QPointer<GlobalShortcutsPortal> self(this);
    const bool offered = co_await isOffered(m_bus, m_service);
    // A start asked for meanwhile has its own say.
    if (!self || DesktopShortcutStatus::shared().keys() != DesktopShortcutStatus::Keys::NotAsked)
        co_return;
    // The status stays as it was here: only the log tells that there is no service.
    if (!offered) {
        reportNoService();
        co_return;
    }
    Log::line(lcGlobalShortcuts(), QStringLiteral("Brenvoll GlobalShortcutsPortal: the keys wait for the user's yes from Parlune's "
                                                  "permissions"));
    DesktopShortcutStatus::shared().setWaiting();
}

namespace {
// GCC 12 cannot compile some string literals in braced lists inside a coroutine: they are built here.
QList<PortalShortcut> portalShortcuts(const QList<GlobalShortcutsPortal::Shortcut> &shortcuts)
{
    // An empty trigger leaves preferred_trigger out altogether. The Notch shortcut, for example,
    // is sent with its description alone. The id is the gesture's name, which forward() parses
    // back when the key is pressed.
    QList<PortalShortcut> wanted;
    for (const GlobalShortcutsPortal::Shortcut &shortcut : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), shortcut.description}};
        if (!shortcut.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), shortcut.preferredTrigger);
        wanted << PortalShortcut{GlobalShortcutsPortal::shortcutId(shortcut.gesture), properties};
    }
    return wanted;
}

QVariantMap sessionOptions(const QList<GlobalShortcutsPortal::Shortcut> &shortcuts)
{
    // KDE Plasma 5.27's portal binds only the shortcuts a session is created with; its answer to
    // BindShortcuts registers nothing with the desktop. Other portals ignore the option.
    // KDE files the shortcuts under the app id joined with the session's token, so the token is the
    // same at every launch: a key the user changed in System Settings is still theirs next time.
    return {{QStringLiteral("session_handle_token"), QStringLiteral("_keys")},
            {QStringLiteral("shortcuts"), QVariant::fromValue(portalShortcuts(shortcuts))}};
}

// The session goes as an object path and not as a string, because D-Bus checks argument types. The
// list is built as for sessionOptions(), so both calls name the same ids.
QVariantList bindArguments(const QString &session, const QList<GlobalShortcutsPortal::Shortcut> &shortcuts, const QString &parentWindow)
{
    return {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(portalShortcuts(shortcuts)), parentWindow};
}

// Portals may send the handle as a string or as an object path. The type check sends a string to
// toString() even where Qt could convert it to a path.
QString sessionOf(const PortalResponse &response)
{
    const QVariant handle = response.results.value(QStringLiteral("session_handle"));
    return handle.canConvert<QDBusObjectPath>() && handle.typeId() != QMetaType::QString ? handle.value<QDBusObjectPath>().path()
                                                                                         : handle.toString();
}

void reportNoService()
{
    Log::line(lcGlobalShortcuts(), QStringLiteral("Brenvoll GlobalShortcutsPortal: the desktop offers no shortcut service; the keys "
                                                  "come from its own bindings"));
}

// Says what the desktop answered instead of shortcuts; `step` names the call.
void reportRefusal(const PortalResponse &response, const QString &step)
{
    // The error text wins when there is one; otherwise the code stands in, as in "the desktop
    // answered 2".
    const QString why = response.error.isEmpty() ? QStringLiteral("the desktop answered %1").arg(response.response) : response.error;
    Log::warning(lcGlobalShortcuts(), QStringLiteral("Brenvoll GlobalShortcutsPortal: %1 (%2)").arg(step, why));
    // A refusal by the user is kept apart from a failure, and only a failure carries its reason
    // into the status.
    if (response.declined())
        DesktopShortcutStatus::shared().setDeclined();
    else
        DesktopShortcutStatus::shared().setFailed(why);
}
} // namespace

QCoro::Task<bool> GlobalShortcutsPortal::start(QList<Shortcut> shortcuts, DesktopDialogParent from)
{
    QPointer<GlobalShortcutsPortal> self(this);
    // Held by name so that it lives in the coroutine's frame until start() ends, whichever way it
    // returns. An unnamed temporary would be gone before the first wait.
    const DesktopDialogParent::StepAside aside = from.stepAside();
    // Copies, so that the calls below do not refer to members of an object that may be deleted
    // during a wait.
    const QDBusConnection bus = m_bus;
    const QString service = m_service;
    if (co_await DesktopPortal::interfaceVersion(bus, service, kInterface) == 0) {
        reportNoService();
        co_return false;
    }
    if (!self)
        co_return false;
    // Stored before anything is bound, since takeBindings() walks this list and ShortcutsChanged
    // can call it before the answer to BindShortcuts arrives.
    m_shortcuts = shortcuts;
    DesktopShortcutStatus::shared().setAsking();

    const PortalResponse session = co_await DesktopPortal::request(bus, service, kInterface, createSessionMethod(), {}, sessionOptions(shortcuts));
    if (!self)
        co_return false;
    if (!session.granted()) {
        reportRefusal(session, noSessionStep());
        co_return false;
    }
    // Both are set before listen(): the handlers compare each signal with m_session, and an
    // announcement from an earlier session must not count for this one.
    m_session = sessionOf(session);
    m_announced = false;
    listen();
    const PortalResponse bound = co_await DesktopPortal::request(bus, service, kInterface, bindShortcutsMethod(),
                                                                 bindArguments(m_session, shortcuts, from.portalHandle()), {});
    if (!self)
        co_return false;
    // GNOME announces the bindings with ShortcutsChanged, then answers 2 with the shortcuts it
    // bound: keys carried in the answer, or announced for the session, are bound whatever the code.
    const QVariant carried = bound.results.value(shortcutsKey());
    // A granted answer counts even with an empty list; takeBindings() then records each shortcut
    // without a key. An answer of 2 that carries one shortcut counts too, but a declined one does
    // not, whatever it carries.
    if (bound.granted() || (!bound.declined() && !shortcutsOf(carried).isEmpty())) {
        takeBindings(carried);
        co_return true;
    }
    // onShortcutsChanged() has already passed the bindings on during the wait, so nothing is left
    // to take from this answer.
    if (!bound.declined() && m_announced) {
        Log::line(lcGlobalShortcuts(), QStringLiteral("Brenvoll GlobalShortcutsPortal: the desktop announced its bindings and "
                                                      "answered %1")
                                           .arg(bound.response));
        co_return true;
    }
    reportRefusal(bound, notBoundStep());
    co_return false;
}

// The subscriptions match service, path and interface but not the session, so the handlers check
// the session themselves. They take the whole message and read its arguments by position.
void GlobalShortcutsPortal::listen()
{
    // Before binding: a key may be pressed the moment the desktop binds it.
    m_bus.connect(m_service, DesktopPortal::path, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    m_bus.connect(m_service, DesktopPortal::path, kInterface, QStringLiteral("Deactivated"), this,
                  SLOT(onDeactivated(QDBusMessage)));
    m_bus.connect(m_service, DesktopPortal::path, kInterface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(onShortcutsChanged(QDBusMessage)));
}

// Walks the shortcuts asked for, not those answered: one missing from the answer is reported with
// an empty key, and an id that was not asked for is dropped. If two were asked for and only the
// first came back, with "Menu", the log shows Menu for the first and none for the second.
void GlobalShortcutsPortal::takeBindings(const QVariant &shortcuts)
{
    QMap<QString, QString> triggers;
    for (const PortalShortcut &shortcut : shortcutsOf(shortcuts))
        triggers.insert(shortcut.id, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    QList<DesktopShortcutStatus::Binding> bindings;
    QStringList logged;
    for (const Shortcut &shortcut : std::as_const(m_shortcuts)) {
        const QString bound = triggers.value(shortcutId(shortcut.gesture)).trimmed();
        bindings << DesktopShortcutStatus::Binding{shortcut.gesture, shortcut.preferredTrigger, bound};
        logged << QStringLiteral("%1=%2").arg(shortcutId(shortcut.gesture), bound.isEmpty() ? QStringLiteral("none") : bound);
    }
    // GNOME tells the same bindings twice, announced and then in its answer: one line for them.
    const QString line = QStringLiteral("Brenvoll GlobalShortcutsPortal: bound ") + logged.join(u' ');
    // exchange() stores the new line and returns the old one, so a repeat is not logged but any
    // change is, including a change back.
    if (line != std::exchange(m_boundLine, line))
        Log::line(lcGlobalShortcuts(), line);
    DesktopShortcutStatus::shared().setBound(bindings);
    // Counts the ids in the answer, not their key texts, so an empty list never sets the flag. The
    // second test avoids writing it again.
    if (!triggers.isEmpty() && !wereBound())
        UserDefaults::standard().setValue(boundKey, true);
}

void GlobalShortcutsPortal::forward(const QDBusMessage &message, GesturePhase phase)
{
    const QList<QVariant> arguments = message.arguments();
    // The size is tested first because at() needs a valid index.
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    const QString id = arguments.at(1).toString();
    // An id that names no gesture is ignored. This local hides the signal of the same name, hence
    // this->gesture in the emit below.
    const std::optional<KeyGesture> gesture = keyGestureFromString(id);
    if (!gesture)
        return;
    // m_down filters the repeats of a held key: press, press, press, release comes out as one
    // press and one release. The release clears the id, so the next press counts again.
    if (phase == GesturePhase::Press && m_down.contains(id))
        return;
    if (phase == GesturePhase::Press)
        m_down.insert(id);
    else
        m_down.remove(id);
    // The portal's timestamp has no stated clock; ours orders a press before its release.
    Q_EMIT this->gesture(GestureMessage{*gesture, phase, GestureMessage::nowMs()});
}

void GlobalShortcutsPortal::onActivated(const QDBusMessage &message)
{
    forward(message, GesturePhase::Press);
}

void GlobalShortcutsPortal::onDeactivated(const QDBusMessage &message)
{
    forward(message, GesturePhase::Release);
}

// May come while start() still waits for its answer, or later when the bindings change; each time
// the list replaces what the status held.
void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    // start() reads this once its wait for BindShortcuts is over.
    m_announced = true;
    takeBindings(arguments.at(1));
}
