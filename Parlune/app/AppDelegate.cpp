#include "app/AppDelegate.h"

#include "agent/AppUsageLogStore.h"
#include "agent/MemoryStore.h"
#include "agent/MessageLogStore.h"
#include "agent/RuntimeMap.h"
#include "agent/TaskSupervisor.h"
#include "app/AppearanceController.h"
#include "app/ClaudeClient.h"
#include "app/MenuBarController.h"
#include "companion/CompanionManager.h"
#include "companion/OverlayWindowController.h"
#include "companion/OverlayWindowManager.h"
#include "dictation/VoiceSession.h"
#include "onboarding/OnboardingWindowController.h"
#include "pill-ui/NotchWindowController.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotificationCenter.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/DBusUserNotificationCenter.h"
#include "platform/linux/DefaultInputMicrophoneAccess.h"
#include "platform/linux/PocketSphinxEngine.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "screen/AICommandSession.h"
#include "screen/ScreenCapture.h"
#include "skills/SkillLoader.h"
#include "skills/TriggerRuntime.h"
#include "voice/ActivationKeyStore.h"
#include "voice/BindingStore.h"
#include "voice/CommandTapDetector.h"
#include "voice/FnTapDetector.h"
#include "voice/GlobalHotkey.h"
#include "voice/LocalWhisperClient.h"
#include "voice/MicPermissionGate.h"

#include "BuildConfig.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTimer>

#include <QCoro/QCoroTimer>

PARLUNE_LOGGING_CATEGORY(lcAppDelegate, "AppDelegate")
PARLUNE_LOGGING_CATEGORY(lcFonts, "Fonts")

namespace {
// Command+Shift+Space: the key code of Space and the Command and Shift modifier bits.
constexpr quint32 kHotkeyKeyCode = 49;
constexpr quint32 kHotkeyModifiers = 0x300;
} // namespace

AppDelegate::Services AppDelegate::linuxServices(QObject *owner)
{
    Services services;
    services.notifications = new DBusUserNotificationCenter(QDBusConnection::sessionBus(), owner);
    services.accessibility = new AtspiAccessibilityTrust(QDBusConnection::sessionBus(), owner);
    services.resourcesDir = QString::fromUtf8(BuildConfig::resourcesDir);
    // Process-wide platform services of the voice input, asked by the objects built later.
    MicPermissionGate::setAccess(std::make_shared<DefaultInputMicrophoneAccess>());
    SpeechEngine::setDefaultFactory([] { return std::make_unique<PocketSphinxEngine>(); });
    SpeechRecognizer::setSharedService(std::make_shared<PocketSphinxRecognizer::Service>());
    return services;
}

AppDelegate::AppDelegate(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_conversationStore(new ConversationStore(this))
    , m_hotkey(std::make_unique<GlobalHotkey>(GlobalHotkey::nextIdentifier()))
    , m_fnDetector(std::make_unique<FnTapDetector>())
    , m_aiCommandDetector(std::make_unique<FnTapDetector>())
    , m_commandTapDetector(std::make_unique<CommandTapDetector>(0.25))
    , m_notchKeyDetector(std::make_unique<FnTapDetector>())
    , m_onboarding(std::make_unique<OnboardingWindowController>())
    , m_pindleCompanion(std::make_unique<CompanionManager>())
    , m_pindleOverlayManager(std::make_unique<OverlayWindowManager>())
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    // 1–3. A regular application with a URL handler (BrenvollApp forwards parlune:// URLs to
    // handleGetURLEvent) and no napping: nothing to set up on this desktop.
    // 4–5.
    registerBundledFonts(m_services.resourcesDir);
    AppearanceController::shared().apply();

    // 6.
    m_overlay = new OverlayWindowController(this);
    m_overlay->pindleCompanion = m_pindleCompanion.get();
    m_overlay->pindleOverlayManager = m_pindleOverlayManager.get();

    // 7.
    m_pill = new PillWindowController(m_overlay, m_conversationStore, this);

    // 8–10.
    if (m_services.notifications) {
        connect(m_services.notifications, &UserNotificationCenter::responseReceived, this,
                [](const UserNotificationCenter::Response &) {});
        TaskSupervisor::registerNotificationCategories(*m_services.notifications);
    }
    TaskSupervisor &supervisor = TaskSupervisor::shared();
    supervisor.conversationStore = m_conversationStore;
    supervisor.pillIsVisible = [pill = QPointer(m_pill)] { return pill && pill->isVisible(); };
    supervisor.presentPill = [pill = QPointer(m_pill)] {
        if (pill)
            pill->show();
    };

    // 11–14.
    m_voiceSession = new VoiceSession(m_pill, m_pill->model(), m_overlay, this);
    m_menuBar = new MenuBarController(m_pill, this);
    NotchWindowController::shared().install(m_pill);
    refreshCommandTapForNotch();
    installNotchKeyDetector();

    // 15–16. Created now so that they load and start their schedules and observers.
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
    m_aiCommand = new AICommandSession(whisper, new ClaudeClient(this), new ScreenCapture(this), m_pindleCompanion.get(), this);

    // 19–21.
    m_hotkey->registerHotkey(kHotkeyKeyCode, kHotkeyModifiers, [self = QPointer(this)] {
        if (self)
            self->togglePill();
    });
    installFnDetector();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.observe(ActivationKeyStore::didChange, this, [this](const QVariantMap &) { installFnDetector(); });
    center.observe(BindingStore::didChange, this, [this](const QVariantMap &) {
        installFnDetector();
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

void AppDelegate::applicationWillTerminate()
{
    m_hotkey->unregisterHotkey();
    m_fnDetector->uninstall();
    m_aiCommandDetector->uninstall();
    m_notchKeyDetector->uninstall();
    m_commandTapDetector->uninstall();
}

void AppDelegate::handleGetURLEvent(const QUrl &url)
{
    Log::line(lcAppDelegate(), QStringLiteral("Brenvoll AppDelegate: URL event for scheme %1").arg(url.scheme()));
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

void AppDelegate::installFnDetector()
{
    m_fnDetector->uninstall();
    m_fnDetector->install();
    installAICommandDetector();
}

void AppDelegate::installAICommandDetector()
{
    m_aiCommandDetector->uninstall();
    m_aiCommandDetector->install();
}

void AppDelegate::installNotchKeyDetector()
{
    m_notchKeyDetector->uninstall();
    m_notchKeyDetector->install();
}

void AppDelegate::refreshCommandTapForNotch()
{
    m_commandTapDetector->uninstall();
}
