/*
 * Turns the state of the desktop's permission services into rows for a list, and carries the
 * user's requests back to those services. refresh() rebuilds the rows from describe() and
 * status(), and rowList() adds for QML what depends on the session, such as whether a grant is
 * needed or can be asked for. Notification access is read asynchronously, so its row shows the
 * cached answer until the read completes and patches it. The static functions work on a
 * PermissionSources passed in, so they need no monitor. Access held at construction is the
 * baseline for deciding whether a relaunch is needed.
 */
#include "onboarding/PermissionMonitor.h"

#include "platform/AccessibilityAdvice.h"
#include "platform/AccessibilityTrust.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/DesktopTerms.h"
#include "platform/EventStore.h"
#include "platform/Log.h"
#include "platform/MicrophoneAccess.h"
#include "platform/ScreenGrabber.h"
#include "platform/UserNotificationCenter.h"
#include "voice/recording/MicPermissionGate.h"

#include <QCoro/QCoroTimer>

#include <chrono>

PARLUNE_LOGGING_CATEGORY(lcPermissionMonitor, "PermissionMonitor")

QList<PermissionMonitor::Kind> PermissionMonitor::allKinds()
{
    // kindFromRaw() searches this list, so a kind left out of it could not be parsed from its
    // name.
    return {Kind::Microphone, Kind::Speech,   Kind::ScreenRecording, Kind::Accessibility, Kind::Notifications,
            Kind::Calendars,  Kind::Contacts, Kind::Automation,      Kind::Keys,          Kind::PasteKeys};
}

QList<PermissionMonitor::Kind> PermissionMonitor::displayed()
{
    // The order here is the order of the rows. Speech, calendars, contacts and automation get no
    // row, though status() still answers for them.
    return {Kind::Microphone, Kind::Keys, Kind::PasteKeys, Kind::ScreenRecording, Kind::Accessibility, Kind::Notifications};
}

// These strings are parsed back by kindFromRaw() for ask() and openSettings(), so changing one
// breaks callers that pass the old name.
QString PermissionMonitor::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::Microphone: return QStringLiteral("microphone");
    case Kind::Speech: return QStringLiteral("speech");
    case Kind::ScreenRecording: return QStringLiteral("screenRecording");
    case Kind::Accessibility: return QStringLiteral("accessibility");
    case Kind::Notifications: return QStringLiteral("notifications");
    case Kind::Calendars: return QStringLiteral("calendars");
    case Kind::Contacts: return QStringLiteral("contacts");
    case Kind::Automation: return QStringLiteral("automation");
    case Kind::Keys: return QStringLiteral("keys");
    case Kind::PasteKeys: return QStringLiteral("pasteKeys");
    }
    return {};
}

// The match is exact and case-sensitive: "pasteKeys" gives PasteKeys, while "PasteKeys" or an
// empty string gives nullopt, which ask() and openSettings() ignore.
std::optional<PermissionMonitor::Kind> PermissionMonitor::kindFromRaw(const QString &raw)
{
    for (Kind kind : allKinds()) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString PermissionMonitor::title(Kind kind)
{
    switch (kind) {
    case Kind::Microphone: return QStringLiteral("Microphone");
    case Kind::Speech: return QStringLiteral("Speech Recognition");
    case Kind::ScreenRecording: return QStringLiteral("Screen Recording");
    case Kind::Accessibility: return QStringLiteral("Accessibility");
    case Kind::Notifications: return QStringLiteral("Notifications");
    case Kind::Calendars: return QStringLiteral("Calendars");
    case Kind::Contacts: return QStringLiteral("Contacts");
    case Kind::Automation: return QStringLiteral("Automation (AppleEvents)");
    case Kind::Keys: return QStringLiteral("Keyboard input");
    case Kind::PasteKeys: return QStringLiteral("Typed paste key");
    }
    return {};
}

// The texts for Keys and PasteKeys hold for an X11 session only; describe() puts others in their
// place elsewhere.
QString PermissionMonitor::subtitle(Kind kind)
{
    switch (kind) {
    case Kind::Microphone: return QStringLiteral("For voice input.");
    case Kind::Speech: return QStringLiteral("Backup voice transcription.");
    case Kind::ScreenRecording: return QStringLiteral("For seeing your screen when you ask about it.");
    case Kind::Accessibility: return QStringLiteral("For the text and name of the program you work in, in answers.");
    case Kind::Notifications: return QStringLiteral("For task completion alerts.");
    case Kind::Calendars: return QStringLiteral("Optional · for calendar tasks.");
    case Kind::Contacts: return QStringLiteral("Optional · for resolving names.");
    case Kind::Automation: return QStringLiteral("Optional · for controlling other apps.");
    case Kind::Keys: return QStringLiteral("For the activation key and hotkeys: the X server passes every key to Parlune.");
    case Kind::PasteKeys: return QStringLiteral("For pasting: Ctrl+V reaches the window in front through the X server's test keyboard.");
    }
    return {};
}

QString PermissionMonitor::icon(Kind kind)
{
    switch (kind) {
    case Kind::Microphone: return QStringLiteral("mic.fill");
    case Kind::Speech: return QStringLiteral("waveform");
    case Kind::ScreenRecording: return QStringLiteral("rectangle.dashed.badge.record");
    case Kind::Accessibility: return QStringLiteral("accessibility");
    case Kind::Notifications: return QStringLiteral("bell.fill");
    case Kind::Calendars: return QStringLiteral("calendar");
    case Kind::Contacts: return QStringLiteral("person.crop.circle.fill");
    case Kind::Automation: return QStringLiteral("bolt.horizontal.fill");
    case Kind::Keys: return QStringLiteral("keyboard");
    case Kind::PasteKeys: return QStringLiteral("doc.on.clipboard");
    }
    return {};
}

QString PermissionMonitor::settingsPanel(Kind kind)
{
    // The panels of the desktop's settings application that hold each switch.
    switch (kind) {
    case Kind::Microphone:
    case Kind::Speech: return QStringLiteral("sound");
    case Kind::ScreenRecording: return QStringLiteral("display");
    case Kind::Accessibility: return QStringLiteral("universal-access");
    case Kind::Notifications: return QStringLiteral("notifications");
    case Kind::Calendars:
    case Kind::Contacts: return QStringLiteral("online-accounts");
    case Kind::Automation: return QStringLiteral("applications");
    case Kind::Keys:
    case Kind::PasteKeys: return QStringLiteral("keyboard");
    }
    return {};
}

// Tells whether the user has anything to grant in this session, not whether it is granted. On X11
// the screen needs nothing, while the keys still count as needed and show as granted.
bool PermissionMonitor::needsGrant(Kind kind, const PermissionSources &sources)
{
    switch (kind) {
    case Kind::ScreenRecording:
        // A Wayland compositor shows other programs' windows only to whom it chooses.
        return sources.keys() != PermissionSources::KeyRoad::X11;
    case Kind::Keys:
    case Kind::PasteKeys:
        return true;
    case Kind::Speech:
    case Kind::Automation: return false;
    case Kind::Microphone:
    case Kind::Accessibility:
    case Kind::Notifications:
    case Kind::Calendars:
    case Kind::Contacts: return true;
    }
    return true;
}

QString PermissionMonitor::statusText(Status status)
{
    switch (status) {
    case Status::Granted: return QStringLiteral("Granted");
    case Status::Denied: return QStringLiteral("Denied");
    case Status::NotDetermined: return QStringLiteral("Not asked");
    }
    return {};
}

// Use this overload for a row: the one without a kind would show the accessibility bus as "Not
// asked".
QString PermissionMonitor::statusText(Kind kind, Status status)
{
    // Nobody asks the user about the accessibility bus: it is on or off, never refused.
    if (kind == Kind::Accessibility && status == Status::NotDetermined)
        return QStringLiteral("Off");
    return statusText(status);
}

PermissionMonitor::PermissionMonitor(QObject *parent)
    : PermissionMonitor(PermissionSources::shared(), parent)
{
}

PermissionMonitor::PermissionMonitor(PermissionSources sources, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
{
    // Both baselines are taken before the first refresh(), which compares the present access with
    // them; taken later, a grant made in between would not ask for a relaunch.
    m_launchedWithAXTrust = accessibilityTrusted();
    m_launchedWithScreenAccess = screenAccess();
    // The desktop's shortcut service answers when its dialog closes, which may be while the list shows.
    connect(&DesktopShortcutStatus::shared(), &DesktopShortcutStatus::changed, this, &PermissionMonitor::refresh);
    // Allow turns the accessibility bus on a moment later.
    if (m_sources.accessibility)
        connect(m_sources.accessibility, &AccessibilityTrust::trustChanged, this, &PermissionMonitor::refresh);
    refresh();
}

bool PermissionMonitor::accessibilityTrusted() const
{
    return m_sources.accessibility && m_sources.accessibility->isTrusted();
}

// False without a grabber. This yes or no feeds the relaunch check, while the row's three-way
// status comes from access() in roadStatus().
bool PermissionMonitor::screenAccess() const
{
    ScreenGrabber *grabber = m_sources.screenGrabber();
    return grabber && grabber->preflight();
}

// Not const, because asking about notifications starts a new read. A source that is absent gives
// NotDetermined here, except for the screen, where roadStatus() answers Denied.
PermissionMonitor::Status PermissionMonitor::status(Kind kind)
{
    switch (kind) {
    case Kind::Microphone: {
        if (!m_sources.microphone)
            return Status::NotDetermined;
        switch (m_sources.microphone->authorizationStatus()) {
        case MicrophoneAccess::Status::Authorized: return Status::Granted;
        case MicrophoneAccess::Status::Denied:
        case MicrophoneAccess::Status::Restricted: return Status::Denied;
        case MicrophoneAccess::Status::NotDetermined: return Status::NotDetermined;
        }
        return Status::NotDetermined;
    }
    case Kind::Speech: {
        const auto speech = m_sources.speechService();
        if (!speech)
            return Status::NotDetermined;
        switch (speech->authorizationStatus()) {
        case SpeechRecognizer::AuthorizationStatus::Authorized: return Status::Granted;
        case SpeechRecognizer::AuthorizationStatus::Denied:
        case SpeechRecognizer::AuthorizationStatus::Restricted: return Status::Denied;
        case SpeechRecognizer::AuthorizationStatus::NotDetermined: return Status::NotDetermined;
        }
        return Status::NotDetermined;
    }
    case Kind::ScreenRecording: return roadStatus(kind, m_sources);
    // Never Denied: a bus that is off and a missing accessibility source both count as
    // NotDetermined, which statusText() words as "Off".
    case Kind::Accessibility: return accessibilityTrusted() ? Status::Granted : Status::NotDetermined;
    case Kind::Notifications:
        // The read starts at once and is not awaited. If it finishes without suspending, the next
        // line already returns its result; otherwise the previous answer is returned and the row
        // is corrected later.
        refreshNotificationStatus();
        return m_cachedNotificationStatus;
    case Kind::Calendars:
        switch (m_sources.eventStore().authorizationStatus()) {
        // Write-only access counts as granted too, so Granted does not promise that events can be
        // read.
        case EventStore::AuthorizationStatus::FullAccess:
        case EventStore::AuthorizationStatus::WriteOnly: return Status::Granted;
        case EventStore::AuthorizationStatus::Denied:
        case EventStore::AuthorizationStatus::Restricted: return Status::Denied;
        case EventStore::AuthorizationStatus::NotDetermined: return Status::NotDetermined;
        }
        return Status::NotDetermined;
    case Kind::Contacts: // no address book is read on this desktop
    case Kind::Automation: return Status::NotDetermined;
    case Kind::Keys:
    case Kind::PasteKeys: return roadStatus(kind, m_sources);
    }
    return Status::NotDetermined;
}

// Static, so the screen and key roads can be judged from the sources alone. Kinds other than these
// three fall to the default and give NotDetermined, whatever their real state.
PermissionMonitor::Status PermissionMonitor::roadStatus(Kind kind, const PermissionSources &sources)
{
    switch (kind) {
    case Kind::ScreenRecording: {
        ScreenGrabber *grabber = sources.screenGrabber();
        if (!grabber)
            return Status::Denied;
        switch (grabber->access()) {
        case ScreenGrabber::Access::Granted: return Status::Granted;
        case ScreenGrabber::Access::Denied: return Status::Denied;
        case ScreenGrabber::Access::NotAsked: return Status::NotDetermined;
        }
        return Status::Denied;
    }
    case Kind::Keys:
        // The road decides who can grant the keys: X11 needs nobody, bindings stay undetermined
        // because no answer about them comes back, and only the portal has a recorded reply to
        // translate.
        switch (sources.keys()) {
        case PermissionSources::KeyRoad::X11: return Status::Granted;
        case PermissionSources::KeyRoad::Bindings: return Status::NotDetermined; // lines only the user can add
        case PermissionSources::KeyRoad::Portal:
            switch (DesktopShortcutStatus::shared().keys()) {
            case DesktopShortcutStatus::Keys::Bound: return Status::Granted;
            case DesktopShortcutStatus::Keys::Declined:
            case DesktopShortcutStatus::Keys::Failed: return Status::Denied;
            // A dialog that is pending or open is no refusal, so the row stays undetermined until
            // the reply arrives and the changed signal triggers a refresh.
            case DesktopShortcutStatus::Keys::NotAsked:
            case DesktopShortcutStatus::Keys::Waiting:
            case DesktopShortcutStatus::Keys::Asking: return Status::NotDetermined;
            }
        }
        return Status::NotDetermined;
    case Kind::PasteKeys:
        // Checked before the recorded reply: with X11 or a virtual keyboard no consent is needed,
        // so even an earlier Declined does not count.
        if (sources.keys() == PermissionSources::KeyRoad::X11 || sources.hasVirtualKeyboard())
            return Status::Granted;
        switch (DesktopShortcutStatus::shared().pasteKeys()) {
        case DesktopShortcutStatus::PasteKeys::Allowed: return Status::Granted;
        case DesktopShortcutStatus::PasteKeys::Declined:
        case DesktopShortcutStatus::PasteKeys::Failed: return Status::Denied;
        case DesktopShortcutStatus::PasteKeys::NotAsked:
        case DesktopShortcutStatus::PasteKeys::Waiting:
        case DesktopShortcutStatus::PasteKeys::Asking: return Status::NotDetermined;
        }
        return Status::NotDetermined;
    default:
        return Status::NotDetermined;
    }
}

// Gives the title and the subtitle in the words of the session's key road. X11 keeps the standard
// texts except for accessibility; elsewhere the keys, the paste key, the screen and accessibility
// are reworded, and other kinds fall back to title() and subtitle().
std::pair<QString, QString> PermissionMonitor::describe(Kind kind, const PermissionSources &sources)
{
    const PermissionSources::KeyRoad road = sources.keys();
    if (road == PermissionSources::KeyRoad::X11) {
        if (kind == Kind::Accessibility)
            return {title(kind), QStringLiteral("For reading the text of the window you're in.")};
        return {title(kind), subtitle(kind)};
    }
    switch (kind) {
    case Kind::Keys:
        if (road == PermissionSources::KeyRoad::Bindings)
            return {QStringLiteral("Key bindings"),
                    QStringLiteral("For the activation key and hotkeys: lines in your compositor's configuration hand "
                                   "the keys to Parlune (see the Keys step).")};
        return {QStringLiteral("Keyboard shortcuts"),
                QStringLiteral("For the activation key and hotkeys: the desktop binds Parlune's shortcuts once you confirm them.")};
    case Kind::PasteKeys:
        // The same test as in roadStatus(), so the row that shows as granted through the virtual
        // keyboard is also named after it.
        if (sources.hasVirtualKeyboard())
            return {QStringLiteral("Virtual keyboard"),
                    QStringLiteral("For pasting: Ctrl+V reaches native programs through the compositor's virtual keyboard.")};
        return {QStringLiteral("Remote desktop keyboard"),
                QStringLiteral("For pasting: Ctrl+V reaches native programs once you let Parlune type, asked once.")};
    case Kind::ScreenRecording:
        return {QStringLiteral("Screenshots"),
                QStringLiteral("For seeing your screen: the compositor's screen copy, or the desktop's screenshot permission.")};
    case Kind::Accessibility:
        return {title(kind), QStringLiteral("For reading the window you're in and which program is in front.")};
    default:
        return {title(kind), subtitle(kind)};
    }
}

// Reads the sources anew and replaces the whole list. The constructor, the desktop's signals and
// the end of a screen request or a diagnostic run lead here.
void PermissionMonitor::refresh()
{
    QList<Row> rows;
    for (Kind kind : displayed()) {
        const auto [rowTitle, rowSubtitle] = describe(kind, m_sources);
        rows.append(Row{kind, rowTitle, rowSubtitle, icon(kind), status(kind)});
    }
    // Swapped in only when complete, so rowList() never sees a half-built list.
    m_rows = rows;
    Q_EMIT rowsChanged();
    // Only access gained since the start counts: off at launch and on now gives true, on at both
    // times gives false. If the gained access is lost again, the next refresh takes the flag back.
    const bool needs = (accessibilityTrusted() && !m_launchedWithAXTrust) || (screenAccess() && !m_launchedWithScreenAccess);
    if (needs != m_needsRelaunch) {
        m_needsRelaunch = needs;
        Q_EMIT needsRelaunchChanged();
    }
}

// Computes the session-dependent fields at each call and leaves m_rows untouched, so the longer
// subtitles built here do not pile up from one call to the next.
QVariantList PermissionMonitor::rowList() const
{
    QVariantList list;
    const bool canOpen = m_sources.canOpenPanels();
    for (const Row &row : m_rows) {
        // A kind with no grant here shows as not needed, never as a grant it is not.
        const bool needed = needsGrant(row.kind, m_sources);
        // Denied does not rule out asking: as long as the desktop still has a way to ask, a
        // refused row offers its button again.
        const bool asks = needed && row.status != Status::Granted && canAsk(row.kind);
        // Off, the row says what answers miss, and how this desktop turns it on where Allow cannot.
        QString subtitle = row.subtitle;
        if (row.kind == Kind::Accessibility && row.status != Status::Granted)
            subtitle = asks ? AccessibilityAdvice::whatIsLost() : AccessibilityAdvice::offNotice();
        // Not needed is not unused: the screen is seen without a grant here.
        if (row.kind == Kind::ScreenRecording && !needed)
            subtitle = QStringLiteral("Parlune sees your screen when you ask about it; this desktop needs no permission for that.");
        // What the desktop's own dialog will ask, before the user opens it.
        if (asks && row.kind != Kind::Accessibility)
            subtitle += u' ' + consentLine(row.kind);
        // The id goes back to ask() and openSettings() as it stands, and the status is passed as
        // the enum's integer value.
        list.append(QVariantMap{{QStringLiteral("id"), row.id()},
                                {QStringLiteral("title"), DesktopTerms::say(row.title)},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("icon"), row.icon},
                                {QStringLiteral("status"), int(row.status)},
                                {QStringLiteral("needed"), needed},
                                {QStringLiteral("statusText"), needed ? statusText(row.kind, row.status) : QStringLiteral("Not needed")},
                                {QStringLiteral("canOpenSettings"), needed && canOpen},
                                {QStringLiteral("canAsk"), asks},
                                // The first run's word for turning the accessibility bus on.
                                {QStringLiteral("askLabel"), row.kind == Kind::Accessibility ? QStringLiteral("Allow")
                                                                                             : QStringLiteral("Ask")}});
    }
    return list;
}

// Keeps the cache and the notification row in step with the service. It changes the row directly
// instead of calling refresh(), which would start yet another read through status().
QCoro::Task<void> PermissionMonitor::refreshNotificationStatus()
{
    // The monitor may be destroyed while the request is pending, so after the await its members
    // are reached only through this guarded pointer.
    QPointer<PermissionMonitor> self(this);
    UserNotificationCenter *center = m_sources.notifications;
    Status read = Status::NotDetermined;
    if (center) {
        // The desktop asks nothing: a notification service that answers may show banners.
        try {
            read = co_await center->requestAuthorization() ? Status::Granted : Status::Denied;
        } catch (const UserNotificationCenter::Error &) {
            read = Status::Denied;
        }
    }
    if (!self)
        co_return;
    // An unchanged answer leaves the list alone and spares the view a rebuild;
    // notificationStatusRead below is sent either way, so a listener can tell that the read is
    // over.
    if (read != self->m_cachedNotificationStatus) {
        self->m_cachedNotificationStatus = read;
        for (Row &row : self->m_rows) {
            if (row.kind == Kind::Notifications) {
                row.status = read;
                break;
            }
        }
        Q_EMIT self->rowsChanged();
    }
    Q_EMIT self->notificationStatusRead();
}

// True only where a request would reach something: the handler must be set and the session must be
// of the kind that asks. It ignores an earlier refusal and, for the keys, even an existing grant;
// rowList() filters granted rows out.
bool PermissionMonitor::canAskDesktop(Kind kind, const PermissionSources &sources)
{
    switch (kind) {
    case Kind::ScreenRecording: {
        ScreenGrabber *grabber = sources.screenGrabber();
        return grabber && grabber->canAskAccess();
    }
    case Kind::Keys: return sources.askKeys && sources.keys() == PermissionSources::KeyRoad::Portal;
    case Kind::PasteKeys:
        // X11 and a virtual keyboard type without consent, so there is nothing to ask about on
        // either.
        return sources.askPasteKeys && sources.keys() != PermissionSources::KeyRoad::X11 && !sources.hasVirtualKeyboard();
    case Kind::Accessibility: return sources.accessibility && !sources.accessibility->isTrusted();
    default: return false;
    }
}

// Empty for kinds without such a dialog text, accessibility among them, which is why rowList()
// does not append it to that row.
QString PermissionMonitor::consentLine(Kind kind)
{
    switch (kind) {
    case Kind::Keys: return DesktopTerms::consentLine(DesktopTerms::Consent::Keys);
    case Kind::PasteKeys: return DesktopTerms::consentLine(DesktopTerms::Consent::Typing);
    case Kind::ScreenRecording: return DesktopTerms::consentLine(DesktopTerms::Consent::Screenshots);
    default: return {};
    }
}

void PermissionMonitor::askDesktop(Kind kind, const PermissionSources &sources, DesktopDialogParent from)
{
    // Guards the calls below, which use the handlers and the accessibility pointer without a test
    // of their own.
    if (!canAskDesktop(kind, sources))
        return;
    switch (kind) {
    case Kind::Keys: sources.askKeys(from); break;
    case Kind::PasteKeys: sources.askPasteKeys(from); break;
    // With no monitor to refresh, the null pointer makes askForScreen() stop after the request.
    case Kind::ScreenRecording: askForScreen(nullptr, sources, from); break;
    case Kind::Accessibility: sources.accessibility->requestAccess(); break;
    default: break;
    }
}

bool PermissionMonitor::canAsk(Kind kind) const
{
    return canAskDesktop(kind, m_sources);
}

// An unknown name does nothing. The screen is handled apart because its answer sends no signal
// this class listens to, so askForScreen() must refresh the rows; the keys and the accessibility
// bus report through the connections made in the constructor.
void PermissionMonitor::ask(const QString &kind, QWindow *from)
{
    const std::optional<Kind> parsed = kindFromRaw(kind);
    if (parsed == Kind::ScreenRecording)
        askForScreen(QPointer(this), m_sources, DesktopDialogParent(from));
    else if (parsed)
        askDesktop(*parsed, m_sources, DesktopDialogParent(from));
}

// The arguments are taken by value because the coroutine can outlive its caller: references would
// dangle once it suspends, while the copies stay in its frame.
QCoro::Task<void> PermissionMonitor::askForScreen(QPointer<PermissionMonitor> self, PermissionSources sources, DesktopDialogParent from)
{
    if (ScreenGrabber *grabber = sources.screenGrabber(); grabber && grabber->canAskAccess())
        co_await grabber->requestAccess(from);
    // Runs even when nothing could be asked, so the rows are current either way; a monitor
    // destroyed during the dialog is skipped.
    if (self)
        self->refresh();
}

void PermissionMonitor::openSettings(const QString &kind)
{
    if (const std::optional<Kind> parsed = kindFromRaw(kind))
        openSettings(*parsed);
}

void PermissionMonitor::openSettings(Kind kind)
{
    // Goes by kind alone, so kinds that share a panel open the same one: Keys and PasteKeys both
    // lead to "keyboard".
    m_sources.openPanel(settingsPanel(kind));
}

void PermissionMonitor::quitAndRelaunch()
{
    m_sources.relaunchApplication();
}

void PermissionMonitor::runDiagnostic(QWindow *from)
{
    // The returned task is dropped, which does not cancel it: the run goes on by itself and
    // reports through diagnosticFinished.
    diagnostic(QPointer(this), m_sources, DesktopDialogParent(from));
}

// Asks for what is still open, one request after another so that the awaited dialogs do not
// overlap, then opens the settings panels for the screen and accessibility if those are still off.
// The copied sources let the run go on to the end even if the monitor is gone by then.
QCoro::Task<void> PermissionMonitor::diagnostic(QPointer<PermissionMonitor> self, PermissionSources sources, DesktopDialogParent from)
{
    // Only an undetermined state is asked about; a microphone already refused is left as it is,
    // and speech below follows the same rule.
    if (sources.microphone && sources.microphone->authorizationStatus() == MicrophoneAccess::Status::NotDetermined)
        co_await MicPermissionGate::ensureGranted();
    if (const auto speech = sources.speechService();
        speech && speech->authorizationStatus() == SpeechRecognizer::AuthorizationStatus::NotDetermined)
        co_await speech->requestAuthorization();
    // A desktop that asks about screenshots asks now, in its own dialog.
    if (ScreenGrabber *grabber = sources.screenGrabber();
        grabber && grabber->canAskAccess() && grabber->access() != ScreenGrabber::Access::Granted)
        co_await grabber->requestAccess(from);
    // Not awaited: the bus may come on a moment later, so the check further down can still find it
    // off and open its panel.
    if (sources.accessibility && !sources.accessibility->isTrusted())
        sources.accessibility->requestAccess();
    if (sources.notifications) {
        // Caught here so that a failing notification service ends neither the panels below nor the
        // final signal; the failure is only logged.
        try {
            co_await sources.notifications->requestAuthorization();
        } catch (const UserNotificationCenter::Error &error) {
            Log::line(lcPermissionMonitor(), QStringLiteral("Brenvoll PermissionMonitor: notification request failed -- ")
                                                 + error.message);
        }
    }
    // Read again after the dialog above, so a grant just given keeps the panel closed. A missing
    // grabber counts as not granted and opens it.
    ScreenGrabber *grabber = sources.screenGrabber();
    if (!grabber || grabber->access() != ScreenGrabber::Access::Granted)
        sources.openPanel(settingsPanel(Kind::ScreenRecording));
    if (!sources.accessibility || !sources.accessibility->isTrusted()) {
        // Leaves 600 ms between the screen panel and this one; the wait is the same when the
        // screen panel was not opened.
        co_await QCoro::sleepFor(std::chrono::milliseconds(600));
        sources.openPanel(settingsPanel(Kind::Accessibility));
    }
    if (!self)
        co_return;
    // The rows are updated before the signal, so a listener on diagnosticFinished reads the new
    // statuses, except that the notification read may still be under way.
    self->refresh();
    Q_EMIT self->diagnosticFinished();
}
