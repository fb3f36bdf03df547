/*
 * Runs the real app as a child process on a private desktop, with its own home, session bus and
 * fake proxy, and drives it the way a user does. The constructor builds the desktop and notes a
 * reason instead of failing when something is absent; a test reads that reason, prepares the
 * stored state, launches the app and then sends keys and clicks. Results are read from outside:
 * the app's log, its files, the screen through a text recogniser, the proxy's requests and a
 * second program that reports its own text. Child programs share the variables environment()
 * assembles at the moment they start, so the desktop and the bus have to be up first. Waiting goes
 * through EventLoop::runUntil with a time limit, and the destructor ends the processes before the
 * desktop under them.
 */
#include "journeys/AppJourney.h"

#include "platform/wayland/KWinScreenShot.h"
#include "platform/wayland/ScreenCopy.h"
#include "support/EnvironmentGuard.h"

#include "journeys/StatusNotifierHost.h"
#include "platform/KeyGesture.h"
#include "platform/UserDefaults.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "support/EventLoop.h"
#include "support/PrivateKWin.h"
#include "support/PrivateRootDesktop.h"
#include "support/PrivateSway.h"
#include "support/PrivateXServer.h"
#include "support/SpeechClip.h"
#include "support/WlrVirtualPointer.h"

#include <QDBusConnection>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <iostream>
#include <utility>

#include <unistd.h>

namespace {
// These names serve twice: as the account attribute in the keyring and as the keys of
// auth-tokens.json. signIn writes under them and storedToken looks up the key it is given, so both
// places have to use the same spelling.
const QString accessTokenKey = QStringLiteral("Parlune.auth.accessToken.v1");
const QString refreshTokenKey = QStringLiteral("Parlune.auth.refreshToken.v1");
const QString secretService = QStringLiteral("com.tovrine.brenvoll");

// Ends a process we started, politely and then not.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // Three seconds for an orderly end, then SIGKILL. The last wait collects the killed process,
    // and returns at once when the first wait already saw it end, so a stop takes about four
    // seconds at worst.
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(1000);
}

// Whether the D-Bus service file starts the bus name `name`.
bool namesService(const QString &serviceFile, const QString &name)
{
    QFile file(serviceFile);
    // A file that cannot be read counts as not naming the service, so busConfig still links it.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The whole trimmed line is compared, so a longer name that merely begins with the wanted
        // one does not match.
        if (line.trimmed() == QByteArray("Name=") + name.toUtf8())
            return true;
    }
    return false;
}
} // namespace

// The bindings go into sway's own configuration; what they run comes back through the onParlune
// hook that the constructor sets.
AppJourney::Options AppJourney::onSway()
{
    Options options;
    options.desktop = Desktop::Sway;
    options.swayConfig = swayBindingLines();
    return options;
}

// The %1 in the scope's name takes the test process's id, so test processes that run side by side
// use scopes of different names.
AppJourney::Options AppJourney::onKWin()
{
    Options options;
    options.desktop = Desktop::KWin;
    // Where a desktop's launcher starts a program of its menu.
    options.scope = QStringLiteral("app-com.tovrine.parlune-%1.scope").arg(::getpid());
    return options;
}

AppJourney::Options AppJourney::on(Desktop desktop)
{
    Options options;
    // Sway and KWin return here with their complete options. The other cases break out, so that
    // the choice of where tokens are kept below the switch still applies to them; X11 leaves with
    // the defaults.
    switch (desktop) {
    case Desktop::Sway:
        return onSway();
    case Desktop::KWin:
        return onKWin();
    case Desktop::Gnome:
        options.desktop = desktop;
        // GNOME's launcher names the scope of a program it starts from its menu this way.
        options.scope = QStringLiteral("app-gnome-com.tovrine.parlune-%1.scope").arg(::getpid());
        break;
    case Desktop::Plasma:
        options.desktop = desktop;
        options.scope = QStringLiteral("app-com.tovrine.parlune-%1.scope").arg(::getpid());
        break;
    case Desktop::X11:
        break;
    }
    // The desktops' roots hold no keyring: the app keeps its tokens in its private file.
    if (desktop == Desktop::Gnome || desktop == Desktop::Plasma)
        options.secrets = Secrets::NoKeyring;
    return options;
}

// Names the parameter in the test's title, where gtest accepts letters, digits and underscores.
// X11 breaks out to the return at the end, so every path returns a name.
std::string AppJourney::desktopName(const testing::TestParamInfo<Desktop> &info)
{
    switch (info.param) {
    case Desktop::Sway:
        return "Sway";
    case Desktop::KWin:
        return "KWin";
    case Desktop::Gnome:
        return "Gnome";
    case Desktop::Plasma:
        return "Plasma";
    case Desktop::X11:
        break;
    }
    return "X11";
}

AppJourney::AppJourney()
    : AppJourney(Options{})
{
}

// Leaves by an early return at the first obstacle, with the reason in m_unavailable and the later
// members still unset. That is why a test asks unavailableReason() before it does anything else,
// and skips when it gets an answer.
AppJourney::AppJourney(Options options)
    : m_options(options)
    , m_root(QDir::tempPath() + QStringLiteral("/parlune-journey-XXXXXX"))
{
    // The list fits the way keys and the clipboard travel on each desktop: wtype types on sway,
    // xclip serves plain X11, wl-copy and wl-paste the Wayland desktops. A root desktop brings its
    // own bus, so dbus-daemon is not asked for there. The search stops at the first missing tool,
    // which is the one the reason names.
    const QStringList tools = onRootDesktop() ? QStringList{QStringLiteral("xdotool"), QStringLiteral("wl-paste"), QStringLiteral("wl-copy")}
        : m_options.desktop == Desktop::Sway
        ? QStringList{QStringLiteral("xdotool"), QStringLiteral("wtype"), QStringLiteral("wl-paste"), QStringLiteral("wl-copy"), QStringLiteral("dbus-daemon")}
        : m_options.desktop == Desktop::KWin
        ? QStringList{QStringLiteral("xdotool"), QStringLiteral("wl-paste"), QStringLiteral("wl-copy"), QStringLiteral("dbus-daemon")}
        : QStringList{QStringLiteral("xdotool"), QStringLiteral("xclip"), QStringLiteral("xwininfo"), QStringLiteral("dbus-daemon"), QStringLiteral("openbox"),
                      QStringLiteral("Xvfb")};
    for (const QString &tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            m_unavailable = QStringLiteral("missing ") + tool;
            return;
        }
    }
    if (qEnvironmentVariableIsEmpty("PARLUNE_BINARY")) {
        m_unavailable = QStringLiteral("PARLUNE_BINARY is not set");
        return;
    }
    for (const QString &dir : {QStringLiteral("home/.local/share"), QStringLiteral("home/.config"), QStringLiteral("home/.cache")})
        QDir(m_root.path()).mkpath(dir);
    QDir(m_root.path()).mkdir(QStringLiteral("run"));
    // This folder becomes XDG_RUNTIME_DIR, which has to belong to its user alone; programs may
    // refuse one that others can enter.
    QFile::setPermissions(m_root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // QTemporaryDir makes its folder for the owner alone. The added execute bits let the desktop's
    // user pass through it to the home inside, without being able to list it.
    if (onRootDesktop()) {
        // The app runs as the desktop's user, on the desktop's own bus, in a home of the journey's.
        QFile::setPermissions(m_root.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                                 | QFileDevice::ExeOther);
        auto desktop = std::make_unique<PrivateRootDesktop>(m_options.desktop == Desktop::Gnome ? PrivateRootDesktop::Kind::Gnome
                                                                                                  : PrivateRootDesktop::Kind::Plasma,
                                                            qEnvironmentVariable("PARLUNE_KWIN_KEYS"));
        // Taken before the move below, which leaves the local pointer empty. With the address set,
        // the later check starts no second bus.
        m_busAddress = desktop->busAddress();
        m_wayland = std::move(desktop);
    } else if (m_options.desktop == Desktop::KWin) {
        // KWin and its portal live on the session bus the app uses.
        startBus();
        // startBus returns nothing and reports a failure through m_unavailable, so it is read
        // before KWin is handed an address that may be empty.
        if (!m_unavailable.isEmpty())
            return;
        m_wayland = std::make_unique<PrivateKWin>(m_busAddress);
    } else if (m_options.desktop == Desktop::Sway) {
        m_wayland = std::make_unique<PrivateSway>(m_options.swayConfig, m_options.swayDebugLog);
    } else {
        m_x = std::make_unique<PrivateXServer>(m_options.screen);
        if (!m_x->isRunning()) {
            m_unavailable = m_x->error();
            return;
        }
    }
    if (m_wayland) {
        // A compositor that runs but reports an error is refused as well, since the app would meet
        // a desktop that came up in part.
        if (!m_wayland->isRunning() || !m_wayland->error().isEmpty()) {
            m_unavailable = m_wayland->error();
            return;
        }
        // What the user's bindings run, run on this desktop as the user's own `parlune` would.
        m_wayland->onParlune = [this](const QStringList &arguments) {
            // One process for each binding that fires, kept in m_bindingCommands: the destructor
            // of a QProcess kills its program, so a local one would end the command as soon as
            // this function returned.
            auto command = std::make_unique<QProcess>();
            command->setProcessEnvironment(environment());
            command->setStandardInputFile(QProcess::nullDevice());
            // The command's output goes straight to the test's own, not into log(), which holds
            // the output of the launched app alone.
            command->setProcessChannelMode(QProcess::ForwardedChannels);
            command->start(qEnvironmentVariable("PARLUNE_BINARY"), arguments);
            m_bindingCommands.push_back(std::move(command));
        };
    }
    // Sway and X11 get their bus here, after the display exists. Services the bus starts on demand
    // inherit its variables, so a bus started earlier would hand them no display to connect to.
    if (m_busAddress.isEmpty())
        startBus();
    proxy.installContract();
}

// Ends things from the outside in: the app first, then the helper programs, then the tray, the
// keyring and the bus, and last the desktop they were connected to. Taking the desktop away first
// would leave its clients running into lost connections while they are being stopped.
AppJourney::~AppJourney()
{
    if (m_app && m_app->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_app->processId()), SIGKILL);
        // Reaps the killed app. Until it is gone it still occupies its scope, and the folder of an
        // occupied cgroup cannot be removed at the end.
        m_app->waitForFinished(3000);
    }
    if (m_target)
        stop(*m_target);
    if (m_editor)
        stop(*m_editor);
    if (m_backendName)
        stop(*m_backendName);
    if (m_secretStorer)
        stop(*m_secretStorer);
    if (m_heldKey)
        stop(*m_heldKey);
    for (auto &command : m_bindingCommands)
        stop(*command);
    m_tray.reset();
    // The keyring and the bus forked into the background, so there is no QProcess for them, only a
    // number. The test for a positive one matters: kill with 0 signals the test's own process
    // group, and with -1 nearly everything the user runs.
    if (m_keyringPid > 0)
        ::kill(static_cast<pid_t>(m_keyringPid), SIGTERM);
    if (m_busPid > 0)
        ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
    if (m_kwinKeys)
        stop(*m_kwinKeys);
    m_swayPointer.reset();
    m_x.reset();
    m_wayland.reset();
    // A cgroup's folder goes with a plain rmdir, though it seems to hold files, as long as no
    // process is left in it.
    for (const QString &dir : std::as_const(m_scopeDirs))
        QDir().rmdir(dir);
}

void AppJourney::startBus()
{
    // A session bus of the journey's own: with the standard service folders, so a Secret Service
    // is started on demand when the desktop has no keyring running.
    QProcess bus;
    QProcessEnvironment env = environment();
    // environment() starts from the variables of whoever runs the tests and adds the journey's
    // address only once there is one. Without this line the new daemon, and the services it
    // starts, would inherit the address of the tester's own session.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    bus.setProcessEnvironment(env);
    // The test services' configuration keeps an installed desktop portal off the bus.
    const QString config = busConfig();
    // With --fork the started process leaves as soon as the daemon is ready, so waiting for its
    // end is waiting for the bus. Both --print options write to descriptor 1, the standard output
    // that is read below.
    bus.start(QStringLiteral("dbus-daemon"), {config.isEmpty() ? QStringLiteral("--session") : QStringLiteral("--config-file=") + config,
                                              QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                                              QStringLiteral("--print-pid=1"), QStringLiteral("--nopidfile")});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0) {
        m_unavailable = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(bus.readAllStandardError());
        return;
    }
    // The daemon prints its address on the first line and its process id on the second; fewer than
    // two lines means that one of them is not known.
    const QStringList lines = QString::fromLocal8Bit(bus.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        m_unavailable = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    m_busAddress = lines.at(0).trimmed();
    m_busPid = lines.at(1).trimmed().toLongLong();

    // Only a journey that asks for a keyring goes on. For the others the bus alone is enough, and
    // they do not need gnome-keyring-daemon installed.
    if (m_options.secrets != Secrets::Keyring)
        return;
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
        m_unavailable = QStringLiteral("missing gnome-keyring-daemon");
        return;
    }
    QProcess keyring;
    keyring.setProcessEnvironment(environment());
    keyring.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    // With --unlock the daemon reads the password from its input up to the end, so the channel is
    // closed right after writing; left open, the daemon would go on waiting for more.
    keyring.write("journey-keyring");
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(10000)) {
        m_unavailable = QStringLiteral("gnome-keyring-daemon did not start");
        return;
    }
    const QString printed = QString::fromLocal8Bit(keyring.readAllStandardOutput());
    // The daemon tells its id as a shell assignment among other lines. If none is printed
    // m_keyringPid keeps its value, and nothing is signalled on its account.
    if (const auto match = QRegularExpression(QStringLiteral("GNOME_KEYRING_PID=(\\d+)")).match(printed); match.hasMatch())
        m_keyringPid = match.captured(1).toLongLong();
    // The daemon owns its bus name a moment after it forks.
    const bool owned = EventLoop::runUntil(
        [&] {
            // NameHasOwner asks the bus itself whether the name is taken. A call to the secrets
            // service would make the bus start one of its own accord and so hide that this daemon
            // never came up.
            QString out;
            run(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                 QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")},
                &out, 5000);
            return out.contains(QLatin1String("boolean true"));
        },
        10000);
    if (!owned)
        m_unavailable = QStringLiteral("the journey's keyring did not come up");
}

QString AppJourney::busConfig()
{
    const QString base = qEnvironmentVariable("PARLUNE_TEST_BUS_CONFIG");
    // The given configuration is good as it stands unless the accessibility launcher has to go or
    // KWin's bus needs its wider policy. An empty path is a valid answer too: startBus then uses
    // the plain --session setup.
    if (m_options.accessibilityBus && m_options.desktop != Desktop::KWin)
        return base;
    // The test services' configuration (or a plain session bus's), its service folders folded into
    // one (that lacks the accessibility bus launcher when asked), open to the desktop's own user.
    QString config = QStringLiteral(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
        "<servicedir>/usr/share/dbus-1/services</servicedir>"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n");
    // The built-in text above remains when no configuration is named or when it cannot be read.
    if (QFile file(base); !base.isEmpty() && file.open(QIODevice::ReadOnly))
        config = QString::fromUtf8(file.readAll());
    const QString services = m_root.filePath(QStringLiteral("bus/services"));
    QDir().mkpath(services);
    // Finds each service folder the configuration names, in the order in which it names them, so
    // the services can be gathered before the entries are taken out.
    static const QRegularExpression serviceDir(QStringLiteral("<servicedir>([^<]*)</servicedir>"));
    for (auto it = serviceDir.globalMatch(config); it.hasNext();) {
        const QDir folder(it.next().captured(1));
        for (const QFileInfo &service : folder.entryInfoList({QStringLiteral("*.service")}, QDir::Files)) {
            if (!m_options.accessibilityBus && service.fileName() == QLatin1String("org.a11y.Bus.service"))
                continue;
            // A notification daemon the machine happens to have (xfce4-notifyd maps its popups as
            // ordinary windows on Wayland) would take the focus from the program the journey types
            // into; a journey that reads notices serves the name itself.
            if (namesService(service.absoluteFilePath(), QStringLiteral("org.freedesktop.Notifications")))
                continue;
            // Making a link fails when the name exists already. Of two folders that hold a service
            // file of the same name, the one listed first therefore wins, which is also the order
            // of precedence dbus-daemon applies.
            QFile::link(service.absoluteFilePath(), QDir(services).filePath(service.fileName()));
        }
    }
    // All the original folders have to go, or the services left out above would be found there
    // again; the one folder of links takes their place just before the closing tag.
    config.replace(serviceDir, QString());
    // A session bus admits only the user who started it unless its policy says more. This rule
    // lets in any user, so that a KWin running under another one can connect.
    if (m_options.desktop == Desktop::KWin)
        config.replace(QStringLiteral("<policy context=\"default\">"), QStringLiteral("<policy context=\"default\"><allow user=\"*\"/>"));
    config.replace(QStringLiteral("</busconfig>"), QStringLiteral("<servicedir>%1</servicedir></busconfig>").arg(services));
    const QString path = m_root.filePath(QStringLiteral("bus/session.conf"));
    QFile out(path);
    // With no file written the empty result makes startBus fall back to --session, the same as
    // having no configuration at all.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The file is flushed when it closes at the return, which is before startBus hands its path to
    // the daemon.
    out.write(config.toUtf8());
    return path;
}

QString AppJourney::home() const
{
    return m_root.filePath(QStringLiteral("home"));
}

// Has to stay in step with XDG_CONFIG_HOME in environment(): the app finds its folder through that
// variable, while the journey reads and writes the same files through this path.
QString AppJourney::configDir() const
{
    return home() + QStringLiteral("/.config/Parlune");
}

QString AppJourney::dataPath(const QString &relative) const
{
    return home() + QStringLiteral("/.local/share/") + relative;
}

// The X display that xdotool talks to: the compositor's Xwayland or the private X server. It is
// empty while neither exists, as when KWin's bus is started ahead of KWin.
QString AppJourney::display() const
{
    if (m_wayland)
        return m_wayland->display();
    return m_x ? m_x->display() : QString();
}

// Put together anew at each call from what is up by then, so a program started before the bus or
// the desktop does not learn of them later. The order of the steps is also an order of precedence,
// since a later insert or remove overrides an earlier one.
QProcessEnvironment AppJourney::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DISPLAY"), display());
    // Taken out first, so that no program finds the compositor of the tester's own session. The
    // private desktop then adds its own values with addTo; on plain X11 the variables stay absent.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    if (m_wayland)
        m_wayland->addTo(env);
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // The app talks to this address in place of the real service, which is what lets a journey
    // count and read its requests.
    env.insert(QStringLiteral("BRENVOLL_WORKER_URL"), proxy.url().toString());
    // The test desktop draws with Qt Quick's software renderer, as Parlune itself does where
    // OpenGL has no graphics card; the journeys' ":opengl" runs draw through OpenGL, as on a
    // desktop with one (here through Mesa's llvmpipe).
    if (qEnvironmentVariable("PARLUNE_JOURNEY_RENDERER") == QLatin1String("opengl")) {
        env.remove(QStringLiteral("QT_QUICK_BACKEND"));
        env.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    }
    // With every key the sway hold reads and when, which tells where a key went astray.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=true;com.tovrine.brenvoll.SwayKeyboardHold.debug=true"));
    // A journey's own variables come after the defaults above and can replace them. They come
    // before the removals below, so an option cannot bring one of those names back.
    for (auto it = m_options.environment.cbegin(); it != m_options.environment.cend(); ++it)
        env.insert(it.key(), it.value());
    // A user of the proxy has no developer keys; the test desktop's own display file is not theirs.
    for (const char *name : {"ANTHROPIC_API_KEY", "DEEPSEEK_API_KEY", "OPENAI_API_KEY", "PARLUNE_TEST_DISPLAY_FILE",
                             "AT_SPI_BUS_ADDRESS", "BRENVOLL_PILL_AT_LAUNCH"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// Returns the program's exit code, or -1 when it did not start, ran out of time or was ended by a
// signal. The output is filled in for a failing exit code as well, but left untouched on a missed
// start or a timeout. Waiting in the event loop rather than in waitForFinished lets objects of the
// test's own thread go on answering while the program runs, among them any the program itself is
// talking to.
int AppJourney::run(const QString &program, const QStringList &arguments, QString *output, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!EventLoop::runUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    // Only standard output is handed back; what the program wrote to its error channel is dropped
    // with the process.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// --- state ------------------------------------------------------------------------------------

void AppJourney::completeOnboarding()
{
    setDefault(QStringLiteral("Parlune.hasCompletedOnboarding"), true);
    // As the permission step leaves it where the desktop's shortcut service bound the keys: later
    // launches bind them again, with no dialog.
    setDefault(QStringLiteral("desktopShortcutsBound"), true);
}

void AppJourney::setDefault(const QString &key, const QVariant &value)
{
    // Written through the app's own preferences class, so the file has the format the app expects;
    // defaults() later reads the same file as plain JSON.
    UserDefaults store(configDir() + QStringLiteral("/defaults.json"));
    store.setValue(key, value);
}

void AppJourney::completeOnboardingSignedIn()
{
    completeOnboarding();
    signIn(QStringLiteral("user@example.com"), proxy.accessToken, proxy.refreshToken);
}

void AppJourney::signIn(const QString &email, const QString &accessToken, const QString &refreshToken)
{
    // The address lives in the preferences while the tokens live in the keyring or the private
    // file. Being signed in takes both parts, so they are written together here.
    setDefault(QStringLiteral("Parlune.auth.email.v1"), email);
    const QList<QPair<QString, QString>> tokens{{accessTokenKey, accessToken}, {refreshTokenKey, refreshToken}};
    if (m_options.secrets == Secrets::Keyring) {
        for (const auto &[key, value] : tokens) {
            QProcess tool;
            tool.setProcessEnvironment(environment());
            // The service and account attributes are what a secret is later found by, in
            // storedToken as in the app; the label is only what a keyring viewer displays.
            tool.start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label"), QStringLiteral("Parlune ") + key,
                                                       QStringLiteral("service"), secretService, QStringLiteral("account"), key});
            // secret-tool reads the secret from its input until that closes. Waiting for its end
            // before the next round makes sure that both tokens are stored before the app is
            // launched.
            tool.write(value.toUtf8());
            tool.closeWriteChannel();
            tool.waitForFinished(10000);
        }
        return;
    }
    // Without a keyring the app keeps its tokens in a private file beside the preferences.
    nlohmann::json file = nlohmann::json::object();
    // One flat object with a string for each token, keyed by the full names defined at the top.
    for (const auto &[key, value] : tokens)
        file[key.toStdString()] = value.toStdString();
    QDir().mkpath(configDir());
    QFile out(configDir() + QStringLiteral("/auth-tokens.json"));
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(QByteArray::fromStdString(file.dump()));
    // Readable and writable by the owner alone, as fits a file that holds tokens.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

nlohmann::json AppJourney::defaults() const
{
    QFile file(configDir() + QStringLiteral("/defaults.json"));
    // Before the first write there is no file. The empty object lets a caller ask contains() or
    // value() without a special case, as the loops that poll for a key do.
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::json::object();
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// Lists two kinds of damage under the data and the configuration folder: files that were set aside
// under a .corrupt- name, and .json files that cannot be opened or parsed. An empty list is the
// good result. Parsing is told not to throw, so one bad file does not stop the search.
QStringList AppJourney::unreadableStores() const
{
    QStringList unreadable;
    for (const QString &root : {home() + QStringLiteral("/.local/share"), configDir()}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.contains(QLatin1String(".corrupt-"))) {
                unreadable.append(path);
                // A file set aside is reported once and not parsed as well, since its content is
                // expected to be broken.
                continue;
            }
            if (!path.endsWith(QLatin1String(".json")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || nlohmann::json::parse(file.readAll().toStdString(), nullptr, false).is_discarded())
                unreadable.append(path);
        }
    }
    return unreadable;
}

bool AppJourney::chatAsked(const QByteArray &text) const
{
    for (const QString &path : {QStringLiteral("/v1/deepseek"), QStringLiteral("/v1/chat")}) {
        for (const FakeProxy::Request &request : proxy.requestsTo(path)) {
            // The search is over the raw body, where JSON escapes stand as they were sent. A text
            // with a quotation mark or a line break is found only if the caller writes it in its
            // escaped form.
            if (request.body.contains(text))
                return true;
        }
    }
    return false;
}

QString AppJourney::chatRequests() const
{
    // Two hundred or more characters in a row from the base64 alphabet are taken for an encoded
    // picture and shortened to one sign. Ordinary words are broken up by spaces well before that,
    // so a failure message still shows the text that was sent.
    static const QRegularExpression encoded(QStringLiteral("[A-Za-z0-9+/=]{200,}"));
    QString lines;
    for (const QString &path : {QStringLiteral("/v1/deepseek"), QStringLiteral("/v1/chat")}) {
        for (const FakeProxy::Request &request : proxy.requestsTo(path))
            lines += path + QLatin1String(": ") + QString::fromUtf8(request.body).replace(encoded, QStringLiteral("…")) + QLatin1Char('\n');
    }
    return lines.isEmpty() ? QStringLiteral("(no chat request)\n") : lines;
}

std::optional<nlohmann::json> AppJourney::storedJson(const QString &relative) const
{
    QFile file(dataPath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    // A file that is missing and one that does not parse give the same empty result, so a caller
    // can poll while the app is still writing.
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<QString> AppJourney::storedToken(const QString &key) const
{
    // run() cannot be const, since it is shared with methods that change things, hence the cast.
    // When the lookup fails or prints nothing the search goes on to the private file, so a token
    // is found wherever the app put it.
    if (m_options.secrets == Secrets::Keyring) {
        QString out;
        if (const_cast<AppJourney *>(this)->run(QStringLiteral("secret-tool"),
                                                {QStringLiteral("lookup"), QStringLiteral("service"), secretService, QStringLiteral("account"), key},
                                                &out, 10000)
                == 0
            && !out.isEmpty())
            return out.trimmed();
    }
    QFile file(configDir() + QStringLiteral("/auth-tokens.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const nlohmann::json value = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    // Each step guards the next one: asking a value that is no object for a key, or a number for
    // its string, would throw.
    if (!value.is_object() || !value.contains(key.toStdString()) || !value[key.toStdString()].is_string())
        return std::nullopt;
    return QString::fromStdString(value[key.toStdString()].get<std::string>());
}

// --- the desktop's keyring -------------------------------------------------------------------

bool AppJourney::storeAnotherProgramsSecret()
{
    m_secretStorer = std::make_unique<QProcess>();
    m_secretStorer->setProcessEnvironment(environment());
    m_secretStorer->start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label"), QStringLiteral("Mail"),
                                                          QStringLiteral("service"), QStringLiteral("mail"), QStringLiteral("account"),
                                                          QStringLiteral("user")});
    if (!m_secretStorer->waitForStarted(10000))
        return false;
    // The secret goes in through the input as in signIn, but nobody waits for the end here: the
    // tool may stay for as long as the keyring keeps it waiting. anotherProgramStoredItsSecret()
    // asks later how it went.
    m_secretStorer->write("mail-password");
    m_secretStorer->closeWriteChannel();
    return true;
}

bool AppJourney::anotherProgramStoredItsSecret() const
{
    // True only after an ordinary end with code 0. A tool that still waits, crashed or was refused
    // counts as not stored, so this can be polled.
    return m_secretStorer && m_secretStorer->state() == QProcess::NotRunning && m_secretStorer->exitStatus() == QProcess::NormalExit
           && m_secretStorer->exitCode() == 0;
}

// --- the tray ---------------------------------------------------------------------------------

bool AppJourney::startTray()
{
    m_tray = std::make_unique<StatusNotifierHost>(m_busAddress);
    return m_tray->isRegistered();
}

bool AppJourney::startPlasmaPanel()
{
    const PrivateRootDesktop *desktop = rootDesktop();
    if (!desktop || m_options.desktop != Desktop::Plasma)
        return false;
    m_panel = desktop->startInRoot({QStringLiteral("plasmashell")}, QStringLiteral("plasmashell"));
    // True says that the process started, not that the panel has drawn itself or taken up the
    // tray; trayItems() shows when items are registered.
    return m_panel->waitForStarted(10000);
}

bool AppJourney::takeBackendName(const QString &name)
{
    const PrivateRootDesktop *desktop = rootDesktop();
    if (!desktop)
        return false;
    // The helper writes to its own log in the session's folder, which is the one channel back: the
    // word ready means that it holds the name, and each key it receives adds a line that
    // keysToBackendName() counts.
    m_backendName = desktop->startInRoot({QStringLiteral("python3"), desktop->sessionFile(QStringLiteral("tools/backend-name.py")), name},
                                         QStringLiteral("backend-name"));
    return m_backendName->waitForStarted(10000)
        && EventLoop::runUntil([&] { return desktopLog(QStringLiteral("backend-name")).contains(QLatin1String("ready")); }, 30000);
}

int AppJourney::keysToBackendName() const
{
    // The line break is part of the search, so only a line that ends in key is counted, not the
    // word inside a longer message.
    return int(desktopLog(QStringLiteral("backend-name")).count(QLatin1String("key\n")));
}

QString AppJourney::trayItems()
{
    // The reply comes back as gdbus prints it, not split into items. It is enough to search for a
    // name, and it is empty when the call fails or no watcher is on the bus.
    const QStringList call{QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("--object-path"), QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems")};
    QString output;
    // The desktop's session bus lets in the desktop's user alone.
    if (const PrivateRootDesktop *desktop = rootDesktop())
        desktop->runInRoot(call, &output);
    else
        run(call.first(), call.mid(1), &output);
    return output;
}

bool AppJourney::pickTrayMenuItem(const QString &label)
{
    if (!m_tray || !EventLoop::runUntil([&] { return !m_tray->items().isEmpty(); }, 20000))
        return false;
    QString item = m_tray->items().first();
    QString itemPath = QStringLiteral("/StatusNotifierItem");
    // An item registers as a bus name alone or as a name with a path behind it. From
    // ":1.42/StatusNotifierItem" this takes ":1.42" as the destination and the rest as the path. A
    // text that begins with the slash holds no name to cut off, so it is left alone.
    if (const qsizetype slash = item.indexOf(QLatin1Char('/')); slash > 0) {
        itemPath = item.mid(slash);
        item = item.left(slash);
    }
    // "--" ends gdbus's options, so a negative argument is not taken for one.
    const auto call = [&](const QString &path, const QStringList &method, QString *out) {
        return run(QStringLiteral("gdbus"),
                   QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), item, QStringLiteral("--object-path"), path,
                               QStringLiteral("--method"), method.first(), QStringLiteral("--")}
                       + method.mid(1),
                   out, 10000)
            == 0;
    };
    QString reply;
    if (!call(itemPath, {QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")},
              &reply))
        return false;
    // gdbus prints the property as a typed value, for example (<objectpath '/MenuBar'>,), and the
    // part between the quotes is the menu's path.
    const auto menuPath = QRegularExpression(QStringLiteral("objectpath '([^']+)'")).match(reply);
    if (!menuPath.hasMatch())
        return false;
    const QString menu = menuPath.captured(1);
    // What a tray does when the user opens the menu and clicks an item.
    call(menu, {QStringLiteral("com.canonical.dbusmenu.AboutToShow"), QStringLiteral("0")}, nullptr);
    // Starts at the root item 0, goes down all levels (-1) and asks for all properties (an empty
    // list of names). The @as gives the empty list its type, which gdbus could not tell otherwise.
    if (!call(menu, {QStringLiteral("com.canonical.dbusmenu.GetLayout"), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("@as []")}, &reply))
        return false;
    // An item is printed as its number followed by its properties, so "(7, {'enabled': <true>,
    // 'label': <'Settings'>" yields 7 for Settings. Stopping at the first closing brace keeps the
    // number and the label within one item; the label is escaped, so dots or brackets in it are
    // taken literally.
    const auto entry = QRegularExpression(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'") + QRegularExpression::escape(label) + QStringLiteral("'>"))
                           .match(reply);
    if (!entry.hasMatch())
        return false;
    // The event carries the item's number, its kind, an empty piece of data and a time stamp of 0.
    // The result tells whether the call went through, not what the app made of the click.
    return call(menu, {QStringLiteral("com.canonical.dbusmenu.Event"), entry.captured(1), QStringLiteral("clicked"), QStringLiteral("<''>"),
                       QStringLiteral("0")},
                nullptr);
}

// --- the app ----------------------------------------------------------------------------------

bool AppJourney::launch(const QStringList &arguments)
{
    // A second launch of the same journey waits for its own line, not the first run's.
    const qsizetype from = log().size();
    // Replaces the process of an earlier launch. The log() call above has already moved that one's
    // output into m_log; whatever was still unread would be lost with the old object.
    m_app = std::make_unique<QProcess>();
    m_app->setProcessEnvironment(environment());
    // Both channels arrive as one stream, so log() holds the app's messages whichever of the two
    // they were written to.
    m_app->setProcessChannelMode(QProcess::MergedChannels);
    m_app->setStandardInputFile(QProcess::nullDevice());
    QStringList command = QStringList{qEnvironmentVariable("PARLUNE_BINARY")} + arguments;
    uint uid = ::getuid();
    if (const PrivateRootDesktop *desktop = rootDesktop()) {
        // The desktop's user runs the app, as a user runs it in their session, in a home they own.
        uid = desktop->uid();
        // Done at each launch, not just the first: files the journey writes in between, such as
        // preferences, belong to the test's user, and the app could not change them.
        if (run(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%2").arg(desktop->uid()).arg(desktop->gid()), home()}) != 0)
            return false;
        // Installed as ./run.sh installs it: a start from a terminal is then the same program to
        // the desktop as a start from the menu.
        if (!m_entryInstalled && !(m_entryInstalled = desktop->installAppEntry(command.first())))
            return false;
        // setpriv changes to the desktop's user and group, drops the extra groups and then becomes
        // the given program, so the process id stays that of the app and terminate() signals the
        // right one. The -- keeps the app's own arguments from being read as setpriv's.
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(desktop->uid()), QStringLiteral("--regid=%1").arg(desktop->gid()),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")}
            + command;
    }
    if (m_options.scope.isEmpty()) {
        m_app->start(command.first(), command.mid(1));
    } else {
        // The shell joins the scope and becomes the app, so the app is in it from its first moment.
        // A machine that lets no one make or join the scope starts the app as a terminal would.
        const QString procs = enterScope(uid);
        // The joined list arrives as $0 and stays unquoted in the loop, so the shell splits it at
        // the spaces into one path per hierarchy; the command follows as "$@". With an empty list
        // the loop does nothing. The shell joins the scope before setpriv gives up the rights
        // needed for that, and exec keeps its process id.
        m_app->start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"),
                                                      QStringLiteral("for procs in $0; do echo $$ > \"$procs\" 2>/dev/null; done; exec \"$@\""),
                                                      procs}
                                               + command);
    }
    if (!m_app->waitForStarted(10000))
        return false;
    // The search begins where the log ended before this launch. True means that the app reported
    // itself started within 30 seconds; its windows may still be on their way.
    return EventLoop::runUntil([&] { return log().indexOf("Brenvoll AppDelegate: launched", from) >= 0; }, 30000);
}

int AppJourney::launchAgain(const QStringList &arguments)
{
    QStringList command = QStringList{qEnvironmentVariable("PARLUNE_BINARY")} + arguments;
    if (const PrivateRootDesktop *desktop = rootDesktop()) {
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(desktop->uid()), QStringLiteral("--regid=%1").arg(desktop->gid()),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")}
            + command;
    }
    // Runs to its end and gives back the exit code, so it suits a start that hands its request to
    // the running app and leaves. It touches neither m_app nor the log.
    return run(command.first(), command.mid(1));
}

QString AppJourney::enterScope(uint uid)
{
    // The cgroup of the unified hierarchy (beside the legacy ones on a hybrid machine, or the only
    // one), where systemd would keep the user's scope; on a hybrid machine also systemd's own
    // legacy hierarchy, which is where libsystemd looks there.
    QStringList procs;
    for (const QString &root : {QStringLiteral("/sys/fs/cgroup/unified"), QStringLiteral("/sys/fs/cgroup"), QStringLiteral("/sys/fs/cgroup/systemd")}) {
        // The first two entries are the same hierarchy on different machines. Once a folder was
        // made under unified, the plain root is passed over, while the systemd one is still tried.
        if (!QFile::exists(root + QStringLiteral("/cgroup.procs")) || (root == QLatin1String("/sys/fs/cgroup") && !procs.isEmpty()))
            continue;
        const QString dir = QStringLiteral("%1/user.slice/user-%2.slice/user@%2.service/app.slice/%3").arg(root, QString::number(uid), m_options.scope);
        if (!QDir().mkpath(dir))
            continue;
        // Remembered so that the destructor can remove it; a hierarchy that allowed no folder
        // appears in neither list.
        m_scopeDirs.append(dir);
        procs.append(dir + QStringLiteral("/cgroup.procs"));
    }
    // Joined with spaces because the shell in launch() splits the text there again; it is empty
    // when no hierarchy could be used.
    return procs.join(u' ');
}

QByteArray AppJourney::log()
{
    // Reading takes the bytes out of the process, so everything is collected in m_log, which grows
    // over all launches of the journey. Other methods go through here rather than read from m_app,
    // or lines would go missing for the next caller.
    if (m_app)
        m_log += m_app->readAll();
    return m_log;
}

// Counts how often a message was logged from a given position on, including repeats that the log
// folds into one summary line. A plain line with the text adds 1; one that goes on with "… and
// 1,234 more" adds 1234, so the two together make 1235.
qint64 AppJourney::logCount(const QByteArray &text, qsizetype from)
{
    static const QByteArray more = " … and ";
    qint64 total = 0;
    for (const QByteArray &line : log().mid(from).split('\n')) {
        const qsizetype at = line.indexOf(text);
        if (at < 0)
            continue;
        // Looked for behind the matched text only, so the same words earlier in the line do not
        // turn it into a summary.
        const qsizetype summary = line.indexOf(more, at + text.size());
        if (summary < 0)
            ++total;
        else
            total += line.mid(summary + more.size()).split(' ').value(0).replace(',', "").toLongLong();
    }
    return total;
}

bool AppJourney::waitForLog(const QByteArray &line, int timeoutMs)
{
    // Searches the log from its very beginning, so a line that an earlier launch printed satisfies
    // it at once.
    return EventLoop::runUntil([&] { return log().contains(line); }, timeoutMs);
}

int AppJourney::terminate(int timeoutMs)
{
    // An app that has ended already is not signalled: its old process id may belong to something
    // else by now. The wait of 0 then just collects the output and the code.
    if (!m_app || m_app->state() == QProcess::NotRunning)
        return waitForExit(0);
    ::kill(static_cast<pid_t>(m_app->processId()), SIGTERM);
    return waitForExit(timeoutMs);
}

int AppJourney::waitForExit(int timeoutMs)
{
    if (!m_app)
        return -1;
    // An app that outlives the limit is killed, so it cannot disturb what follows, and the result
    // is -1, the same as for a crash or for an app never started. A test that expects 0 thereby
    // also checks that the app ended by itself and in time.
    if (!EventLoop::runUntil([&] { return m_app->state() == QProcess::NotRunning; }, timeoutMs)) {
        ::kill(static_cast<pid_t>(m_app->processId()), SIGKILL);
        m_app->waitForFinished(3000);
        log();
        return -1;
    }
    // Moves the last lines, written on the way out, into m_log for the failure message.
    log();
    return m_app->exitStatus() == QProcess::NormalExit ? m_app->exitCode() : -1;
}

QString AppJourney::appState() const
{
    if (!m_app)
        return QStringLiteral("not started");
    if (m_app->state() != QProcess::NotRunning)
        return QStringLiteral("running");
    return m_app->exitStatus() == QProcess::NormalExit ? QStringLiteral("ended with code %1").arg(m_app->exitCode())
                                                       : QStringLiteral("ended by a signal");
}

// --- the desktop --------------------------------------------------------------------------------

void AppJourney::loseDesktop()
{
    // Takes the display, the bus and the keyring away without notice, as a crashing session would.
    // SIGKILL gives none of them time to say goodbye to the app. On a Wayland desktop the
    // compositor is not among them, and an id of 0 is skipped because kill would take it for the
    // whole process group.
    for (const qint64 pid : {m_x ? m_x->serverPid() : 0, m_busPid, m_keyringPid}) {
        if (pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

bool AppJourney::hold(const QStringList &keys, int ms)
{
    if (!xdotool(QStringList{QStringLiteral("keydown")} + keys))
        return false;
    EventLoop::runFor(ms);
    // Released in the opposite order of pressing: Control_L and space go up as space, then
    // Control_L, so the modifier is still down when the other key leaves.
    QStringList reversed(keys.rbegin(), keys.rend());
    return xdotool(QStringList{QStringLiteral("keyup")} + reversed);
}

int AppJourney::compositorDescriptors() const
{
    const qint64 pid = m_wayland ? m_wayland->compositorPid() : 0;
    // Counts the compositor's open files as entries under /proc, so two readings can be compared
    // to see whether something leaves them open. It gives -1 when there is no compositor or its
    // folder cannot be found.
    QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    if (!pid || !descriptors.exists())
        return -1;
    // Descriptors are links, and those to sockets and pipes point to no existing file. Qt lists
    // such links only with QDir::System, without which most of them would not be counted.
    return int(descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

bool AppJourney::swayCommand(const QStringList &arguments)
{
    // On other desktops the cast gives null and the result is false, so the same call can be made
    // on any of them.
    const auto *sway = dynamic_cast<const PrivateSway *>(m_wayland.get());
    return sway && sway->command(arguments);
}

bool AppJourney::pressKey(const QString &key)
{
    if (keysThroughCompositor()) {
        // One hold at a time, here and in the wtype branch: a second press is refused until
        // releaseKey() has ended the first.
        if (!m_heldFakeKey.isEmpty())
            return false;
        // Noted before the first press, so that releaseKey() lifts the whole combination even when
        // one of its later keys could not be pressed.
        m_heldFakeKey = key;
        for (const QString &part : key.split(u'+')) {
            if (!kwinKeys(QStringLiteral("press ") + part))
                return false;
        }
        return true;
    }
    if (m_heldKey)
        return false;
    // wtype holds the key for as long as it runs; its keyboard going away releases the key, as a
    // finger lifting would.
    m_heldKey = std::make_unique<QProcess>();
    m_heldKey->setProcessEnvironment(environment());
    // Presses the key and then sleeps for 600000 ms, so a hold lasts ten minutes at most if nobody
    // releases it.
    m_heldKey->start(QStringLiteral("wtype"), {QStringLiteral("-P"), key, QStringLiteral("-s"), QStringLiteral("600000")});
    return m_heldKey->waitForStarted(5000);
}

bool AppJourney::releaseKey()
{
    if (!m_heldFakeKey.isEmpty()) {
        // The held combination is cleared as it is read, so a failed release does not block the
        // next press.
        const QStringList keys = std::exchange(m_heldFakeKey, QString()).split(u'+');
        bool released = true;
        // Last key first. The call stands to the left of the &&, so the remaining keys are still
        // released after one of them failed, and the result is false if any did.
        for (auto it = keys.crbegin(); it != keys.crend(); ++it)
            released = kwinKeys(QStringLiteral("release ") + *it) && released;
        return released;
    }
    if (!m_heldKey)
        return false;
    stop(*m_heldKey);
    m_heldKey.reset();
    return true;
}

PrivateRootDesktop *AppJourney::rootDesktop() const
{
    // Null for the other desktops, and also when m_wayland is empty, so callers need one check to
    // cover all of them.
    return dynamic_cast<PrivateRootDesktop *>(m_wayland.get());
}

// Sends one line to a helper that plays a keyboard and a pointer inside the compositor, and waits
// for its answer. The helper is started at first use and then kept. It says ready once, and after
// that it answers each command with a line that begins with ok on success.
bool AppJourney::kwinKeys(const QString &command)
{
    auto *kwin = dynamic_cast<PrivateKWin *>(m_wayland.get());
    PrivateRootDesktop *root = rootDesktop();
    if (!kwin && !root)
        return false;
    QByteArray answer;
    const auto readLine = [&] {
        // Output can arrive in pieces, so it is gathered until a line is complete. The loop also
        // stops when the helper has ended, which saves the full ten seconds; the check behind it
        // then tells a complete line from a silent end.
        return EventLoop::runUntil(
            [&] {
                answer += m_kwinKeys->readAllStandardOutput();
                return answer.contains('\n') || m_kwinKeys->state() == QProcess::NotRunning;
            },
            10000)
            && answer.contains('\n');
    };
    if (!m_kwinKeys) {
        m_kwinKeys = root ? root->startKeyboard() : kwin->startKeyboard(qEnvironmentVariable("PARLUNE_KWIN_KEYS"));
        if (!m_kwinKeys->waitForStarted(5000) || !readLine() || !answer.startsWith("ready"))
            return false;
        // Without this the ready line would still be in the buffer and be taken for the answer to
        // the first command.
        answer.clear();
    }
    m_kwinKeys->write(command.toUtf8() + '\n');
    return readLine() && answer.startsWith("ok");
}

bool AppJourney::chord(const QString &keys)
{
    if (keysThroughCompositor())
        return kwinKeys(QStringLiteral("chord ") + keys);
    // wtype's keyboard says which modifiers are down only for the modifiers it names itself.
    static const QMap<QString, QString> modifiers{{QStringLiteral("Super_L"), QStringLiteral("logo")},
                                                  {QStringLiteral("Shift_L"), QStringLiteral("shift")},
                                                  {QStringLiteral("Control_L"), QStringLiteral("ctrl")},
                                                  {QStringLiteral("Alt_L"), QStringLiteral("alt")}};
    const auto name = [](const QString &key) { return modifiers.value(key, key); };
    QStringList arguments;
    // The last part is the key to strike and the others are modifiers held around it.
    // "Super_L+Shift_L+space" becomes -M logo -M shift -k space -m shift -m logo.
    const QStringList parts = keys.split(u'+');
    for (const QString &modifier : parts.mid(0, parts.size() - 1))
        arguments << QStringLiteral("-M") << name(modifier);
    arguments << QStringLiteral("-k") << parts.last();
    // The + 1 steps over the struck key, so only the modifiers are released, the last one pressed
    // first.
    for (auto it = parts.crbegin() + 1; it != parts.crend(); ++it)
        arguments << QStringLiteral("-m") << name(*it);
    return wtype(arguments);
}

bool AppJourney::typeOnDesktop(const QString &text)
{
    // Types into whatever has the desktop's focus, native Wayland windows included, which type()
    // with its xdotool cannot reach. The helper reads commands by the line, so a text with a line
    // break would end early there.
    if (keysThroughCompositor())
        return kwinKeys(QStringLiteral("type ") + text);
    return wtype({QStringLiteral("-d"), QStringLiteral("20"), text});
}

bool AppJourney::type(const QString &text)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// Buttons 4 and 5 are the wheel in X, so a click with one of them is a turn of it. The limit of 3
// on Plasma leaves these to xdotool, while real clicks go to the compositor.
bool AppJourney::click(QPoint at, int button)
{
    // The journeys' pointer on sway has no buttons: the click is Xwayland's, where Parlune's
    // windows are, at the place the pointer was moved to.
    if (m_options.desktop == Desktop::Sway
        && !xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}))
        return false;
    // Plasma's window frames are KWin's own, which a click inside Xwayland never reaches: the
    // click is the compositor's.
    if (m_options.desktop == Desktop::Plasma && button <= 3)
        return moveMouse(at) && kwinKeys(QStringLiteral("click %1").arg(button));
    return moveMouse(at) && xdotool({QStringLiteral("click"), QString::number(button)});
}

bool AppJourney::moveMouse(QPoint to)
{
    // Xwayland cannot move the compositor's pointer: a pointer device of the compositor moves it
    // (headless sway has none of its own, so none tells the programs where the pointer is).
    if (m_options.desktop == Desktop::Sway) {
        // Made at the first move and kept, since the pointer device exists on the compositor only
        // as long as its connection does. It is told the screen's size to place the point by.
        if (!m_swayPointer && m_wayland)
            m_swayPointer = std::make_unique<WlrVirtualPointer>(m_wayland->waylandDisplay(), m_options.screen);
        return m_swayPointer && m_swayPointer->moveTo(to);
    }
    if (m_options.desktop == Desktop::KWin || m_options.desktop == Desktop::Plasma)
        return kwinKeys(QStringLiteral("move %1 %2").arg(to.x()).arg(to.y()));
    return xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

QList<quint64> AppJourney::windows(const QString &nameRegex) const
{
    return searchWindows(QStringLiteral("--name"), nameRegex);
}

QList<quint64> AppJourney::windowsOfClass(const QString &classRegex) const
{
    return searchWindows(QStringLiteral("--class"), classRegex);
}

namespace {
// The focused node's application id (or X class) in sway's tree of containers.
QString focusedIn(const nlohmann::json &node)
{
    // Searches the tree depth first. A native window carries an app_id; for an Xwayland window
    // that is null, and the class in window_properties is used. A focused node with neither, such
    // as an empty workspace, gives an empty text.
    if (node.value("focused", false)) {
        if (const auto appId = node.find("app_id"); appId != node.end() && appId->is_string())
            return QString::fromStdString(appId->get<std::string>());
        const auto properties = node.find("window_properties");
        if (properties != node.end() && properties->is_object() && properties->contains("class"))
            return QString::fromStdString((*properties)["class"].get<std::string>());
        return {};
    }
    // Floating windows hang in a list of their own, so a search of nodes alone would miss a
    // focused dialog. An empty answer from one branch lets the search go on to the next.
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const auto &child : node.value(children, nlohmann::json::array())) {
            if (const QString found = focusedIn(child); !found.isEmpty())
                return found;
        }
    }
    return {};
}
} // namespace

QString AppJourney::focusedWindowClass()
{
    QString out;
    // sway is asked itself, because X knows nothing of native Wayland windows. Elsewhere the X
    // server's active window is looked up and its WM_CLASS read.
    if (m_options.desktop == Desktop::Sway) {
        if (run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}, &out) != 0)
            return {};
        const nlohmann::json tree = nlohmann::json::parse(out.toStdString(), nullptr, false);
        return tree.is_object() ? focusedIn(tree) : QString();
    }
    const std::optional<quint64> active = activeWindow();
    if (!active || run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(*active), QStringLiteral("WM_CLASS")}, &out) != 0)
        return {};
    // WM_CLASS(STRING) = "instance", "Class"
    static const QRegularExpression instance(QStringLiteral("= \"([^\"]*)\""));
    // The first quoted text is the instance: from WM_CLASS(STRING) = "paste_target", "Paste
    // Target" this returns paste_target.
    return instance.match(out).captured(1);
}

QList<quint64> AppJourney::searchWindows(const QString &field, const QString &regex) const
{
    // xdotool walks the window tree and dies of an X error when a window goes during the walk,
    // printing none of what it found: it looks again.
    QString out;
    for (int look = 0; look < 5; ++look) {
        QProcess process;
        process.setProcessEnvironment(const_cast<AppJourney *>(this)->environment());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), field, regex});
        // A search that hangs gives an empty list, the same as one that found nothing. The process
        // is run here rather than through run(), which does not hand back the error channel the
        // check below depends on.
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(1000);
            return {};
        }
        out = QString::fromLocal8Bit(process.readAllStandardOutput());
        // Only an X error is worth another look. A search that merely found nothing ends the loop
        // at once, with no ids to collect.
        if (!process.readAllStandardError().contains("X Error"))
            break;
    }
    QList<quint64> ids;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ids.append(line.trimmed().toULongLong());
    return ids;
}

bool AppJourney::waitForWindow(const QString &nameRegex, int timeoutMs)
{
    return EventLoop::runUntil([&] { return !windows(nameRegex).isEmpty(); }, timeoutMs);
}

bool AppJourney::waitForNoWindow(const QString &nameRegex, int timeoutMs)
{
    return EventLoop::runUntil([&] { return windows(nameRegex).isEmpty(); }, timeoutMs);
}

// Waits in three steps for the pill's window, for the keyboard focus and for the text of the
// guide, and says in the failure which one was missing. Each step has the full limit to itself, so
// the whole can take three times timeoutMs.
testing::AssertionResult AppJourney::waitForFirstPill(int timeoutMs)
{
    const QString pill = QStringLiteral("^Parlune Pill$");
    if (!waitForWindow(pill, timeoutMs))
        return testing::AssertionFailure() << "the pill's window did not show";
    const auto hasTheKeys = [&] {
        // The pill's windows are looked up anew at each try, so an active window from before the
        // pill came up, or one the pill has since replaced, does not count.
        const std::optional<quint64> active = activeWindow();
        return active && windows(pill).contains(*active);
    };
    if (!EventLoop::runUntil(hasTheKeys, timeoutMs))
        return testing::AssertionFailure() << "the pill did not get the keys";
    QString read;
    const bool guide = EventLoop::runUntil(
        [&] {
            // Read where the pill stands: the whole screen takes the reader seconds on a busy machine.
            const QList<quint64> shown = windows(pill);
            // Kept outside the loop, so the failure message can show what the reader saw last.
            // Either of two phrases is enough, since the reader may miss one of them.
            read = shown.isEmpty() ? QString() : screenText(geometry(shown.first()));
            return read.contains(QLatin1String("Quick guide")) || read.contains(QLatin1String("Start a fresh conversation"));
        },
        timeoutMs);
    if (!guide)
        return testing::AssertionFailure() << "the pill's quick guide did not open; where the pill stands the reader found:\n" << read.toStdString();
    return testing::AssertionSuccess();
}

QRect AppJourney::geometry(quint64 window) const
{
    QString out;
    const_cast<AppJourney *>(this)->run(QStringLiteral("xdotool"),
                                        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)}, &out);
    QRect rect;
    // The tool prints one NAME=value pair a line. X=100, Y=40, WIDTH=300 and HEIGHT=80 make a
    // rectangle 300 by 80 at 100, 40. Moving an edge keeps the size, so the lines may come in any
    // order. If the window is gone the rectangle stays null, which screenText() takes to mean the
    // whole screen.
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (name == QLatin1String("X"))
            rect.moveLeft(value);
        else if (name == QLatin1String("Y"))
            rect.moveTop(value);
        else if (name == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (name == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return rect;
}

std::optional<quint64> AppJourney::activeWindow() const
{
    QString out;
    // With no active window the tool fails, which becomes an empty result rather than window 0.
    if (const_cast<AppJourney *>(this)->run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}, &out) != 0)
        return std::nullopt;
    return out.trimmed().toULongLong();
}

// Counts the target's menus, tooltips and other popups. X programs open these as override-redirect
// windows, which the window manager leaves as direct children of the root, so a walk over the
// root's children finds them without descending.
int AppJourney::targetPopupCount() const
{
    if (!m_target || m_target->state() != QProcess::Running)
        return 0;
    auto *self = const_cast<AppJourney *>(this);
    const QString pid = QString::number(m_target->processId());
    QString tree;
    self->run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}, &tree);
    static const QRegularExpression id(QStringLiteral("^\\s+(0x[0-9a-f]+)"), QRegularExpression::MultilineOption);
    int count = 0;
    for (auto it = id.globalMatch(tree); it.hasNext();) {
        const QString window = it.next().captured(1);
        QString info;
        self->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}, &info);
        // Both conditions are needed: an ordinary window has no override redirect, and a popup
        // that was closed may still exist without being shown.
        if (!info.contains(QLatin1String("Override Redirect State: yes")) || !info.contains(QLatin1String("Map State: IsViewable")))
            continue;
        QString owner;
        self->run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID")}, &owner);
        // The equals sign and the space are part of the comparison, so for process 123 a window
        // owned by 4123 does not match.
        if (owner.trimmed().endsWith(QStringLiteral("= ") + pid))
            ++count;
    }
    return count;
}

QImage AppJourney::screenshot()
{
    // Xwayland's root window holds only the X programs: sway copies its output.
    if (const auto *sway = dynamic_cast<const PrivateSway *>(m_wayland.get())) {
        // ScreenCopy takes no display as an argument, so the variable is set in the test's own
        // process for the length of this block. The guard is declared before the copy and so
        // outlives it.
        const EnvironmentGuard wayland("WAYLAND_DISPLAY", sway->waylandDisplay());
        ScreenCopy copy;
        return copy.capture(QRect(0, 0, 1280, 800));
    }
    // KWin hands its whole desktop, native windows and Xwayland's, to its screenshot service.
    if (dynamic_cast<const PrivateKWin *>(m_wayland.get())) {
        // Qt keeps connections by name and would return an existing one under the same name. With
        // the bus address in it, two journeys in one process do not end up on each other's bus.
        const QString name = QStringLiteral("parlune-journey-screenshot-") + m_busAddress;
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, name);
        KWinScreenShot shot(bus);
        QImage image = EventLoop::await(shot.capture(QRect(0, 0, 1280, 800)), KWinScreenShot::kTimeoutMs * 2).image;
        QDBusConnection::disconnectFromBus(name);
        return image;
    }
    const QString file = m_root.filePath(QStringLiteral("screen.png"));
    // A picture from an earlier call would otherwise pass for the new one if the tool wrote
    // nothing.
    QFile::remove(file);
    // On GNOME's and Plasma's Xwayland (rootless) the root window holds nothing: the picture is
    // made of Parlune's and the other X programs' own windows, stacked as they are shown.
    const QStringList arguments = onRootDesktop()
        ? QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--windows"), file}
        : QStringList{file};
    if (run(qEnvironmentVariable("PARLUNE_JOURNEY_SNAP"), arguments) != 0)
        return {};
    return QImage(file);
}

QImage AppJourney::shownByGnome()
{
    const PrivateRootDesktop *desktop = rootDesktop();
    if (!desktop || m_options.desktop != Desktop::Gnome)
        return {};
    // In the session's folder, which the Shell (as the desktop's user) writes and this side reads.
    const QString file = desktop->sessionFile(QStringLiteral("shown.png"));
    QFile::remove(file);
    // The script runs inside the desktop's session, where the Shell can be asked. A failure gives
    // a null image, which textShownByGnome() turns into an empty text.
    if (desktop->runInRoot({QStringLiteral("python3"), desktop->sessionFile(QStringLiteral("tools/shell-screenshot.py")), file}) != 0)
        return {};
    return QImage(file);
}

namespace {
// The reader finds small interface text far better at twice the size; boxes stay normalised.
struct ScreenLines {
    // The two lists run in parallel, with texts.at(i) read from boxes.at(i).
    QList<QRectF> boxes;
    QStringList texts;
};
ScreenLines readScreen(const QImage &image)
{
    // One reader for the whole test process, set up at the first use, because a screen is read
    // over and over while waiting for a text.
    static TesseractTextRecognizer reader;
    const QImage large = image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ScreenLines lines;
    // The boxes are fractions of the picture, so they hold for the original size too and need no
    // halving.
    lines.boxes = reader.findLines(large);
    lines.texts = reader.readLines(large, lines.boxes);
    return lines;
}
} // namespace

QString AppJourney::screenText(QRect region)
{
    // A screenshot that failed and a screen without text both give an empty result; a caller that
    // polls just looks again. A null region means the whole picture.
    QImage image = screenshot();
    if (image.isNull())
        return {};
    if (!region.isNull())
        image = image.copy(region);
    return readScreen(image).texts.join(QLatin1Char('\n'));
}

QString AppJourney::textShownByGnome(QRect region)
{
    QImage image = shownByGnome();
    if (image.isNull())
        return {};
    if (!region.isNull())
        image = image.copy(region);
    return readScreen(image).texts.join(QLatin1Char('\n'));
}

QList<AppJourney::ScreenLine> AppJourney::screenLines()
{
    const QImage image = screenshot();
    if (image.isNull())
        return {};
    const ScreenLines read = readScreen(image);
    QList<ScreenLine> lines;
    for (qsizetype i = 0; i < read.texts.size() && i < read.boxes.size(); ++i) {
        // Boxes are normalised with the origin at the bottom left.
        const QRectF box = read.boxes.at(i);
        // Turns fractions counted from the bottom into pixels counted from the top. On a picture
        // of 1280 by 800, a box at x 0.25, y 0.7 with width 0.5 and height 0.1 starts at 320, (1 -
        // 0.7 - 0.1) * 800 = 160 and measures 640 by 80.
        lines.append({read.texts.at(i), QRectF(box.x() * image.width(), (1 - box.y() - box.height()) * image.height(),
                                               box.width() * image.width(), box.height() * image.height())
                                            .toRect()});
    }
    return lines;
}

std::optional<QPoint> AppJourney::findOnScreen(const QString &text)
{
    for (const ScreenLine &line : screenLines()) {
        // Gives the middle of the whole line that was read, not of the words searched for. In a
        // long line the point can lie beside them, so a short and distinct label is the better
        // target.
        if (line.text.contains(text))
            return line.box.center();
    }
    return std::nullopt;
}

bool AppJourney::clickText(const QString &text, int timeoutMs)
{
    std::optional<QPoint> at;
    // The search result is stored from within the condition, so the point clicked is the one just
    // found and the screen is not read a second time.
    if (!EventLoop::runUntil([&] { return (at = findOnScreen(text)).has_value(); }, timeoutMs))
        return false;
    return click(*at);
}

bool AppJourney::clickAccountChip(int timeoutMs)
{
    // The reader may misread the address ("userll@dexaaple.com", "useridexample.com") and reads the
    // sidebar's icons as "@" too: the chip is the line with the domain, or one that reads as an
    // address, letters on both sides.
    static const QRegularExpression address(QStringLiteral("\\w+@\\w+\\.\\w+"));
    std::optional<QPoint> at;
    const bool found = EventLoop::runUntil(
        [&] {
            for (const ScreenLine &line : screenLines()) {
                if (line.text.contains(QLatin1String("example.com")) || line.text.contains(address)) {
                    at = line.box.center();
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found && click(*at);
}

// The field has no text the reader could rely on, so it is found from the Google button above it:
// 50 pixels to the left of the button's middle and 73 below. With the button at 640, 500 the click
// goes to 590, 573.
bool AppJourney::clickSignInEmailField()
{
    std::optional<QPoint> google;
    for (int scrolls = 0; scrolls < 12; ++scrolls) {
        google = findOnScreen(QStringLiteral("Continue with Google"));
        // The button must stand above 520, so that the field is at 592 or higher and still in
        // view. Otherwise the wheel turns one step down over the page and the screen is read
        // again, twelve times at most.
        if (google && google->y() < 520)
            break;
        if (!click({640, 560}, 5))
            return false;
        EventLoop::runFor(200);
    }
    return google && click(*google + QPoint(-50, 73));
}

bool AppJourney::waitForScreenText(const QString &text, int timeoutMs, QRect region)
{
    return EventLoop::runUntil([&] { return screenText(region).contains(text); }, timeoutMs);
}

// An empty result stands for an empty clipboard and for a failed read alike. wl-paste would add a
// line break of its own, which --no-newline prevents, so texts can be compared exactly.
QString AppJourney::clipboard() const
{
    QString out;
    if (m_wayland) {
        if (const_cast<AppJourney *>(this)->run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &out, 10000) != 0)
            return {};
        return out;
    }
    if (const_cast<AppJourney *>(this)->run(QStringLiteral("xclip"),
                                            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}, &out, 10000)
        != 0)
        return {};
    return out;
}

bool AppJourney::setClipboard(const QString &text)
{
    // Named for the X11 tool, but it runs wl-copy on the Wayland desktops. Both take the text from
    // their input until that closes.
    QProcess xclip;
    xclip.setProcessEnvironment(environment());
    if (m_wayland)
        xclip.start(QStringLiteral("wl-copy"), {});
    else
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    // xclip stays behind in the background to serve the selection; the parent leaves at once.
    if (!xclip.waitForFinished(10000))
        return false;
    // The copy that stays behind becomes the owner of the clipboard a moment later, so the text is
    // read back until it is there. A test that goes on can then trust what the app will find.
    return EventLoop::runUntil([&] { return clipboard() == text; }, 5000);
}

// --- another program's field ----------------------------------------------------------------------

bool AppJourney::startTarget(const QStringList &arguments)
{
    // A native Wayland program: the compositor gives a new window the focus.
    return startTargetOn(m_wayland ? QStringLiteral("wayland") : QString(), arguments);
}

bool AppJourney::startXwaylandTarget(const QStringList &arguments)
{
    // The xcb platform makes the program an X client even where a Wayland compositor runs, so it
    // goes through Xwayland, and xdotool can see and activate its window.
    return startTargetOn(QStringLiteral("xcb"), arguments);
}

bool AppJourney::startTargetOn(const QString &platform, const QStringList &arguments)
{
    m_target = std::make_unique<QProcess>();
    QProcessEnvironment env = environment();
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Qt programs join the accessibility bus when something asks for it. This makes the target
    // join at once, for journeys in which the app reads the field through that bus.
    if (m_options.targetOnAccessibilityBus)
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_target->setProcessEnvironment(env);
    // sway tiles the program, and centres it in its tile by the size it last had when the tile was
    // set: where the program's answer to its tile comes late (a busy machine), it stays centred by
    // its opening size, cut off at the tile's edges, until sway sets the tile again. Opened at the
    // output's size, it is never smaller than its tile, and so never moved off its tile's corner.
    const QStringList opening = m_options.desktop == Desktop::Sway
        ? QStringList{QStringLiteral("--size"), QStringLiteral("%1x%2").arg(m_options.screen.width()).arg(m_options.screen.height())}
        : QStringList{};
    m_target->start(qEnvironmentVariable("PARLUNE_PASTE_TARGET"), opening + arguments);
    // READY is the target's own word on its output that it is up. The loop reads that output
    // itself, as nothing else would take it in while waiting.
    if (!EventLoop::runUntil([&] { readTarget(); return m_targetReady; }, 20000))
        return false;
    // An X program can be brought forward by request. For a native Wayland window xdotool is no
    // help, so the rest waits for the focus the compositor gives.
    if (platform != QLatin1String("wayland"))
        return activateTarget();
    // The program has drawn its window; sway maps it and gives it the keys a while later on a busy
    // machine, taking them from whatever the journey's first keys went to meanwhile.
    if (m_options.desktop == Desktop::Sway)
        return EventLoop::runUntil([&] { return focusedWindowClass() == QLatin1String("paste_target"); }, 20000);
    if (m_options.desktop != Desktop::Gnome)
        return true;
    // GNOME starts in its overview, which keeps the keys until the user leaves it.
    return EventLoop::runUntil(
        [&] {
            readTarget();
            // Looked at before each Escape, so that the key is not sent any more once the target
            // has the focus and would receive it itself.
            if (m_targetActive)
                return true;
            chord(QStringLiteral("Escape"));
            EventLoop::runFor(500);
            readTarget();
            return m_targetActive;
        },
        30000);
}

bool AppJourney::targetIsActive()
{
    if (!m_target)
        return false;
    QString out;
    run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")}, &out);
    // Compares process ids, so any window of the target will do. With no active window the output
    // is empty and matches nothing.
    return out.trimmed() == QString::number(m_target->processId());
}

bool AppJourney::activateTarget()
{
    // Needs a target that was started, since its process id is used without a check.
    const QString pid = QString::number(m_target->processId());
    int asked = 0;
    return EventLoop::runUntil(
        [&] {
            if (targetIsActive())
                return true;
            // A window manager may turn a pager's request down (openbox does, for a while, once a
            // window that mapped late took the keys with a newer time than it has seen): the user
            // then clicks into their program, which always brings it forward.
            if (++asked <= 10)
                xdotool({QStringLiteral("search"), QStringLiteral("--pid"), pid, QStringLiteral("windowactivate")});
            else if (QString windows; run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), pid}, &windows) == 0)
                xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), windows.trimmed().section(QLatin1Char('\n'), 0, 0),
                         QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")});
            // Gives the window manager a moment to act before the next look. The first ten rounds
            // ask for activation; from the eleventh on, the target's first window is clicked 20
            // pixels in from its corner.
            EventLoop::runFor(100);
            return false;
        },
        20000);
}

// Takes in the target's report, one statement a line: READY, ACTIVE with 0 or 1, TEXT with the
// field's content, and RETURN. The members keep the latest state, so the accessors call this first
// and then simply return a member.
void AppJourney::readTarget()
{
    if (!m_target)
        return;
    // A read can end in the middle of a line. The rest stays in the buffer until its line break
    // has arrived, so a half-sent text is never taken for the whole one.
    m_targetBuffer += m_target->readAllStandardOutput();
    qsizetype newline;
    while ((newline = m_targetBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_targetBuffer.left(newline);
        m_targetBuffer.remove(0, newline + 1);
        if (line == "READY") {
            m_targetReady = true;
        } else if (line.startsWith("ACTIVE ")) {
            m_targetActive = line.endsWith('1');
        } else if (line.startsWith("TEXT ")) {
            // The text follows a first word that is skipped: "TEXT 9 Dear team" gives "Dear team".
            // Only the first space counts, so spaces within the text survive, and without one the
            // field is taken as empty.
            const QByteArray rest = line.mid(5);
            const qsizetype space = rest.indexOf(' ');
            m_targetText = space < 0 ? QString() : QString::fromUtf8(rest.mid(space + 1));
        } else if (line.startsWith("RETURN ")) {
            ++m_targetReturns;
        }
    }
}

int AppJourney::targetReturns()
{
    readTarget();
    return m_targetReturns;
}

QString AppJourney::targetText()
{
    readTarget();
    return m_targetText;
}

bool AppJourney::waitForTargetText(const std::function<bool(const QString &)> &accept, int timeoutMs)
{
    // Judges the field's latest content at each look. Texts that came and went between two looks
    // are not seen, so the condition should describe a state that lasts.
    return EventLoop::runUntil([&] { return accept(targetText()); }, timeoutMs);
}

// --- the desktop's own programs ------------------------------------------------------------------

namespace {
// The editor's name on the accessibility bus.
QString editorName(AppJourney::Desktop desktop)
{
    return desktop == AppJourney::Desktop::Gnome ? QStringLiteral("gnome-text-editor") : QStringLiteral("kwrite");
}
} // namespace

bool AppJourney::startNativeEditor()
{
    PrivateRootDesktop *desktop = rootDesktop();
    if (!desktop)
        return false;
    const QString tools = desktop->sessionFile(QStringLiteral("tools/"));
    if (m_options.desktop == Desktop::Gnome) {
        m_editor = desktop->startInRoot({QStringLiteral("gnome-text-editor"), QStringLiteral("--standalone"), QStringLiteral("--new-window")},
                                        QStringLiteral("editor"));
    } else {
        // KDE's programs join the accessibility bus when asked to, as while a screen reader runs.
        const QString document = desktop->desktopHome() + QStringLiteral("/notes.txt");
        // Makes sure the document exists, so that kwrite opens a plain empty file.
        if (desktop->runInRoot({QStringLiteral("touch"), document}) != 0)
            return false;
        m_editor = desktop->startInRoot({QStringLiteral("kwrite"), document}, QStringLiteral("editor"),
                                        {{QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1")}});
    }
    const auto focused = [&] {
        return desktop->runInRoot({QStringLiteral("python3"), tools + QStringLiteral("atspi-text.py"), editorName(m_options.desktop),
                                   QStringLiteral("--focused")})
            == 0;
    };
    // The first wait is for the editor's text to be readable over the accessibility bus, and it
    // ends early if the editor has died. The state is checked once more after it, because that
    // early end also counts as a finished wait.
    if (!EventLoop::runUntil([&] { return m_editor->state() == QProcess::NotRunning || nativeEditorText().has_value(); }, 60000)
        || m_editor->state() == QProcess::NotRunning)
        return false;
    // GNOME starts in its overview, which keeps the keys until it is left.
    return EventLoop::runUntil(
        [&] {
            // Asked before Escape is sent, so an editor that already has the focus is spared the
            // key.
            if (focused())
                return true;
            if (m_options.desktop == Desktop::Gnome)
                chord(QStringLiteral("Escape"));
            EventLoop::runFor(500);
            return false;
        },
        30000);
}

std::optional<QString> AppJourney::nativeEditorText()
{
    PrivateRootDesktop *desktop = rootDesktop();
    QString text;
    // Empty when there is no root desktop or the script found no editor; an editor with an empty
    // document gives an empty text instead. startNativeEditor() depends on that difference.
    if (!desktop
        || desktop->runInRoot({QStringLiteral("python3"), desktop->sessionFile(QStringLiteral("tools/atspi-text.py")), editorName(m_options.desktop)},
                              &text)
            != 0)
        return std::nullopt;
    return text;
}

bool AppJourney::turnOnAccessibility()
{
    const QStringList command{QStringLiteral("gdbus"),
                              QStringLiteral("call"),
                              QStringLiteral("--session"),
                              QStringLiteral("--dest"),
                              QStringLiteral("org.a11y.Bus"),
                              QStringLiteral("--object-path"),
                              QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("--method"),
                              QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                              QStringLiteral("org.a11y.Status"),
                              QStringLiteral("IsEnabled"),
                              QStringLiteral("<true>")};
    // The desktop's bus lets in its own user alone.
    if (PrivateRootDesktop *desktop = rootDesktop())
        return desktop->runInRoot(command) == 0;
    return run(command.first(), command.mid(1)) == 0;
}

bool AppJourney::answerDesktopDialog(const QString &application, const QStringList &steps, int timeoutMs)
{
    PrivateRootDesktop *desktop = rootDesktop();
    if (!desktop)
        return false;
    // The steps come in pairs of a role and a name, such as "button" and "Add", and are passed on
    // in order. The script takes its limit in seconds, so 3000 ms becomes 3.
    const QStringList command = QStringList{QStringLiteral("python3"), desktop->sessionFile(QStringLiteral("tools/atspi-do.py")),
                                            QStringLiteral("--timeout"), QString::number(timeoutMs / 1000.0), application}
        + steps;
    QString output;
    // The outer limit leaves room for the script's own, once for each pair and once more, plus ten
    // seconds. With 3000 ms and two pairs that is 3000 * 3 + 10000 = 19000, so the script normally
    // gives up first and can say why.
    const bool answered = desktop->runInRoot(command, &output, timeoutMs * (int(steps.size()) / 2 + 1) + 10000) == 0;
    if (!answered)
        std::cerr << "the dialog of " << application.toStdString() << " was not answered: " << output.toStdString() << std::endl;
    return answered;
}

bool AppJourney::answerShellDialog(const QString &button, int timeoutMs)
{
    PrivateRootDesktop *desktop = rootDesktop();
    if (!desktop)
        return false;
    // 0: the button has the focus; 2: it shows without; else it does not show.
    const auto focus = [&] {
        return desktop->runInRoot({QStringLiteral("python3"), desktop->sessionFile(QStringLiteral("tools/atspi-do.py")), QStringLiteral("--focused"),
                                   QStringLiteral("gnome-shell"), QStringLiteral("button"), button});
    };
    // Two phases share this loop. Until the space key went out, Tab moves the focus on to the
    // button, 19 times at most; after that the loop waits for the button to disappear. A key that
    // could not be sent leaves pressed false, so it is tried again.
    bool pressed = false;
    int tabs = 0;
    return EventLoop::runUntil(
        [&] {
            const int state = focus();
            // The dialog counts as answered when its button is neither focused nor shown. Having
            // pressed the key alone would not prove that the Shell took it.
            if (pressed)
                return state != 0 && state != 2;
            if (state == 0)
                pressed = chord(QStringLiteral("space"));
            else if (state == 2 && ++tabs < 20)
                chord(QStringLiteral("Tab"));
            else
                EventLoop::runFor(300);
            return false;
        },
        timeoutMs);
}

AppJourney::Consent AppJourney::keysConsent(Desktop desktop)
{
    if (desktop == Desktop::Gnome) {
        return {QStringLiteral("addkeyboardshortcuts"), QStringLiteral("global-shortcuts-provider"),
                {QStringLiteral("button"), QStringLiteral("Add")}, "Brenvoll GlobalShortcutsPortal: bound"};
    }
    // The empty dialog name means that nobody is asked here; answerConsent() returns true for it
    // at once, and the log line still shows that the keys were bound.
    return {QStringLiteral("kdebindsthekeys"), QString(), {}, "Brenvoll GlobalShortcutsPortal: bound"};
}

QList<AppJourney::Consent> AppJourney::consents(Desktop desktop)
{
    if (desktop == Desktop::Gnome) {
        // Each entry holds a name, the program that shows the dialog, the steps that answer it and
        // the log line that proves its effect. The last true marks a question that the Shell may
        // ask in place of the portal.
        return {keysConsent(desktop),
                {QStringLiteral("allowremoteinteraction"), QStringLiteral("xdg-desktop-portal-gnome"),
                 {QStringLiteral("check box"), QStringLiteral("Allow Remote Interaction"), QStringLiteral("button"), QStringLiteral("Share")},
                 "Brenvoll RemoteDesktopKeyboard: started"},
                // GNOME 48's portal asks in a dialog of its own for an app it knows by id (the
                // shell's system dialog is for one it does not), and gives up on it unanswered
                // after 25 seconds.
                {QStringLiteral("takescreenshots"), QStringLiteral("xdg-desktop-portal-gnome"), {QStringLiteral("button"), QStringLiteral("Allow")},
                 "Brenvoll WaylandScreenGrabber: asked for screenshots: the desktop took one", true}};
    }
    // KWin without OpenGL (no render node on a headless machine) has no screenshot service:
    // Plasma's portal takes no picture, so there is nothing to allow.
    return {keysConsent(desktop),
            {QStringLiteral("remotecontrolrequested"), QStringLiteral("xdg-desktop-portal-kde"),
             {QStringLiteral("check box"), QStringLiteral("Allow restoring on future sessions"), QStringLiteral("button"), QStringLiteral("Share")},
             "Brenvoll RemoteDesktopKeyboard: started"}};
}

bool AppJourney::answerConsent(const Consent &consent, int timeoutMs)
{
    if (consent.dialog.isEmpty())
        return true;
    // The answer is a role followed by a name, so at(1) is the button's label, which is all
    // answerShellDialog() needs.
    if (consent.dialog == QLatin1String("gnome-shell"))
        return answerShellDialog(consent.answer.at(1), timeoutMs);
    if (!consent.shellMayAsk)
        return answerDesktopDialog(consent.dialog, consent.answer, timeoutMs);
    // GNOME asks about screenshots in the portal's own dialog for an app it knows by id, and in
    // the shell's system dialog for one it does not: whichever shows is answered.
    return EventLoop::runUntil(
        [&] { return answerDesktopDialog(consent.dialog, consent.answer, 3000) || answerShellDialog(consent.answer.at(1), 3000); },
        timeoutMs);
}

// Reads from the log which keys the desktop gave the pill and returns them in the form chord()
// takes, or an empty text when none are bound. Desktops describe them in their own ways: "Press
// <Shift><Super>space" and "Shift+Meta+Space" both become "Shift_L+Super_L+space".
QString AppJourney::boundPillKeys()
{
    QString bound;
    for (const QString &line : QString::fromUtf8(log()).split(u'\n')) {
        // The keys may contain spaces, so the match runs on to the next name with an equals sign
        // or to the end of the line.
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("GlobalShortcutsPortal: bound .*\\bpill=(.*?)(?= [a-z-]+=|$)")).match(line);
        // No break here: the keys may be bound again, and the last line is the one in force.
        if (match.hasMatch())
            bound = match.captured(1).trimmed();
    }
    if (bound.startsWith(QLatin1String("Press ")))
        bound = bound.mid(6).trimmed();
    if (bound.isEmpty() || bound == QLatin1String("none"))
        return {};
    static const QMap<QString, QString> keysyms{{QStringLiteral("shift"), QStringLiteral("Shift_L")},
                                                {QStringLiteral("super"), QStringLiteral("Super_L")},
                                                {QStringLiteral("meta"), QStringLiteral("Super_L")},
                                                {QStringLiteral("logo"), QStringLiteral("Super_L")},
                                                {QStringLiteral("ctrl"), QStringLiteral("Control_L")},
                                                {QStringLiteral("control"), QStringLiteral("Control_L")},
                                                {QStringLiteral("primary"), QStringLiteral("Control_L")},
                                                {QStringLiteral("alt"), QStringLiteral("Alt_L")},
                                                {QStringLiteral("space"), QStringLiteral("space")}};
    QStringList names;
    // Modifiers in angle brackets are collected first and then cut out, so what is left is the
    // key, or a list joined by plus signs. Both kinds end up in one list with the modifiers in
    // front.
    QRegularExpressionMatchIterator modifier = QRegularExpression(QStringLiteral("<(\\w+)>")).globalMatch(bound);
    while (modifier.hasNext())
        names << modifier.next().captured(1);
    bound.remove(QRegularExpression(QStringLiteral("<\\w+>")));
    names << bound.split(u'+', Qt::SkipEmptyParts);
    QStringList keys;
    // Names are looked up in small letters, but one that is not in the table is passed on as it
    // was written, so a key such as F9 keeps its capital.
    for (const QString &name : names)
        keys << keysyms.value(name.trimmed().toLower(), name.trimmed());
    return keys.join(u'+');
}

QRect AppJourney::absoluteGeometry(quint64 window)
{
    QString out;
    if (run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}, &out) != 0)
        return {};
    // Takes the first number behind a label, with its sign, since a window can begin left of or
    // above the screen. A label that is not there gives 0.
    const auto value = [&](const QString &label) {
        static const QRegularExpression number(QStringLiteral("(-?\\d+)"));
        const qsizetype at = out.indexOf(label);
        return at < 0 ? 0 : number.match(out, at + label.size()).captured(1).toInt();
    };
    return QRect(value(QStringLiteral("Absolute upper-left X:")), value(QStringLiteral("Absolute upper-left Y:")), value(QStringLiteral("Width:")),
                 value(QStringLiteral("Height:")));
}

namespace {
// The key events in the desktop session's log of its portal backend's keys (dbus-monitor's
// output), in order: "code:N" or "sym:N", whether it went down, and when the bus passed it on (s).
struct PortalKey {
    // Codes and keysyms are different numberings, so the prefix keeps 42 as a code apart from 42
    // as a symbol.
    QString key;
    bool down = false;
    double at = 0;
};

QList<PortalKey> portalKeys(const QString &log)
{
    QList<PortalKey> keys;
    // Holds the kind of call being read and is empty between calls of interest, which makes the
    // numbers of other messages pass by unnoticed.
    QString kind;
    QString key;
    double at = 0;
    static const QRegularExpression number(QStringLiteral("^\\s*(int32|uint32) (\\d+)"));
    static const QRegularExpression time(QStringLiteral(" time=([0-9.]+) "));
    for (const QString &line : log.split(u'\n')) {
        if (line.startsWith(QLatin1String("method call"))) {
            kind = line.contains(QLatin1String("member=NotifyKeyboardKeycode")) ? QStringLiteral("code:")
                : line.contains(QLatin1String("member=NotifyKeyboardKeysym"))  ? QStringLiteral("sym:")
                                                                                : QString();
            at = time.match(line).captured(1).toDouble();
            key.clear();
            continue;
        }
        const auto match = number.match(line);
        if (kind.isEmpty() || !match.hasMatch())
            continue;
        // In both calls the key is the signed number and the state the unsigned one behind it.
        // "int32 42" followed by "uint32 1" gives code:42 going down; a state of 0 is a release.
        if (match.captured(1) == QLatin1String("int32")) {
            key = kind + match.captured(2);
        } else if (!key.isEmpty()) {
            keys.append({key, match.captured(2) != QLatin1String("0"), at});
            // The call is complete, so later numbers are ignored until the next method call
            // begins.
            kind.clear();
        }
    }
    return keys;
}
} // namespace

QStringList AppJourney::keysLeftDown() const
{
    QStringList down;
    for (const PortalKey &key : portalKeys(desktopLog(QStringLiteral("keys")))) {
        // Removed before it is added, so a key reported down twice is listed once, and a release
        // simply leaves it out. What remains at the end was pressed and never let go.
        down.removeAll(key.key);
        if (key.down)
            down.append(key.key);
    }
    return down;
}

std::pair<QString, int> AppJourney::longestPortalKeyHold() const
{
    QMap<QString, double> down;
    std::pair<QString, int> longest{QString(), 0};
    for (const PortalKey &key : portalKeys(desktopLog(QStringLiteral("keys")))) {
        if (key.down) {
            // The first press counts. A repeat while the key is down does not restart the
            // measurement.
            if (!down.contains(key.key))
                down.insert(key.key, key.at);
            continue;
        }
        const auto pressed = down.constFind(key.key);
        if (pressed == down.cend())
            continue;
        // The log's times are in seconds, and the added half rounds to the nearest millisecond:
        // down at 10.000 and up at 10.250 make 250. A key without a release is not measured;
        // keysLeftDown() reports it.
        const int ms = int((key.at - *pressed) * 1000 + 0.5);
        if (ms > longest.second)
            longest = {key.key, ms};
        down.erase(pressed);
    }
    return longest;
}

int AppJourney::portalKeyEvents() const
{
    // Presses and releases both count, so one complete stroke is two.
    return int(portalKeys(desktopLog(QStringLiteral("keys"))).size());
}

QString AppJourney::desktopLog(const QString &program) const
{
    PrivateRootDesktop *desktop = rootDesktop();
    // A root desktop writes a file for each program in its session's folder. Other compositors are
    // asked for theirs, and plain X11 has none.
    if (!desktop)
        return m_wayland ? m_wayland->log(program) : QString();
    QFile file(desktop->sessionFile(program + QStringLiteral(".log")));
    file.open(QIODevice::ReadOnly);
    // A log that does not exist yet reads as empty, which the callers that count or search take as
    // nothing having happened so far.
    return QString::fromUtf8(file.readAll());
}

// --- the microphone -------------------------------------------------------------------------------

bool AppJourney::speak(const QString &text, int wordsPerMinute)
{
    const QString clip = m_root.filePath(QStringLiteral("speech.wav"));
    if (!SpeechClip::make(text, clip, wordsPerMinute))
        return false;
    // Returns when the clip has been played to its end, so a key held around this call is held for
    // the whole sentence. A text that takes more than a minute to say runs into the limit and
    // counts as failed.
    return run(QStringLiteral("paplay"), {clip}, nullptr, 60000) == 0;
}

// --- the proxy ------------------------------------------------------------------------------------

bool AppJourney::waitForRequest(const QString &path, int timeoutMs, int count)
{
    // Counts all requests to the path since the journey began. To wait for a further one, a test
    // passes the number it has already seen plus one.
    return EventLoop::runUntil([&] { return proxy.requestsTo(path).size() >= count; }, timeoutMs);
}
