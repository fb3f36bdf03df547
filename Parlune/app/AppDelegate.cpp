#include "app/AppDelegate.h"
#include "app/OverlayServices.h"

#include "agent/AppUsageLogStore.h"
#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "agent/RuntimeMap.h"
#include "agent/TaskSupervisor.h"
#include "app/AppearanceController.h"
#include "app/account/AuthSession.h"
#include "app/cloud/ClaudeClient.h"
#include "app/MenuBarController.h"
#include "companion/CompanionCommandIndicator.h"
#include "companion/CompanionManager.h"
#include "companion/OverlayWindowController.h"
#include "companion/overlay/OverlayWindowManager.h"
#include "dashboard/DashboardNav.h"
#include "dashboard/DashboardServices.h"
#include "dictation/PasteDelivery.h"
#include "dictation/SystemPaste.h"
#include "dictation/VoiceSession.h"
#include "onboarding/OnboardingWindowController.h"
#include "onboarding/PermissionSources.h"
#include "pill-ui/NotchWindowController.h"
#include "pill-ui/PillTypeAhead.h"
#include "pill-ui/PillWindowController.h"
#include "pill-ui/kit/BrenvollPalette.h"
#include "pill-ui/kit/BrenvollStyle.h"
#include "pill/ConversationStore.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/DesktopSession.h"
#include "platform/GestureKeyEventSource.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/SecretStore.h"
#include "platform/SaveFailures.h"
#include "platform/TrayHost.h"
#include "platform/UrlOpener.h"
#include "platform/UserNotificationCenter.h"
#include "platform/CursorVisibility.h"
#include "platform/NaturalScrolling.h"
#include "platform/PointerTracker.h"
#include "platform/WindowStackWatcher.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/DesktopTrayHost.h"
#include "platform/linux/GnomeKeyBindings.h"
#include "platform/linux/DBusUserNotificationCenter.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "platform/linux/X11KeyboardHold.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/ScreenGrabber.h"
#include "platform/linux/SessionScreenGrabber.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "platform/wayland/GlobalShortcutsPortal.h"
#include "platform/wayland/RemoteDesktopKeyboard.h"
#include "platform/wayland/DataControlClipboard.h"
#include "platform/wayland/AtspiFrontmostApplication.h"
#include "platform/wayland/ForeignToplevelFrontmostApplication.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/wayland/KGlobalAccelWatch.h"
#include "platform/wayland/ActivatedWindowKeyboardHold.h"
#include "platform/wayland/KWinPointerWatch.h"
#include "platform/wayland/SwayBindingEvents.h"
#include "platform/wayland/SwayKeyboardHold.h"
#include "platform/wayland/SwayWindowPlacement.h"
#include "platform/wayland/VirtualKeyboard.h"
#include "platform/wayland/WaylandPasteKeystroke.h"
#include "platform/linux/XFixesCursorVisibility.h"
#include "platform/linux/XInputClickSource.h"
#include "platform/linux/XInputKeyEventSource.h"
#include "platform/linux/XInputNaturalScrolling.h"
#include "platform/EventStore.h"
#include "platform/linux/DesktopEventStore.h"
#include "platform/linux/DesktopUrlOpener.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PulseMicrophoneSource.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/PopplerPdfTextReader.h"
#include "platform/linux/PulseMonitorAudioSource.h"
#include "interview/LiveInterviewSession.h"
#include "screen/AICommandSession.h"
#include "screen/ScreenCapture.h"
#include "skills/SkillLoader.h"
#include "skills/SkillsTabModel.h"
#include "skills/TriggerRuntime.h"
#include "voice/keys/ActivationKeyStore.h"
#include "voice/keys/BindingStore.h"
#include "voice/keys/CommandTapDetector.h"
#include "voice/keys/FnTapDetector.h"
#include "voice/keys/GlobalHotkey.h"
#include "voice/keys/HotkeyRegistration.h"
#include "voice/keys/ReachByKeys.h"
#include "voice/keys/GestureKeys.h"
#include "voice/keys/HotkeyGate.h"
#include "voice/keys/KeyGestureFeed.h"
#include "voice/keys/PushToTalkMonitor.h"
#include "voice/recognition/LocalWhisperClient.h"
#include "voice/whisper/WhisperSpeechEngine.h"
#include "voice/recording/MicPermissionGate.h"

#include "BuildConfig.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <utility>

PARLUNE_LOGGING_CATEGORY(lcAppDelegate, "AppDelegate")
PARLUNE_LOGGING_CATEGORY(lcFonts, "Fonts")
PARLUNE_LOGGING_CATEGORY(lcDetectorWiring, "FnTapDetector")

namespace {
// Command+Shift+Space: the key code of Space and the Command and Shift modifier bits.
constexpr quint32 kHotkeyKeyCode = HotkeyRegistration::pillKeyCode;
constexpr quint32 kHotkeyModifiers = HotkeyRegistration::pillModifiers;
// How long a launch waits for a tray before it says there is none: a panel that starts with the
// session may put up its tray many seconds after the programs it starts beside.
constexpr int kTrayWaitMs = 25000;
constexpr int kWaveformLevelIntervalMs = 1000 / 30;

// A UUID a notification carries under `key`: a string in UUID form.
std::optional<QUuid> uuidOf(const QVariantMap &userInfo, const QString &key)
{
    const QVariant value = userInfo.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    static const QRegularExpression uuidForm(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = value.toString();
    if (!uuidForm.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// The task a notification belongs to.
std::optional<QUuid> taskIdOf(const QVariantMap &userInfo)
{
    return uuidOf(userInfo, TaskSupervisor::taskIdUserInfoKey);
}

void logInstalled(ActivationKey key)
{
    Log::line(lcDetectorWiring(), QStringLiteral("Brenvoll FnTapDetector: installed (key=") + toString(key) + QStringLiteral(")"));
}
} // namespace

namespace {
// The keyboard of a session: Xwayland hears keys only while one of its windows has the focus
// (KWin passes it a native window's modifiers too, without the keys and clicks that make them
// chords: those presses it marks unheard), so the desktop's bindings (`parlune --gesture`) are
// merged in; over a native window they are the only road. Only the paste key differs: on Wayland it goes through the
// compositor's virtual keyboard where it offers one.
void sessionKeys(AppDelegate::Services &services, PasteKeystroke *pasteKeys, bool onXwayland, QObject *owner)
{
    auto *windowSystemKeys = new XInputKeyEventSource;
    windowSystemKeys->setOnXwayland(onXwayland);
    auto *keys = new GestureKeyEventSource(windowSystemKeys, owner);
    services.keys = keys;
    services.gestureKeys = keys;
    services.hotkeys = new X11HotkeyGrabber(owner);
    services.pasteKeys = pasteKeys;
}

// What a Wayland compositor offers in place of X11's view of the other programs: the clipboard
// native programs paste from, and which window is in front. Where it offers neither, the
// Xwayland ones stand in, and see only programs on Xwayland.
void waylandServices(AppDelegate::Services &services, QObject *owner)
{
    auto *clipboard = new DataControlClipboard(owner);
    if (clipboard->isAvailable()) {
        services.clipboard = clipboard;
        Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: the clipboard goes through the compositor's data control"));
    } else {
        Log::warning(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: %1; native Wayland programs paste only what the "
                                                     "compositor carries over from Xwayland")
                                          .arg(clipboard->error()));
        delete clipboard;
    }
    auto *windowList = new ForeignToplevelFrontmostApplication(new X11FrontmostApplication, owner);
    if (windowList->isAvailable()) {
        services.frontmost = windowList;
        Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: the window in front comes from the compositor's window list"));
        return;
    }
    // GNOME and KWin list their windows to no one: the toolkits tell the accessibility bus.
    auto *accessibility = new AtspiFrontmostApplication(new X11FrontmostApplication, QDBusConnection::sessionBus(), owner);
    if (accessibility->isAvailable()) {
        services.frontmost = accessibility;
        Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: the window in front comes from the accessibility bus"));
    } else {
        Log::warning(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: %1 and %2; only programs on Xwayland are known in front")
                                          .arg(windowList->error(), accessibility->error()));
        delete accessibility;
    }
    delete windowList;
}

// sway centres the floating windows it maps: ours are told again where they stand. Its binding
// lines hand the gestures over through the events of the same socket, and the pill's key holds
// the keys for the pill through it.
void swayServices(AppDelegate::Services &services, QObject *owner)
{
    const QString socket = qEnvironmentVariable("SWAYSOCK");
    if (socket.isEmpty())
        return;
    new SwayWindowPlacement(socket, owner);
    services.compositorBindings = new SwayBindingEvents(socket, owner);
    QObject::connect(services.compositorBindings, &SwayBindingEvents::otherBinding, services.gestureKeys,
                     &GestureKeyEventSource::keyKeptByDesktop);
    if (services.gestureKeys) {
        QPointer<SwayBindingEvents> bindings(services.compositorBindings);
        services.gestureKeys->deliverPendingBindings = [bindings] {
            if (bindings)
                bindings->deliverPending();
        };
    }
    services.keyboardHold = new SwayKeyboardHold(socket, owner);
}

// KWin's portal tells of the pill's key late: KWin's own announcement of it, one trip earlier,
// gives the keys to Parlune in time. On GNOME the portal's word, heard off the GUI thread, does.
void kwinServices(AppDelegate::Services &services, QObject *owner)
{
    if (ActivatedWindowKeyboardHold *hold = ActivatedWindowKeyboardHold::create(owner))
        services.keyboardHold = hold;
}
} // namespace

AppDelegate::Services AppDelegate::linuxServices(QObject *owner)
{
    Services services;
    switch (DesktopSession::current()) {
    case DesktopSession::Kind::Wayland:
        sessionKeys(services, new WaylandPasteKeystroke(new RemoteDesktopKeyboard(QDBusConnection::sessionBus()), owner),
                    true, owner);
        // Where the portal offers no shortcut service it says so and stays quiet.
        services.desktopShortcuts = new GlobalShortcutsPortal(QDBusConnection::sessionBus(), DesktopPortal::service, owner);
        waylandServices(services, owner);
        swayServices(services, owner);
        if (!services.keyboardHold)
            kwinServices(services, owner);
        services.compositorPointer = KWinPointerWatch::create(QDBusConnection::sessionBus(), owner);
        QObject::connect(new KGlobalAccelWatch(QDBusConnection::sessionBus(), owner), &KGlobalAccelWatch::otherShortcut,
                         services.gestureKeys, &GestureKeyEventSource::keyKeptByDesktop);
        break;
    case DesktopSession::Kind::X11:
    case DesktopSession::Kind::WaylandOnly:
    case DesktopSession::Kind::None:
        sessionKeys(services, new X11PasteKeystroke(owner), false, owner);
        // Only an X server's own keyboard can be held; Xwayland's hears only our windows.
        services.keyboardHold = new X11KeyboardHold(qobject_cast<X11HotkeyGrabber *>(services.hotkeys), owner);
        break;
    }
    services.notifications = new DBusUserNotificationCenter(QDBusConnection::sessionBus(), owner);
    services.accessibility = new AtspiAccessibilityTrust(QDBusConnection::sessionBus(), owner);
    services.resourcesDir = QString::fromUtf8(BuildConfig::resourcesDir);
    services.clicks = new XInputClickSource(owner);
    services.tray = new DesktopTrayHost(QDBusConnection::sessionBus(), QString(), owner);
    // GNOME keeps some keys for itself (Super+Shift+Space switches input sources): the views say
    // so, and the pill asks the desktop's shortcut service for a key it leaves free.
    if (GnomeKeyBindings::isGnome(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        DesktopShortcutStatus::shared().setDesktopBindings(GnomeKeyBindings::read());
    services.cursor = new XFixesCursorVisibility(owner);
    if (!services.frontmost)
        services.frontmost = new X11FrontmostApplication(owner);
    services.screenGrabber = &sessionScreenGrabber();
    // The pill's turns take their screenshots through it too.
    ScreenGrabber::setShared(services.screenGrabber);
    static AtspiAccessibilityReader accessibilityReader;
    services.accessibilityReader = &accessibilityReader;
    // Its engines load at the first recognition, not at launch: most runs never read the screen.
    TextRecognizer::setShared(std::make_shared<TesseractTextRecognizer>());
    static LibsecretSecretStore secrets;
    static DesktopUrlOpener urlOpener;
    services.secrets = &secrets;
    services.urlOpener = &urlOpener;
    static X11PanelWindowSystem panels;
    services.panels = &panels;
    secrets.setFocusReturn(&panels);
    static DesktopEventStore events;
    services.events = &events;
    services.systemAudio = [] { return std::make_unique<PulseMonitorAudioSource>(); };
    PdfTextReader::setShared(std::make_shared<PopplerPdfTextReader>());
    // Process-wide platform services of the voice input, asked by the objects built later.
    services.microphone = std::make_shared<DefaultInputMicrophoneAccess>();
    MicPermissionGate::setAccess(services.microphone);
    MicrophoneSource::setDefaultFactory([] { return std::make_unique<PulseMicrophoneSource>(); });
    // Whisper downloads its model on first use; without it dictation falls back to the recogniser.
    SpeechEngine::setDefaultFactory([] { return std::make_unique<WhisperSpeechEngine>(); });
    SpeechRecognizer::setSharedService(std::make_shared<PocketSphinxRecognizer::Service>());
    OverlayServices::install();
    // Which way a swipe on a chat bubble goes: the desktop's touchpad setting, where it has one.
    static XInputNaturalScrolling *naturalScrolling = new XInputNaturalScrolling;
    NaturalScrolling::installDesktopReader([](int deviceId) { return naturalScrolling->read(deviceId); });
    return services;
}

AppDelegate::AppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_conversationStore(new ConversationStore(this))
    , m_hotkey(std::make_unique<GlobalHotkey>(m_services.hotkeys, GlobalHotkey::nextIdentifier()))
    , m_fnDetector(std::make_unique<FnTapDetector>(m_services.keys))
    , m_aiCommandDetector(std::make_unique<FnTapDetector>(m_services.keys))
    , m_commandTapDetector(std::make_unique<CommandTapDetector>(m_services.keys, 0.25))
    , m_notchKeyDetector(std::make_unique<FnTapDetector>(m_services.keys))
    , m_pindleCompanion(std::make_unique<CompanionManager>())
    , m_pindleOverlayManager(std::make_unique<OverlayWindowManager>())
    , m_hotkeyGate(std::make_unique<HotkeyGate>(m_services.notifications))
    , m_commandLatch([this](CommandLatch::Road road) { return commandRunning(road); })
{
    if (m_services.gestureKeys) {
        m_gestureFeed = std::make_unique<KeyGestureFeed>(m_services.gestureKeys);
        m_gestureFeed->onPill = [this] { pillHotkeyPressed(true); };
    }
    wireDesktopKeys();
    m_hotkeyGate->hasCompletedOnboarding = &OnboardingWindowController::hasCompletedOnboarding;
    m_hotkeyGate->isSignedIn = [] { return AuthSession::shared().isSignedIn(); };
    if (m_services.secrets)
        SecretStore::install(m_services.secrets);
    if (m_services.urlOpener)
        UrlOpener::install(m_services.urlOpener);
    if (m_services.events)
        EventStore::install(m_services.events);
    if (m_services.frontmost)
        FrontmostApplication::install(m_services.frontmost);
    if (m_services.clipboard)
        Clipboard::install(m_services.clipboard);
    installPermissionSources();
    // Its state polls the permissions from now until onboarding is completed.
    m_onboarding = std::make_unique<OnboardingWindowController>();
    gateKeyringDialog();
}

void AppDelegate::installPermissionSources()
{
    PermissionSources sources;
    sources.accessibility = m_services.accessibility;
    sources.microphone = m_services.microphone;
    sources.screen = m_services.screenGrabber;
    sources.notifications = m_services.notifications;
    sources.events = m_services.events;
    if (QPointer<TrayHost> tray = m_services.tray)
        sources.trayAvailable = [tray] { return tray && tray->isPresent(); };
    if (DesktopSession::isWayland()) {
        const bool virtualKeyboard = VirtualKeyboard::isAdvertised();
        sources.virtualKeyboard = [virtualKeyboard] { return virtualKeyboard; };
        if (QPointer<GlobalShortcutsPortal> shortcuts = m_services.desktopShortcuts) {
            sources.askKeys = [shortcuts](DesktopDialogParent from) {
                if (shortcuts)
                    shortcuts->start(GlobalShortcutsPortal::defaultShortcuts(), std::move(from));
            };
        }
        if (QPointer<WaylandPasteKeystroke> paste = qobject_cast<WaylandPasteKeystroke *>(m_services.pasteKeys)) {
            sources.askPasteKeys = [paste](DesktopDialogParent from) {
                if (paste)
                    paste->askConsent(std::move(from));
            };
        }
    }
    PermissionSources::install(std::move(sources));
}

AppDelegate::~AppDelegate()
{
    // What the delegate parents (the sessions, their model clients, the windows) goes first, the
    // last made first, as members go: ~QObject would delete it only after the members it was
    // handed (the AI command's companion view, the detectors, the gate) are gone, and in the order
    // it was made, so the conversation store would go before the pill that shows it and the pill
    // before what follows its window. A command whose model reply is cut short here finds its
    // session gone and ends.
    QList<QPointer<QObject>> parented;
    for (QObject *child : children())
        parented.prepend(child);
    for (const QPointer<QObject> &child : std::as_const(parented))
        delete child.data(); // one that went with an earlier one is null
    // The process-wide source must not outlive the delegate that installed it.
    if (m_services.frontmost && &FrontmostApplication::shared() == m_services.frontmost)
        FrontmostApplication::install(nullptr);
    if (m_services.clipboard && &Clipboard::shared() == m_services.clipboard)
        Clipboard::install(nullptr);
}

namespace {
// A notice of the app's own; `what` names it in the log when the desktop shows none.
QCoro::Task<void> postNotice(QPointer<UserNotificationCenter> center, UserNotificationCenter::Request request, QString what)
{
    if (!center)
        co_return;
    try {
        co_await center->add(std::move(request));
    } catch (const UserNotificationCenter::Error &error) {
        Log::line(lcAppDelegate(), QStringLiteral("Brenvoll: %1 notice not shown: ").arg(what) + error.message);
    }
}
} // namespace

void AppDelegate::applicationDidFinishLaunching()
{
    // 1–3. A regular application with a URL handler (BrenvollApp forwards parlune:// URLs to
    // handleGetURLEvent) and no napping: nothing to set up on this desktop.
    // 4–5.
    registerBundledFonts(m_services.resourcesDir);
    BrenvollStyle::useTextFaceByDefault();
    applyAppearance();

    // 6.
    m_overlay = new OverlayWindowController(this);
    m_overlay->pindleCompanion = m_pindleCompanion.get();
    m_overlay->pindleOverlayManager = m_pindleOverlayManager.get();

    // 7.
    PillModel::Services pillServices;
    pillServices.clicks = m_services.clicks;
    LiveInterviewSession::Services interviewServices;
    interviewServices.systemAudio = m_services.systemAudio;
    auto *interview = new LiveInterviewSession(std::move(interviewServices));
    pillServices.interview = interview;
    m_pill = new PillWindowController(std::move(pillServices), m_overlay, m_conversationStore, m_services.panels, this);
    // The pill's model owns its one interview session.
    interview->setParent(m_pill->model());
    // The first run's tour asks for the pill's key with the pointer still on its Next.
    m_pill->setKeepClear([this] { return m_onboarding ? m_onboarding->footerButtons() : QList<QRect>(); });
    // A pill left on screen moves off the first run's buttons when a replay shows them under it.
    if (m_onboarding)
        connect(m_onboarding.get(), &OnboardingWindowController::footerButtonsMoved, m_pill, &PillWindowController::keepControlsClear);
    m_pillTypeAhead = new PillTypeAhead(m_services.keyboardHold, m_pill, this);

    // 8–10.
    if (m_services.notifications) {
        connect(m_services.notifications, &UserNotificationCenter::responseReceived, this,
                &AppDelegate::didReceiveNotificationResponse);
        TaskSupervisor::registerNotificationCategories(*m_services.notifications);
    }
    reportSaveFailures();
    TaskSupervisor &supervisor = TaskSupervisor::shared();
    supervisor.conversationStore = m_conversationStore;
    supervisor.notificationCenter = m_services.notifications;
    supervisor.pillIsVisible = [pill = QPointer(m_pill)] { return pill && pill->isVisible(); };
    supervisor.presentPill = [pill = QPointer(m_pill)] {
        if (pill)
            pill->show();
    };
    SkillsTabModel::presentPill = [pill = QPointer(m_pill)] {
        if (pill)
            pill->show();
    };

    // 11–14.
    SystemPaste::install(m_services.pasteKeys);
    m_voiceSession = new VoiceSession(m_pill, m_pill->model(), m_overlay,
                                      {m_services.keys, m_services.frontmost, m_services.accessibilityReader}, this);
    const auto tell = [this](const QString &identifier, const QString &what) {
        return [this, identifier, what](const VoiceSession::Notice &notice) {
            UserNotificationCenter::Request request;
            request.identifier = identifier;
            request.title = notice.title;
            request.body = notice.body;
            request.playsSound = false;
            postNotice(m_services.notifications, std::move(request), what);
        };
    };
    connect(m_voiceSession, &VoiceSession::dictatedWithoutModel, this,
            tell(QStringLiteral("parlune.dictation.withoutModel"), QStringLiteral("speech model")));
    connect(m_voiceSession, &VoiceSession::microphoneLost, this,
            tell(QStringLiteral("parlune.dictation.microphoneLost"), QStringLiteral("lost microphone")));
    latchPushToTalk();
    m_menuBar = new MenuBarController(m_pill, m_services.tray, this);
    NotchWindowController::shared().install(m_pill, m_services.panels);
    NotchWindowController::shared().setCompositorPointer(m_services.compositorPointer);
    // The browser sign-in closes the notch panel so that the browser can come to the front.
    AuthSession::shared().beforeOpeningBrowser = [] { NotchWindowController::shared().setState(NotchState::Closed); };
    refreshCommandTapForNotch();
    installNotchKeyDetector();
    wireDashboard();

    // 15–16. Created now so that they load and start their schedules and observers.
    TriggerRuntime::Services triggerServices;
    triggerServices.frontmost = m_services.frontmost;
    triggerServices.accessibility = m_services.accessibilityReader;
    triggerServices.pasteKeys = m_services.pasteKeys;
    TriggerRuntime::setSharedServices(std::move(triggerServices));
    TriggerRuntime::shared();
    MemoryStore::shared();
    SkillLoader::shared();
    MessageLogStore::shared();
    AppUsageLogStore::shared();
    RuntimeMap::writeIfChanged();

    // 17.
    m_pindleOverlayManager->showOverlay(QGuiApplication::screens(), m_pindleCompanion.get());

    // 18. The model loads on its own while the launch goes on.
    LocalWhisperClient *whisper = m_voiceSession->localWhisper();
    whisper->ensureLoaded();
    buildAICommandSession(whisper);
    // The interview transcribes with the same model: one copy of the weights.
    if (auto *interview = qobject_cast<LiveInterviewSession *>(m_pill->model()->interview()))
        interview->shareWhisper(whisper);

    // 19–21.
    m_hotkey->registerHotkey(kHotkeyKeyCode, kHotkeyModifiers, [self = QPointer(this)] {
        if (self)
            self->pillHotkeyPressed(false);
    });
    installFnDetector();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(ActivationKeyStore::didChange, this, [this](const QVariantMap &) {
        m_fnDetector->uninstall();
        installFnDetector();
        // The picked key may now be the dashboard key's, which then has to step aside.
        refreshCommandTapForNotch();
        installNotchKeyDetector();
    });
    center.observe(BindingStore::didChange, this, [this](const QVariantMap &) {
        m_fnDetector->uninstall();
        installFnDetector();
        m_aiCommandDetector->uninstall();
        installAICommandDetector();
        refreshCommandTapForNotch();
        installNotchKeyDetector();
    });

    // 22.
    m_onboarding->showIfNeeded([self = QPointer(this)] {
        if (!self)
            return;
        NotchWindowController::shared().setState(NotchState::Open);
    });

    // 23. Only the newer flag counts here.
    const UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolValue(OnboardingWindowController::completedKey) && m_services.accessibility
        && !m_services.accessibility->isTrusted()) {
        QTimer::singleShot(500, this, [this] { m_services.accessibility->promptIfNeeded(); });
    }

    tellWhenNoTray();

    // 24. Set with any value, also empty.
    if (qEnvironmentVariableIsSet("BRENVOLL_PILL_AT_LAUNCH") && OnboardingWindowController::hasCompletedOnboarding()) {
        QTimer::singleShot(600, this, [pill = QPointer(m_pill)] {
            if (pill)
                pill->show();
        });
    }

    // 25. Runs on every launch, also while onboarding is open.
    prewarmPermissions();

    Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: launched"));
    Q_EMIT launched();
}

QCoro::Task<void> AppDelegate::prewarmPermissions()
{
    QPointer<AppDelegate> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(1500));
    co_await MicPermissionGate::ensureGranted();
    if (!self)
        co_return;
    if (UserNotificationCenter *notifications = self->m_services.notifications) {
        try {
            co_await notifications->requestAuthorization();
        } catch (const UserNotificationCenter::Error &error) {
            Log::line(lcAppDelegate(), QStringLiteral("Brenvoll: notification auth pre-warm failed: ") + error.message);
        }
    }
    if (self)
        Q_EMIT self->permissionsPrewarmed();
}


void AppDelegate::reportSaveFailures()
{
    // Told once for all stores: each store only logs the files it could not save.
    connect(&SaveFailures::shared(), &SaveFailures::problem, this, [this](const QString &message, const QString &advice) {
        UserNotificationCenter::Request request;
        request.identifier = QStringLiteral("parlune.save.failed");
        request.title = message;
        request.body = advice;
        request.playsSound = false;
        postNotice(m_services.notifications, std::move(request), QStringLiteral("save failure"));
    });
}

void AppDelegate::wireDesktopKeys()
{
    if (GlobalShortcutsPortal *shortcuts = m_services.desktopShortcuts) {
        connect(shortcuts, &GlobalShortcutsPortal::gesture, this, &AppDelegate::handleGesture);
        // Keys the desktop bound before are bound again without a dialog; the first time, the
        // desktop's dialog is asked for from the permissions, while Parlune's window is in front.
        if (GlobalShortcutsPortal::wereBound())
            shortcuts->start(GlobalShortcutsPortal::defaultShortcuts());
        else
            shortcuts->awaitConsent();
    }
    if (SwayBindingEvents *bindings = m_services.compositorBindings) {
        connect(bindings, &SwayBindingEvents::gesture, this, &AppDelegate::handleBindingGesture);
        // The keys step says whether sway has the lines.
        connect(bindings, &SwayBindingEvents::configurationRead, this, [](const QString &configuration) {
            const QList<SwayBindingEvents::Command> bound = SwayBindingEvents::boundIn(configuration);
            DesktopShortcutStatus::shared().setConfiguredBindings(SwayBindingEvents::missingFrom(bound), !bound.isEmpty());
        });
    }
    if (!m_services.pasteKeys)
        return;
    connect(m_services.pasteKeys, &PasteKeystroke::keysWithheld, this, [this](const QString &sentence) {
        UserNotificationCenter::Request request;
        request.identifier = QStringLiteral("parlune.paste.withheld");
        request.title = QStringLiteral("Copied: press Ctrl+V to paste");
        request.body = sentence;
        request.playsSound = false;
        postNotice(m_services.notifications, std::move(request), QStringLiteral("paste"));
    });
    SystemPaste::setNotice([this](const QString &title, const QString &body) {
        UserNotificationCenter::Request request;
        request.identifier = QStringLiteral("parlune.paste.failed");
        request.title = title;
        request.body = body;
        request.playsSound = false;
        postNotice(m_services.notifications, std::move(request), QStringLiteral("paste"));
    });
}

void AppDelegate::tellWhenNoTray()
{
    // A first run's last onboarding step says it instead.
    if (!OnboardingWindowController::hasCompletedOnboarding() || hasTray())
        return;
    bool waitSet = false;
    const int waitMs = qEnvironmentVariableIntValue("PARLUNE_TRAY_WAIT_MS", &waitSet);
    const int wait = waitSet && waitMs >= 0 ? waitMs : kTrayWaitMs;
    Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: no tray yet, waiting %1 ms for one").arg(wait));
    // One that came and went meanwhile showed the icon: nothing to tell.
    auto appeared = std::make_shared<bool>(false);
    if (m_services.tray)
        connect(m_services.tray, &TrayHost::appeared, this, [appeared] { *appeared = true; });
    QTimer::singleShot(wait, this, [this, appeared] {
        if (*appeared || hasTray()) {
            Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: a tray came up after launch, nothing to tell"));
            return;
        }
        Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: no tray on this desktop, told the keys"));
        UserNotificationCenter::Request request;
        request.identifier = QStringLiteral("parlune.tray.missing");
        request.title = QStringLiteral("Parlune is running");
        request.body = ReachByKeys::withoutTray();
        request.playsSound = false;
        postNotice(m_services.notifications, std::move(request), QStringLiteral("no tray"));
    });
}

bool AppDelegate::hasTray() const
{
    return m_services.tray ? m_services.tray->isPresent() : QSystemTrayIcon::isSystemTrayAvailable();
}

void AppDelegate::applicationWillTerminate()
{
    m_hotkey->unregisterHotkey();
    m_fnDetector->uninstall();
    m_aiCommandDetector->uninstall();
    m_notchKeyDetector->uninstall();
    m_commandTapDetector->uninstall();
    refreshFnKeyTake();
}

void AppDelegate::handleGetURLEvent(const QString &urlText)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (urlText.isEmpty() || !url.isValid())
        return;
    // QUrl lower-cases the scheme; the link counts only when written exactly "parlune:".
    const qsizetype colon = urlText.indexOf(u':');
    const QString scheme = colon < 0 ? QString() : urlText.left(colon);
    // Another scheme is ignored without a word: what any process of the user's sends to the socket
    // (a scheme may be 64 KiB long) does not reach the log.
    if (scheme != QLatin1String("parlune"))
        return;
    Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: URL event for scheme %1").arg(scheme));
    // The host too counts as written ("AUTH" is not the callback); QUrl would lower-case it.
    static const QRegularExpression writtenHost(QStringLiteral("^[^:]*://(?:[^/?#@]*@)?([^/?#:]*)"));
    const QString host = writtenHost.match(urlText).captured(1);
    if (host != QLatin1String("auth") && !url.path().contains(QLatin1String("auth/callback")))
        return;
    QTimer::singleShot(0, &AuthSession::shared(), [url] { AuthSession::shared().handleOAuthCallback(url); });
}

void AppDelegate::didReceiveNotificationResponse(const UserNotificationCenter::Response &response)
{
    const std::optional<QUuid> taskId = taskIdOf(response.userInfo);
    const QString &action = response.actionIdentifier;
    if (action == TaskSupervisor::replyActionIdentifier) {
        if (response.isTextInput) {
            // Exactly as typed, an empty answer included, to the question this notification asked
            // (one without a question, a completion's, answers nothing).
            const std::optional<QUuid> questionId = uuidOf(response.userInfo, TaskSupervisor::questionIdUserInfoKey);
            if (taskId && questionId)
                TaskSupervisor::shared().respondToQuestion(*taskId, *questionId, response.userText);
            else if (taskId)
                Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: a reply to a notification that asked no question is ignored"));
            return;
        }
        // The desktop had no reply field to offer: the answer is typed into the pill, in the
        // task's own conversation, whichever chat was open before.
        if (taskId && m_pill)
            m_pill->model()->openTaskQuestion(*taskId);
        showPillIfHidden();
        return;
    }
    if (action == TaskSupervisor::openDashboardActionIdentifier) {
        DashboardNav &nav = DashboardNav::shared();
        if (taskId)
            nav.setRequestedTaskId(*taskId);
        nav.setRequestedTab(DashboardTab::Tasks);
        NotchWindowController::shared().setState(NotchState::Open);
        return;
    }
    if (action == UserNotificationCenter::defaultActionIdentifier)
        showPillIfHidden();
}

void AppDelegate::applyAppearance()
{
    AppearanceController &appearance = AppearanceController::shared();
    appearance.inks = [](bool dark) {
        using BrenvollPalette::Role;
        const auto look = dark ? BrenvollPalette::Appearance::Dark : BrenvollPalette::Appearance::Light;
        return AppearanceController::Inks{BrenvollPalette::color(Role::Paper, look),
                                          BrenvollPalette::color(Role::Ink900, look),
                                          BrenvollPalette::color(Role::Ink600, look)};
    };
    appearance.apply();
}

int AppDelegate::registerBundledFonts(const QString &resourcesDir)
{
    if (resourcesDir.isEmpty() || !QFileInfo(resourcesDir).isDir()) {
        Log::line(lcFonts(), QStringLiteral("Brenvoll Fonts: no resourceURL on main bundle"));
        return 0;
    }
    int count = 0;
    QDirIterator it(resourcesDir, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        const QString extension = file.suffix().toLower();
        if (extension != QLatin1String("ttf") && extension != QLatin1String("otf"))
            continue;
        if (QFontDatabase::addApplicationFont(file.filePath()) >= 0) {
            ++count;
            Log::line(lcFonts(), QStringLiteral("Brenvoll Fonts: registered ") + file.fileName());
        } else {
            Log::line(lcFonts(), QStringLiteral("Brenvoll Fonts: register failed for ") + file.fileName() + QStringLiteral(": unknown"));
        }
    }
    Log::line(lcFonts(), QStringLiteral("Brenvoll Fonts: registered %1 total").arg(count));
    return count;
}

void AppDelegate::togglePill()
{
    if (!m_pill)
        return;
    if (m_pill->isVisible())
        m_pill->hide();
    else
        m_pill->show();
}

void AppDelegate::pillHotkeyPressed(bool fromBinding)
{
    // One press that reached both roads arrives twice, close together.
    constexpr qint64 sameKeyWithinMs = 400;
    if (m_lastPillKey.isValid() && fromBinding != m_lastPillKeyFromBinding && m_lastPillKey.elapsed() < sameKeyWithinMs)
        return;
    m_lastPillKey.start();
    m_lastPillKeyFromBinding = fromBinding;
    if (!m_pill)
        return;
    // Only a pill that has the keys is closed by its key; one left on screen while the user
    // worked elsewhere comes forward, and what is typed next is its.
    const bool closes = m_pill->isVisible() && m_pill->hasTheKeys();
    if (m_pillTypeAhead) {
        if (closes)
            m_pillTypeAhead->notOpening();
        else
            m_pillTypeAhead->begin();
    }
    if (closes)
        m_pill->hide();
    else
        m_pill->bringForward();
}

void AppDelegate::handleGesture(const GestureMessage &message)
{
    Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: gesture %1 %2").arg(toString(message.gesture), toString(message.phase)));
    DesktopShortcutStatus::shared().noteGestureArrived(message.gesture);
    if (m_gestureFeed)
        m_gestureFeed->handle(message);
}

void AppDelegate::handleBindingGesture(const GestureMessage &message, bool senderToo)
{
    Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: gesture %1 %2 (sway binding)")
                                   .arg(toString(message.gesture), toString(message.phase)));
    DesktopShortcutStatus::shared().noteGestureArrived(message.gesture);
    if (m_gestureFeed)
        m_gestureFeed->handleBinding(message, senderToo);
    // The tests' stand-in for a loaded machine: the GUI thread does not turn for a while after a
    // binding's press, however the key goes on.
    static const int stallMs = qEnvironmentVariableIntValue("PARLUNE_TEST_STALL_AFTER_BINDING_PRESS_MS");
    if (stallMs > 0 && message.phase == GesturePhase::Press)
        QThread::msleep(ulong(stallMs));
}

void AppDelegate::showPillIfHidden()
{
    if (m_pill && !m_pill->isVisible())
        m_pill->show();
}

namespace {
// "Replay onboarding" shows the window again even when onboarding was completed.
template<typename Onboarding>
void replayOnboarding(Onboarding &onboarding)
{
    if constexpr (requires { onboarding.showAlways(std::function<void()>()); })
        onboarding.showAlways([] {});
    else
        Log::warning(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: this build cannot replay the onboarding"));
}
} // namespace

void AppDelegate::wireDashboard()
{
    DashboardServices &dashboard = DashboardServices::shared();
    dashboard.conversationStore = m_conversationStore;
    dashboard.pill = m_pill;
    dashboard.accessibility = m_services.accessibility;
    dashboard.replayOnboarding = [self = QPointer(this)] {
        if (!self)
            return;
        // The notch panel stays above every window: it closes so the onboarding is not under it.
        NotchWindowController::shared().setState(NotchState::Closed);
        replayOnboarding(*self->m_onboarding);
    };
    dashboard.closeDashboard = [] { NotchWindowController::shared().setState(NotchState::Closed); };
}

void AppDelegate::showOnRequest()
{
    Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: asked to show itself"));
    if (m_onboarding && m_onboarding->isShown()) {
        m_onboarding->bringToFront();
        return;
    }
    NotchWindowController::shared().setState(NotchState::Open);
}

void AppDelegate::toggleNotch()
{
    NotchWindowController &notch = NotchWindowController::shared();
    notch.setState(notch.model().state() == NotchState::Closed ? NotchState::Open : NotchState::Closed);
}

void AppDelegate::buildAICommandSession(LocalWhisperClient *whisper)
{
    AICommandSession::Services services;
    services.whisper = whisper;
    services.speechFallback = m_voiceSession->appleFallback();
    services.claude = new ClaudeClient(this);
    services.screenCapture = new ScreenCapture(m_services.screenGrabber, Clock::system(), this);
    m_aiCommandIndicator = std::make_unique<CompanionCommandIndicator>(m_pindleCompanion.get());
    services.indicator = m_aiCommandIndicator.get();
    services.snapshot = [trust = m_services.accessibility, frontmost = m_services.frontmost, reader = m_services.accessibilityReader] {
        return ScreenContextCapture::capture(trust, frontmost, reader);
    };
    services.cursor = m_services.cursor;
    services.notifications = m_services.notifications;
    services.frontmost = m_services.frontmost;
    services.paste = &PasteDelivery::paste;
    services.keepCopied = &PasteDelivery::keepCopied;
    m_aiCommand = new AICommandSession(std::move(services), this);
}

void AppDelegate::gateKeyringDialog()
{
    auto *keyring = dynamic_cast<LibsecretSecretStore *>(m_services.secrets);
    if (!keyring)
        return;
    // A sign-in stored during a command, a chat in the pill or a dictation may need the keyring's
    // first-use dialog, which takes the keys of whatever is in front: it never comes by itself,
    // over the user's program (their next words would become its password) nor over a window of
    // ours they opened for something else. Settings offers it; until then the tokens stay in their
    // file.
    keyring->setPromptWhen([] { return false; });
}

void AppDelegate::installFnDetector()
{
    const ActivationKey key = GestureKeys::current().activation;
    m_fnDetector->setWatchedKey(key);
    m_fnDetector->setShiftChoosesHold(true);
    QPointer<AppDelegate> self(this);
    m_fnDetector->onTap = [self] {
        if (self && self->m_hotkeyGate->allow(QStringLiteral("Open chat")))
            self->togglePill();
    };
    using Road = CommandLatch::Road;
    m_fnDetector->onHoldStart = [self] {
        if (self && self->m_commandLatch.start(Road::ActivationHold, QStringLiteral("the dictation")))
            dictationStart(self);
    };
    m_fnDetector->onHoldEnd = [self] {
        if (self && self->m_commandLatch.end(Road::ActivationHold))
            dictationEnd(self);
    };
    m_fnDetector->onHoldCancel = [self] {
        if (self && self->m_commandLatch.end(Road::ActivationHold))
            dictationCancel(self);
    };
    m_fnDetector->onShiftHoldStart = [self] {
        if (self && self->m_commandLatch.start(Road::ActivationShiftHold, QStringLiteral("the AI command hold")))
            runAICommand(self, AICommandCall::Begin);
    };
    m_fnDetector->onShiftHoldEnd = [self] {
        if (self && self->m_commandLatch.end(Road::ActivationShiftHold))
            runAICommand(self, AICommandCall::End);
    };
    m_fnDetector->onShiftHoldCancel = [self] {
        if (self && self->m_commandLatch.end(Road::ActivationShiftHold))
            runAICommand(self, AICommandCall::Cancel);
    };
    m_fnDetector->install();
    logInstalled(key);
    installAICommandDetector();
}

void AppDelegate::installAICommandDetector()
{
    const GestureKeys keys = GestureKeys::current();
    const ActivationKey key = keys.aiCommand.value_or(keys.activation);
    m_aiCommandDetector->setWatchedKey(key);
    QPointer<AppDelegate> self(this);
    using Road = CommandLatch::Road;
    m_aiCommandDetector->onTap = [self] {
        if (self && self->aiCommandKeyAllowed() && self->m_commandLatch.start(Road::AICommandTap, QStringLiteral("the AI command tap")))
            runAICommand(self, AICommandCall::TriggerSilent);
    };
    // The hold is decided once, at its start: a refused hold must not run the command at its
    // end, which would paste a placeholder and replace the clipboard.
    m_aiCommandDetector->onHoldStart = [self] {
        if (!self)
            return;
        self->m_aiCommandHoldAllowed =
            self->aiCommandKeyAllowed() && self->m_commandLatch.start(Road::AICommandHold, QStringLiteral("the AI command hold"));
        if (self->m_aiCommandHoldAllowed)
            runAICommand(self, AICommandCall::Begin);
    };
    m_aiCommandDetector->onHoldEnd = [self] {
        if (self && self->m_commandLatch.end(Road::AICommandHold) && std::exchange(self->m_aiCommandHoldAllowed, false))
            runAICommand(self, AICommandCall::End);
    };
    // Alt joining the Control hold makes it push-to-talk: the command sends nothing.
    m_aiCommandDetector->onHoldCancel = [self] {
        if (self && self->m_commandLatch.end(Road::AICommandHold) && std::exchange(self->m_aiCommandHoldAllowed, false))
            runAICommand(self, AICommandCall::Cancel);
    };
    m_aiCommandDetector->onShiftHoldStart = nullptr;
    m_aiCommandDetector->onShiftHoldEnd = nullptr;
    m_aiCommandDetector->onShiftHoldCancel = nullptr;
    // Control then Shift switches the layout, however slowly: it never runs the command.
    m_aiCommandDetector->setShiftChoosesHold(false);
    // Two detectors on one key would answer every tap twice; the activation key wins, and
    // Shift+hold of it still gives the AI command.
    if (!keys.aiCommand) {
        m_aiCommandDetector->uninstall();
        Log::line(lcDetectorWiring(), QStringLiteral("Brenvoll FnTapDetector: AI command key is the activation key, not installed (key=")
                                         + toString(key) + QStringLiteral(")"));
        refreshFnKeyTake();
        return;
    }
    m_aiCommandDetector->install();
    logInstalled(key);
    refreshFnKeyTake();
}

void AppDelegate::installNotchKeyDetector()
{
    installNotchKeyDetectorOnly();
    refreshFnKeyTake();
}

void AppDelegate::refreshFnKeyTake()
{
    // The fn stand-in is an ordinary key to every other program (Menu opens a context menu), so
    // while a detector watches it Parlune takes it for itself; any other watched key is a
    // modifier that other programs must keep.
    const auto watchesFn = [](const FnTapDetector &detector) {
        return detector.isInstalled() && detector.watchedKey() == ActivationKey::Fn;
    };
    const bool wanted = watchesFn(*m_fnDetector) || watchesFn(*m_aiCommandDetector) || watchesFn(*m_notchKeyDetector);
    if (!m_services.hotkeys || wanted == m_fnKeyTake.has_value())
        return;
    if (!wanted) {
        m_services.hotkeys->release(*std::exchange(m_fnKeyTake, std::nullopt));
        return;
    }
    try {
        m_fnKeyTake = m_services.hotkeys->takeKey(KeyCodes::fn);
    } catch (const HotkeyGrabber::Error &error) {
        // The key still works for us; other programs see it too.
        Log::warning(lcDetectorWiring(), QStringLiteral("Brenvoll FnTapDetector: could not take the fn key for Parlune alone: ")
                                             + error.message);
    }
}

void AppDelegate::installNotchKeyDetectorOnly()
{
    m_notchKeyDetector->uninstall();
    const GestureKeys keys = GestureKeys::current();
    if (keys.dashboardOnLeftCommand)
        return;
    const std::optional<ActivationKey> key = keys.dashboard;
    if (!key) {
        // The tray menu's "Open Dashboard…" still opens it.
        Log::line(lcDetectorWiring(), QStringLiteral("Brenvoll FnTapDetector: dashboard key is the activation key, not installed (key=")
                                         + toString(keys.activation) + QStringLiteral(")"));
        return;
    }
    m_notchKeyDetector->setWatchedKey(*key);
    QPointer<AppDelegate> self(this);
    m_notchKeyDetector->onTap = [self] {
        if (self)
            self->toggleNotch();
    };
    m_notchKeyDetector->onHoldStart = [] {};
    m_notchKeyDetector->onHoldEnd = [] {};
    m_notchKeyDetector->onHoldCancel = [] {};
    m_notchKeyDetector->onShiftHoldStart = nullptr;
    m_notchKeyDetector->onShiftHoldEnd = nullptr;
    m_notchKeyDetector->setShiftChoosesHold(false);
    m_notchKeyDetector->install();
    logInstalled(*key);
}

void AppDelegate::refreshCommandTapForNotch()
{
    m_commandTapDetector->uninstall();
    if (BindingStore::chord(ParluneAction::OpenDashboard).constFirst() != ParluneKeySlot::LeftCommand)
        return;
    m_commandTapDetector->install([self = QPointer(this)] {
        if (self)
            self->toggleNotch();
    });
}

double AppDelegate::smoothAudioLevel(double smoothed, std::optional<double> averagePowerDb)
{
    const double level = averagePowerDb ? std::clamp((*averagePowerDb + 50.0) / 50.0, 0.0, 1.0) : 0.0;
    const double factor = level > smoothed ? 0.45 : 0.1;
    return smoothed + (level - smoothed) * factor;
}

bool AppDelegate::isWaveformLevelTimerRunning() const
{
    return m_waveformLevelTimer && m_waveformLevelTimer->isActive();
}

void AppDelegate::tickWaveformLevel()
{
    const std::optional<double> power = m_voiceSession ? m_voiceSession->recorderAveragePower() : std::nullopt;
    m_smoothedAudioLevel = smoothAudioLevel(m_smoothedAudioLevel, power);
    m_pindleCompanion->setCurrentAudioPowerLevel(m_smoothedAudioLevel);
}

QCoro::Task<void> AppDelegate::dictationStart(QPointer<AppDelegate> self)
{
    if (!self || !self->m_hotkeyGate->allow(QStringLiteral("Dictation")))
        co_return;
    const quint64 endsBefore = self->m_dictationEnds;
    if (self->m_services.cursor)
        self->m_services.cursor->hide();
    self->m_pindleCompanion->setVoiceState(CompanionVoiceState::Listening);
    if (QPointer<VoiceSession> session = self->m_voiceSession) {
        try {
            co_await session->startRecording();
        } catch (...) {
            // The session reports its own failures.
        }
    }
    if (!self || self->m_dictationEnds != endsBefore)
        co_return;
    self->m_smoothedAudioLevel = 0.0;
    delete self->m_waveformLevelTimer;
    auto *timer = new QTimer(self);
    timer->setInterval(kWaveformLevelIntervalMs);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, self, &AppDelegate::tickWaveformLevel);
    timer->start();
    self->m_waveformLevelTimer = timer;
}

QCoro::Task<void> AppDelegate::dictationEnd(QPointer<AppDelegate> self)
{
    if (!self)
        co_return;
    ++self->m_dictationEnds;
    delete self->m_waveformLevelTimer;
    self->m_smoothedAudioLevel = 0.0;
    self->m_pindleCompanion->setCurrentAudioPowerLevel(0.0);
    if (QPointer<VoiceSession> session = self->m_voiceSession) {
        try {
            co_await session->finishRecording();
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    self->m_pindleCompanion->setVoiceState(CompanionVoiceState::Idle);
    if (self->m_services.cursor)
        self->m_services.cursor->unhide();
}

void AppDelegate::dictationCancel(QPointer<AppDelegate> self)
{
    if (!self)
        return;
    // A start still waiting for the microphone stands down like after an end.
    ++self->m_dictationEnds;
    delete self->m_waveformLevelTimer;
    self->m_smoothedAudioLevel = 0.0;
    self->m_pindleCompanion->setCurrentAudioPowerLevel(0.0);
    if (self->m_voiceSession)
        self->m_voiceSession->abandonRecording();
    self->m_pindleCompanion->setVoiceState(CompanionVoiceState::Idle);
    if (self->m_services.cursor)
        self->m_services.cursor->unhide();
}

bool AppDelegate::commandRunning(CommandLatch::Road road) const
{
    // Option joining the AI command's Control hold makes it push-to-talk: that hold is cancelled
    // with nothing sent (the monitor reports the press after the cancel began), and the
    // dictation takes its place.
    const bool commandRuns = m_aiCommand && m_aiCommand->isRunning()
        && !(road == CommandLatch::Road::PushToTalk && m_aiCommand->sendsNothingYet());
    // A dictation being transcribed no longer holds the microphone: the next one may start, and
    // the voice session delivers them in turn.
    const bool dictating = m_voiceSession && m_voiceSession->state().kind == VoiceSession::State::Kind::Recording;
    return commandRuns || dictating;
}

void AppDelegate::latchPushToTalk()
{
    PushToTalkMonitor *monitor = m_voiceSession->pushToTalk();
    if (!monitor)
        return;
    const auto latched = [this](std::function<void()> action, bool start) {
        return [this, action = std::move(action), start] {
            using Road = CommandLatch::Road;
            if (start ? m_commandLatch.start(Road::PushToTalk, QStringLiteral("the push-to-talk dictation"))
                      : m_commandLatch.end(Road::PushToTalk))
                action();
        };
    };
    monitor->onPress = latched(std::move(monitor->onPress), true);
    monitor->onRelease = latched(std::move(monitor->onRelease), false);
    monitor->onShortcut = latched(std::move(monitor->onShortcut), false);
}

bool AppDelegate::aiCommandKeyAllowed()
{
    // Before onboarding the key does nothing, silently; the gate is not asked.
    return OnboardingWindowController::hasCompletedOnboarding() && m_hotkeyGate->allow(QStringLiteral("AI Command"));
}

QCoro::Task<void> AppDelegate::runAICommand(QPointer<AppDelegate> self, AICommandCall call)
{
    if (!self)
        co_return;
    QPointer<AICommandSession> session = self->m_aiCommand;
    if (!session)
        co_return;
    try {
        switch (call) {
        case AICommandCall::Begin: co_await session->begin(); break;
        case AICommandCall::End: co_await session->end(); break;
        case AICommandCall::TriggerSilent: co_await session->triggerSilent(); break;
        case AICommandCall::Cancel: co_await session->cancel(); break;
        }
    } catch (...) {
        // The session reports its own failures.
    }
}
