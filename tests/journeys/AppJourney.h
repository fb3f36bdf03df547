#pragma once

#include "support/FakeProxy.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>

class PrivateRootDesktop;
class PrivateWaylandDesktop;
class PrivateXServer;
class StatusNotifierHost;
class WlrVirtualPointer;

// The real `parlune` binary on a desktop of its own, driven only with what a user has.
//
// Every journey gets a fresh home, a runtime folder, an X server with openbox, a session bus
// (with an unlocked keyring of its own, or with none), and a fake proxy on loopback that the app
// reaches through BRENVOLL_WORKER_URL. Only the sound server is shared: journeys that speak into
// the microphone hold the "audio" lock.
//
// State the app would have written itself (signed in, onboarding done) is written before launch
// the way the app writes it: preferences through the app's own defaults store, tokens into the
// keyring (or into the app's private token file when the desktop has no keyring).
class AppJourney
{
public:
    enum class Secrets {
        Keyring, // an unlocked Secret Service on the journey's bus
        // No keyring running: the bus starts one on demand, and it never answers a store (it
        // wants to create a login keyring behind a prompt nobody sees), as on many minimal desktops.
        NoKeyring,
    };
    enum class Desktop {
        X11,  // Xvfb with openbox
        Sway, // a Wayland session: headless sway with Xwayland; the paste target is a native Wayland program
        KWin, // a Wayland session: headless KWin with Xwayland and KDE's portal; the paste target is a native Wayland program
        // Today's desktops, for real, from the desktop root (support/PrivateRootDesktop.h): the app
        // runs as the desktop's user, the keys go through the compositor's own input, the
        // desktop's dialogs are answered through the accessibility bus.
        Gnome,  // GNOME 48: gnome-shell headless, its portals; the native editor is gnome-text-editor
        Plasma, // KDE Plasma 6: KWin 6 with Xwayland, KDE's portal, plasmashell; the native editor is KWrite
    };
    struct Options {
        Secrets secrets = Secrets::Keyring;
        QSize screen{1280, 800};
        Desktop desktop = Desktop::X11;
        QStringList swayConfig; // lines of the sway configuration: the user's bindings
        bool swayDebugLog = false; // sway's log (desktopLog("sway")) tells every command and rule it had
        QMap<QString, QString> environment; // set for every program of the desktop (the session's variables)
        // The session bus can start the accessibility bus launcher, as on a desktop with AT-SPI;
        // without it the bus has no org.a11y.Bus, as on a minimal desktop.
        bool accessibilityBus = true;
        // On KWin, GNOME and Plasma: the systemd scope the app runs in, as a desktop's launcher names it
        // ("app-<id>-<random>.scope"), which is where the portal reads a program's identity.
        QString scope;
        // The native paste target tells the accessibility bus about itself, as it does while a
        // screen reader runs: where the compositor lists its windows to no one, that is how
        // Parlune learns it is in front.
        bool targetOnAccessibilityBus = false;
    };

    // The Wayland desktops as their user has them: sway with the README's binding lines; KWin,
    // GNOME and Plasma with Parlune started from the desktop's menu, so its portal knows the app by
    // its id (clear `scope` for a start from a terminal).
    static Options onSway();
    static Options onKWin();
    static Options on(Desktop desktop);
    // The desktop's name in a parameterised journey's name: "Sway", "KWin", "X11".
    static std::string desktopName(const testing::TestParamInfo<Desktop> &info);

    AppJourney();
    explicit AppJourney(Options options);
    ~AppJourney();
    AppJourney(const AppJourney &) = delete;
    AppJourney &operator=(const AppJourney &) = delete;

    // Whether the desktop runs from the desktop root (GNOME, Plasma).
    bool onRootDesktop() const { return m_options.desktop == Desktop::Gnome || m_options.desktop == Desktop::Plasma; }

    // Empty when the desktop is ready; otherwise why the journey cannot run here.
    QString unavailableReason() const { return m_unavailable; }

    FakeProxy proxy; // the proxy contract is installed
    QString home() const;
    QString configDir() const; // $XDG_CONFIG_HOME/Parlune
    QString dataPath(const QString &relative) const; // under $XDG_DATA_HOME

    // --- state written before launch --------------------------------------------------------
    void completeOnboarding();
    // Signed in as `email` with the two tokens.
    void signIn(const QString &email, const QString &accessToken, const QString &refreshToken);
    // Past the first run and signed in as user@example.com with the fake proxy's tokens: where
    // most journeys start.
    void completeOnboardingSignedIn();
    void setDefault(const QString &key, const QVariant &value);
    // The preferences as stored (read again from the file).
    nlohmann::json defaults() const;
    // A stored JSON file of the app (under $XDG_DATA_HOME); nothing when missing or unreadable.
    std::optional<nlohmann::json> storedJson(const QString &relative) const;
    // The stored JSON files (data and config) that do not read back, and any store the app set
    // aside as corrupt; empty when every one is whole.
    QStringList unreadableStores() const;
    // Whether a chat request to the proxy carried `text`.
    bool chatAsked(const QByteArray &text) const;
    // What the chat requests carried, one line each, long encoded runs (pictures) cut out: for a
    // failure's message when the question asked was not the one typed.
    QString chatRequests() const;
    // The tokens as the app keeps them: the keyring's, else the private file's.
    std::optional<QString> storedToken(const QString &key) const;

    // A tray on the desktop (a StatusNotifier host), before launch or after it.
    bool startTray();
    // Opens the tray icon's menu and picks its item labelled `label`, as a click would.
    bool pickTrayMenuItem(const QString &label);
    // On Plasma started with PLASMA_PANEL_LATER set, starts its panel (plasmashell, whose system
    // tray hosts StatusNotifier items) now.
    bool startPlasmaPanel();
    // The items the desktop's StatusNotifier watcher lists (asked as the desktop's user).
    QString trayItems();

    // --- the app ----------------------------------------------------------------------------
    // Starts the binary and waits for "Brenvoll AppDelegate: launched".
    bool launch(const QStringList &arguments = {});
    QProcess &app() { return *m_app; }
    // Everything the app printed so far.
    QByteArray log();
    bool waitForLog(const QByteArray &line, int timeoutMs = 20000);
    // How many lines holding `text` the app wrote from byte `from` of its log on, with those the
    // log only counted ("<line> … and 1,204 more in the last 10 s") when a line repeats fast.
    qint64 logCount(const QByteArray &text, qsizetype from = 0);
    // Starts the binary a second time with `arguments` as its user would (`--show` from a menu or
    // a terminal), for the running app to take; its exit code, or -1.
    int launchAgain(const QStringList &arguments);
    // SIGTERM, as the session ends it; the exit code, or -1 when it did not end within `timeoutMs`
    // (it is then killed) or crashed.
    int terminate(int timeoutMs = 20000);
    // Waits for the app to leave by itself (after Quit); its exit code, or -1.
    int waitForExit(int timeoutMs = 20000);
    // Whether the app is still running, or how it ended ("ended with code N", "ended by a signal"),
    // for a failure's message.
    QString appState() const;

    // --- the desktop ------------------------------------------------------------------------
    QString display() const;
    // The journey's session bus.
    QString busAddress() const { return m_busAddress; }
    // The X server, the session bus and the keyring end at the same moment, as when a session
    // is torn down.
    void loseDesktop();
    // The environment of a program on this desktop (display, bus, home, proxy).
    QProcessEnvironment environment() const;
    // Runs a program on this desktop to its end; its exit code, or -1.
    int run(const QString &program, const QStringList &arguments, QString *output = nullptr, int timeoutMs = 20000);
    bool xdotool(const QStringList &arguments) { return run(QStringLiteral("xdotool"), arguments) == 0; }
    // Keys as a keyboard sends them to the Wayland compositor (its bindings and the focused program).
    // Each run is a new keyboard, which the compositor announces to the focused program first; a
    // program still taking that in drops the keys that come at once, so they wait a moment.
    bool wtype(const QStringList &arguments)
    {
        return run(QStringLiteral("wtype"), QStringList{QStringLiteral("-s"), QStringLiteral("500")} + arguments) == 0;
    }
    // How many descriptors (files, sockets, pipes) the Wayland compositor holds open; -1 on X11 or
    // when they cannot be counted.
    int compositorDescriptors() const;
    // Runs a command of sway (as `swaymsg` does, e.g. "reload"); whether it succeeded. False on
    // other desktops.
    bool swayCommand(const QStringList &arguments);
    // Holds one key (a keysym name) down on the Wayland compositor until releaseKey(); on KWin also
    // keys held together ("Super_L+Shift_L+space"), let go in reverse.
    bool pressKey(const QString &key);
    bool releaseKey();
    // Keys pressed together and released ("Super_L+Shift_L+space"), and plain text typed, on the
    // Wayland desktop as a keyboard would.
    bool chord(const QString &keys);
    bool typeOnDesktop(const QString &text);
    bool key(const QString &keys) { return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}); }
    // Holds `keys` (xdotool names, e.g. "Control_L") for `ms`, then releases them in reverse.
    bool hold(const QStringList &keys, int ms);
    bool type(const QString &text);
    bool click(QPoint at, int button = 1);
    bool moveMouse(QPoint to);

    // Visible windows whose title matches the regular expression; their ids.
    QList<quint64> windows(const QString &nameRegex) const;
    // Visible windows whose class (either part of WM_CLASS) matches the regular expression.
    QList<quint64> windowsOfClass(const QString &classRegex) const;
    // The class of the window with the keys: its WM_CLASS instance on X11, its application id (or
    // an X window's class) on sway; empty when none has them.
    QString focusedWindowClass();
    bool waitForWindow(const QString &nameRegex, int timeoutMs = 20000);
    bool waitForNoWindow(const QString &nameRegex, int timeoutMs = 20000);
    QRect geometry(quint64 window) const;
    std::optional<quint64> activeWindow() const;
    // The pill, shown for the first time in this home, ready for the user's first words: it has the
    // keys, and its quick guide, which opens by itself a moment after that first show and covers
    // the chat until the first key, is up.
    testing::AssertionResult waitForFirstPill(int timeoutMs = 30000);
    // The mapped override-redirect windows (menus, popups, tooltips) of the paste target, the other
    // program of the journey; Parlune's own floating windows are not counted.
    int targetPopupCount() const;

    // What the desktop shows (a null image when it cannot be taken).
    QImage screenshot();
    // On GNOME, what the compositor itself shows: a window Xwayland has mapped and drawn may still
    // be missing from it (a null image elsewhere, or when it cannot be taken).
    QImage shownByGnome();
    // The text a reader finds in it (or in `region` of it).
    QString textShownByGnome(QRect region = {});
    // The text a reader finds on the screen (or in `region` of it), lines joined with line feeds.
    QString screenText(QRect region = {});
    bool waitForScreenText(const QString &text, int timeoutMs = 20000, QRect region = {});
    // The lines a reader finds on the screen, each with where it stands in screen pixels.
    struct ScreenLine {
        QString text;
        QRect box;
    };
    QList<ScreenLine> screenLines();
    // The centre of the first line on the screen that contains `text`, in screen pixels.
    std::optional<QPoint> findOnScreen(const QString &text);
    // Clicks the first line on the screen that contains `text`, once it shows.
    bool clickText(const QString &text, int timeoutMs = 20000);
    // Clicks the dashboard home's account chip, found by the address it shows.
    bool clickAccountChip(int timeoutMs = 20000);
    // On the first run's last step: scrolls the sign-in card into view with the wheel and clicks
    // its e-mail field, which lies under "Continue with Google" (a reader cannot read the field's
    // pale placeholder).
    bool clickSignInEmailField();

    // The clipboard as another program reads it (a native Wayland one on a Wayland desktop).
    QString clipboard() const;
    bool setClipboard(const QString &text);

    // --- the desktop's keyring ---------------------------------------------------------------
    // Another program stores its first secret in the keyring (`secret-tool store`). On a desktop
    // without a default keyring (Secrets::NoKeyring) the keyring asks for a new keyring's password
    // first, in gcr's dialog ("gcr-prompter"), and the program waits for that answer. Whether the
    // program started; it runs until it is answered or the journey ends.
    bool storeAnotherProgramsSecret();
    // Whether that program has stored its secret and left.
    bool anotherProgramStoredItsSecret() const;

    // --- another program's text field -------------------------------------------------------
    // Starts the one-field paste target (with `arguments`, e.g. its --background) and makes it
    // the active window.
    bool startTarget(const QStringList &arguments = {});
    // On a Wayland desktop, the same target as an X program on Xwayland, made the active window.
    bool startXwaylandTarget(const QStringList &arguments = {});
    QString targetText();
    // How many times Return was typed into the target (in a terminal, each would run its line).
    int targetReturns();
    bool activateTarget();
    // Whether the target is the active window (without making it so).
    bool targetIsActive();
    bool waitForTargetText(const std::function<bool(const QString &)> &accept, int timeoutMs);

    // --- the desktop's own programs (GNOME, Plasma) -------------------------------------------
    // Starts the desktop's text editor (gnome-text-editor, KWrite) with an empty document, and
    // waits until it is in front with its document on the accessibility bus.
    bool startNativeEditor();
    // Starts a program of the desktop's user that takes the portal backend's bus name `name` and
    // answers every call on every path "done" (desktop-root/backend-name.py); true once it owns it.
    bool takeBackendName(const QString &name);
    // How many key calls that program was sent.
    int keysToBackendName() const;
    // What the editor's document holds, read through the accessibility bus; nothing when unread.
    std::optional<QString> nativeEditorText();
    // The desktop's accessibility switched on, as a screen reader's switch does: Qt programs join
    // the accessibility bus, and Parlune reads the window in front. Whether the desktop took it.
    bool turnOnAccessibility();
    // Answers a dialog of the desktop as a user would click it, through the accessibility bus: in
    // the application whose name holds `application`, each (role, name) pair of `steps` (e.g.
    // "check box", "Allow Remote Interaction", "button", "Share") gets its action, in turn. Whether
    // each was found within `timeoutMs`.
    bool answerDesktopDialog(const QString &application, const QStringList &steps, int timeoutMs = 15000);
    // Answers a dialog of GNOME's shell, whose buttons take no action from the accessibility bus,
    // as a user does with the keyboard: once it shows, Tab until `button` has the focus, then
    // Space. Whether the button was pressed and the dialog went away within `timeoutMs`.
    bool answerShellDialog(const QString &button, int timeoutMs = 30000);
    // One of the desktop's consents as Parlune's permission step asks for it: the row's line (its
    // letters and digits, lower case, as the screen reader finds them), the dialog the desktop
    // shows for it (none where it asks nothing), the answer a user gives there, and what Parlune
    // logs once it has the yes.
    struct Consent {
        QString line;
        QString dialog; // the program showing it; "gnome-shell": answered with the keyboard
        QStringList answer; // (role, name) pairs
        QByteArray granted;
        bool shellMayAsk = false; // the shell's system dialog may stand in for `dialog`
    };
    // The consents the desktop (GNOME, Plasma) asks for, in the order of the permission step.
    static QList<Consent> consents(Desktop desktop);
    // The consent to Parlune's keys: GNOME asks in its portal's dialog, KDE binds them asking nothing.
    static Consent keysConsent(Desktop desktop);
    // The desktop's dialog for `consent` answered as its user would, once it shows; whether it
    // was (true where the desktop shows none).
    bool answerConsent(const Consent &consent, int timeoutMs = 60000);
    // The pill's key as the desktop bound it, told in Parlune's log (GNOME describes it as "Press
    // <Alt><Super>space", KDE as "Meta+Shift+Space"), as the keys a user presses together
    // ("Alt_L+Super_L+space"); empty when none was bound.
    QString boundPillKeys();
    // The absolute place and size of an X window of the desktop (xdotool counts a reparented
    // window's frame offset twice).
    QRect absoluteGeometry(quint64 window);
    // The keys the desktop's portal backend was told to press and never told to release (evdev
    // codes or keysyms, as sent), in the order they went down.
    QStringList keysLeftDown() const;
    // The key of the desktop session's log held down longest between its press and its release,
    // as the bus passed them on to the portal's backend, and for how long (ms).
    std::pair<QString, int> longestPortalKeyHold() const;
    // How many key events the desktop's portal backend was told of so far.
    int portalKeyEvents() const;
    // A log of the desktop session ("gnome-shell", "xdp", "xdp-gnome", "kwin", "sway", ...).
    QString desktopLog(const QString &program) const;

    // --- the microphone ---------------------------------------------------------------------
    // Speaks `text` with espeak-ng into the shared null sink, which the microphone hears.
    bool speak(const QString &text, int wordsPerMinute = 130);

    // --- the proxy --------------------------------------------------------------------------
    bool waitForRequest(const QString &path, int timeoutMs = 20000, int count = 1);

private:
    QList<quint64> searchWindows(const QString &field, const QString &regex) const;
    void startBus();
    QString busConfig();
    // Makes the scope's cgroups; their cgroup.procs files, separated by spaces.
    QString enterScope(uint uid);
    // Sends one command to the desktop's keyboard program (KWin, GNOME, Plasma); whether it was done.
    bool kwinKeys(const QString &command);
    bool keysThroughCompositor() const { return m_options.desktop == Desktop::KWin || onRootDesktop(); }
    PrivateRootDesktop *rootDesktop() const;
    void readTarget();
    // Starts the paste target on Qt's `platform` (the session's own when empty).
    bool startTargetOn(const QString &platform, const QStringList &arguments);

    Options m_options;
    QString m_unavailable;
    bool m_entryInstalled = false;
    QTemporaryDir m_root;
    std::unique_ptr<PrivateXServer> m_x;
    std::unique_ptr<PrivateWaylandDesktop> m_wayland;
    std::unique_ptr<QProcess> m_kwinKeys;
    std::unique_ptr<WlrVirtualPointer> m_swayPointer;
    QString m_heldFakeKey;
    QStringList m_scopeDirs;
    std::list<std::unique_ptr<QProcess>> m_bindingCommands;
    std::unique_ptr<QProcess> m_heldKey;
    QString m_busAddress;
    qint64 m_busPid = 0;
    qint64 m_keyringPid = 0;
    std::unique_ptr<StatusNotifierHost> m_tray;
    std::unique_ptr<QProcess> m_app;
    QByteArray m_log;
    std::unique_ptr<QProcess> m_target;
    std::unique_ptr<QProcess> m_editor;
    std::unique_ptr<QProcess> m_panel;
    std::unique_ptr<QProcess> m_backendName;
    std::unique_ptr<QProcess> m_secretStorer;
    QByteArray m_targetBuffer;
    QString m_targetText;
    bool m_targetReady = false;
    int m_targetReturns = 0;
    bool m_targetActive = false; // the target has the keys, as it tells
};
