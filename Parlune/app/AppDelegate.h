#pragma once

#include "app/CommandLatch.h"
#include "platform/KeyGesture.h"
#include "platform/UserNotificationCenter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AccessibilityReader;
class AccessibilityTrust;
class AICommandSession;
class ClickSource;
class CommandTapDetector;
class CompanionCommandIndicator;
class CompanionManager;
class CursorVisibility;
class EventStore;
class KeyboardHold;
class ConversationStore;
class FnTapDetector;
class Clipboard;
class FrontmostApplication;
class GestureKeyEventSource;
class GlobalShortcutsPortal;
class GlobalHotkey;
class HotkeyGate;
class HotkeyGrabber;
class KeyEventSource;
class KeyGestureFeed;
class SwayBindingEvents;
class SystemAudioSource;
class TrayHost;
class LocalWhisperClient;
class MicrophoneAccess;
class MenuBarController;
class OnboardingWindowController;
class OverlayWindowController;
class OverlayWindowManager;
class CompositorPointer;
class PanelWindowSystem;
class PasteKeystroke;
class PillTypeAhead;
class PillWindowController;
class QTimer;
class ScreenGrabber;
class SecretStore;
class UrlOpener;
class UserNotificationCenter;
class VoiceSession;

// Builds and wires every long-lived object once the application has started, in one fixed
// order, and removes the global key watchers at exit.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // The platform services the delegate uses; the Linux ones unless a test hands in fakes.
    struct Services {
        UserNotificationCenter *notifications = nullptr;
        AccessibilityTrust *accessibility = nullptr;
        KeyEventSource *keys = nullptr;      // what the key detectors listen to
        // Where the desktop's key bindings press keys (`parlune --gesture`); usually `keys` itself.
        // Null: gestures are ignored.
        GestureKeyEventSource *gestureKeys = nullptr;
        // The desktop's shortcut service, which hands gestures over as `parlune --gesture` does (a
        // Wayland desktop whose portal offers it); null elsewhere.
        GlobalShortcutsPortal *desktopShortcuts = nullptr;
        // sway's report of each binding it ran, which its binding lines hand gestures over by; null
        // on other desktops.
        SwayBindingEvents *compositorBindings = nullptr;
        // Where the compositor's pointer is, where it tells (KWin); null elsewhere.
        CompositorPointer *compositorPointer = nullptr;
        HotkeyGrabber *hotkeys = nullptr;    // Command+Shift+Space
        CursorVisibility *cursor = nullptr;  // hidden while dictating
        FrontmostApplication *frontmost = nullptr; // where dictation pastes; installed as FrontmostApplication::shared()
        PasteKeystroke *pasteKeys = nullptr;              // the paste key dictation sends
        KeyboardHold *keyboardHold = nullptr;             // keys typed before the pill has the focus
        Clipboard *clipboard = nullptr; // installed as Clipboard::shared(); null: Qt's
        ScreenGrabber *screenGrabber = nullptr;           // screenshots of the AI command
        AccessibilityReader *accessibilityReader = nullptr; // the AI command's view of the focused field
        SecretStore *secrets = nullptr; // installed as SecretStore::shared()
        UrlOpener *urlOpener = nullptr; // installed as UrlOpener::shared()
        PanelWindowSystem *panels = nullptr; // the pill's window kind, activation and focus hand-back
        EventStore *events = nullptr;   // installed as EventStore::shared()
        ClickSource *clicks = nullptr;  // mouse presses anywhere: what a tutorial step waits for
        // Whoever shows tray icons, also one that comes after launch; null: the toolkit's own look.
        TrayHost *tray = nullptr;
        // What the computer plays, the interview's other side; empty: interviews run microphone-only.
        std::function<std::unique_ptr<SystemAudioSource>()> systemAudio;
        std::shared_ptr<MicrophoneAccess> microphone; // read by the onboarding and the permissions list
        QString resourcesDir;
    };
    static Services linuxServices(QObject *owner);

    explicit AppDelegate(Services services, QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // A parlune:// link handed to the application, as the text it was given (the scheme is
    // compared as written, so it is not parsed before it gets here).
    void handleGetURLEvent(const QString &urlText);
    // What the user did with a notification: a typed answer for a waiting agent task, "View in
    // Dashboard", or a click on the banner.
    void didReceiveNotificationResponse(const UserNotificationCenter::Response &response);
    // A key gesture of the desktop's bindings, handed over by `parlune --gesture`.
    void handleGesture(const GestureMessage &message);
    // A gesture the compositor reported as its binding ran (`senderToo`: the binding also started
    // a sender, whose copy counts once).
    void handleBindingGesture(const GestureMessage &message, bool senderToo);
    // Parlune launched again, or `parlune --show`: the first run's window while it is up, else the
    // dashboard, with the keys. The way back to Parlune on a desktop without a tray.
    void showOnRequest();

    // Registers the font files found anywhere below `resourcesDir`; returns how many.
    static int registerBundledFonts(const QString &resourcesDir);

    ConversationStore *conversationStore() const { return m_conversationStore; }
    VoiceSession *voiceSession() const { return m_voiceSession; }
    AICommandSession *aiCommand() const { return m_aiCommand; }
    MenuBarController *menuBar() const { return m_menuBar; }
    PillWindowController *pill() const { return m_pill; }
    OverlayWindowController *overlay() const { return m_overlay; }
    GlobalHotkey &hotkey() const { return *m_hotkey; }
    FnTapDetector &fnDetector() const { return *m_fnDetector; }
    FnTapDetector &aiCommandDetector() const { return *m_aiCommandDetector; }
    CommandTapDetector &commandTapDetector() const { return *m_commandTapDetector; }
    FnTapDetector &notchKeyDetector() const { return *m_notchKeyDetector; }
    OnboardingWindowController &onboarding() const { return *m_onboarding; }
    CompanionManager &pindleCompanion() const { return *m_pindleCompanion; }
    OverlayWindowManager &pindleOverlayManager() const { return *m_pindleOverlayManager; }
    double smoothedAudioLevel() const { return m_smoothedAudioLevel; }
    bool isWaveformLevelTimerRunning() const;
    // Decides which key gestures may run; its isSignedIn is where the account session plugs in.
    HotkeyGate &hotkeyGate() const { return *m_hotkeyGate; }

    // One step of the level poll: the meter's average power in dB (nothing when not recording)
    // moved into the smoothed level, rising fast and falling slowly.
    static double smoothAudioLevel(double smoothed, std::optional<double> averagePowerDb);

Q_SIGNALS:
    // The launch has run every step (the delayed ones are still pending).
    void launched();
    // The permission pre-warm of the last launch step has finished.
    void permissionsPrewarmed();

private:
    enum class AICommandCall { Begin, End, TriggerSilent, Cancel };

    // The application's appearance, with the widgets in the view kit's colours.
    void applyAppearance();
    void togglePill();
    // The pill's hot key, heard through X11 or a binding: both roads hearing one press toggle once.
    void pillHotkeyPressed(bool fromBinding);
    void showPillIfHidden();
    void toggleNotch();
    // Hands the dashboard's pages the delegate's store, pill, trust and onboarding.
    void wireDashboard();
    // Lets the keyring's own dialog come up only over the dashboard or the first run.
    void gateKeyringDialog();
    void tickWaveformLevel();
    static QCoro::Task<void> dictationStart(QPointer<AppDelegate> self);
    static QCoro::Task<void> dictationEnd(QPointer<AppDelegate> self);
    // The dictation hold became another gesture: the recording is dropped unheard.
    static void dictationCancel(QPointer<AppDelegate> self);
    static QCoro::Task<void> runAICommand(QPointer<AppDelegate> self, AICommandCall call);
    // The onboarding check and the sign-in gate of the AI-command key.
    bool aiCommandKeyAllowed();
    // Whether a command (the AI command, a dictation, the typing of either's text) runs, as a start
    // on `road` sees it.
    bool commandRunning(CommandLatch::Road road) const;
    // Push-to-talk, which the voice session runs itself, one command at a time with the others.
    void latchPushToTalk();
    void buildAICommandSession(LocalWhisperClient *whisper);
    void installFnDetector();
    void installAICommandDetector();
    void installNotchKeyDetector();
    void installNotchKeyDetectorOnly();
    // Takes the fn stand-in key from every other program while a detector watches it.
    void refreshFnKeyTake();
    void refreshCommandTapForNotch();
    QCoro::Task<void> prewarmPermissions();
    void installPermissionSources();
    void reportSaveFailures();
    // Gestures from the desktop's shortcut service, and a word when the desktop withholds the paste key.
    void wireDesktopKeys();
    // On a desktop with no tray icons, says once that Parlune runs and which keys reach it, after
    // waiting a while for a tray that comes up with the session.
    void tellWhenNoTray();
    bool hasTray() const;

    Services m_services;
    ConversationStore *m_conversationStore;
    VoiceSession *m_voiceSession = nullptr;
    AICommandSession *m_aiCommand = nullptr;
    MenuBarController *m_menuBar = nullptr;
    PillWindowController *m_pill = nullptr;
    OverlayWindowController *m_overlay = nullptr;
    std::unique_ptr<GlobalHotkey> m_hotkey;
    std::unique_ptr<FnTapDetector> m_fnDetector;
    std::unique_ptr<FnTapDetector> m_aiCommandDetector;
    std::unique_ptr<CommandTapDetector> m_commandTapDetector;
    std::unique_ptr<FnTapDetector> m_notchKeyDetector;
    std::unique_ptr<OnboardingWindowController> m_onboarding;
    std::unique_ptr<CompanionManager> m_pindleCompanion;
    std::unique_ptr<CompanionCommandIndicator> m_aiCommandIndicator; // the AI command's view of the companion
    std::unique_ptr<OverlayWindowManager> m_pindleOverlayManager;
    std::unique_ptr<HotkeyGate> m_hotkeyGate;
    std::unique_ptr<KeyGestureFeed> m_gestureFeed;
    CommandLatch m_commandLatch;
    QElapsedTimer m_lastPillKey;
    bool m_lastPillKeyFromBinding = false;
    PillTypeAhead *m_pillTypeAhead = nullptr;
    // Counts dictation ends, so that a start still awaiting the recorder when its end has
    // already run does not leave the level poll running.
    quint64 m_dictationEnds = 0;
    // What the gate said at the start of the AI-command key's hold under way.
    bool m_aiCommandHoldAllowed = false;
    std::optional<int> m_fnKeyTake; // the grab of the fn stand-in key, while taken
    QPointer<QTimer> m_waveformLevelTimer;
    double m_smoothedAudioLevel = 0.0;
};
