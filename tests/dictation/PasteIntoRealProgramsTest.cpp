// Pastes into real programs from the distribution, each on an X server of the test's own (so no
// other test's keys or clipboard get in the way): terminals whose shell runs a raw `cat` that
// writes down every byte it gets, editors, browsers, Emacs and a spreadsheet, by the two roads
// that deliver text (dictation, and the AI command's answer), and an editor while a clipboard
// manager runs. The checks run in a child process on that server, so that this process's
// clipboard is the one the programs see.
#include "app/cloud/ClaudeClient.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/PasteDelivery.h"
#include "dictation/SystemPaste.h"
#include "dictation/VoiceSession.h"
#include "platform/AccessibleElement.h"
#include "platform/linux/AtspiAccessibilityReader.h"
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "platform/linux/X11FrontmostApplication.h"
#include "platform/linux/X11PasteKeystroke.h"
#include "screen/AICommandAnswer.h"
#include "screen/AICommandSession.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/PasteTarget.h"
#include "support/PrivateXServer.h"

#include <QClipboard>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <memory>

namespace {
const char *kChildVariable = "PARLUNE_PASTE_PROGRAMS_CHILD";

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

bool has(const char *program)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

void runOnPrivateServer(const QString &filter)
{
    if (!has("Xvfb") || !has("openbox") || !has("xdotool"))
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    PrivateXServer server(QSize(1024, 768));
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    QByteArray output;
    const int exitCode = server.runTests(filter, QString::fromLatin1(kChildVariable), &output);
    std::cout << output.toStdString();
    EXPECT_EQ(exitCode, 0) << output.toStdString();
    EXPECT_FALSE(output.contains("[  FAILED  ]"));
}

// Runs each child test on an X server of its own, a few at a time: each program has a desktop,
// a session bus and an accessibility bus to itself.
void runEachOnPrivateServers(const QStringList &filters)
{
    if (!has("Xvfb") || !has("openbox") || !has("xdotool"))
        GTEST_SKIP() << "needs Xvfb, openbox and xdotool";
    struct Run {
        std::unique_ptr<PrivateXServer> server;
        std::unique_ptr<QProcess> child;
        QString filter;
    };
    // Browsers and an office suite starting at once on a loaded machine: four at a time.
    constexpr qsizetype kAtOnce = 4;
    for (qsizetype first = 0; first < filters.size(); first += kAtOnce) {
        std::vector<Run> runs;
        for (const QString &filter : filters.mid(first, kAtOnce)) {
            Run run{nullptr, std::make_unique<QProcess>(), filter};
            // A desktop that did not come up on a busy machine is started again.
            for (int attempt = 0; attempt < 3 && !(run.server && run.server->isRunning()); ++attempt)
                run.server = std::make_unique<PrivateXServer>(QSize(1280, 900));
            ASSERT_TRUE(run.server->isRunning()) << run.server->error().toStdString();
            QProcessEnvironment env = run.server->environment();
            env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
            run.child->setProcessEnvironment(env);
            run.child->setProcessChannelMode(QProcess::MergedChannels);
            run.child->setStandardInputFile(QProcess::nullDevice());
            run.child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
            runs.push_back(std::move(run));
        }
        for (Run &run : runs) {
            const bool finished = run.child->waitForFinished(600000);
            if (!finished)
                run.child->kill();
            run.child->waitForFinished(1000);
            const QByteArray output = run.child->readAll();
            std::cout << output.toStdString();
            EXPECT_TRUE(finished && run.child->exitStatus() == QProcess::NormalExit && run.child->exitCode() == 0)
                << run.filter.toStdString() << " failed";
            EXPECT_FALSE(output.contains("[  FAILED  ]")) << run.filter.toStdString();
        }
    }
}

// Longer than any wait for a paste to land: a paste that waited for the notice wait never lands.
constexpr int kEndlessNoticeWaitMs = 3600000;

// The real key sender and active-window reader, installed as the app installs them.
class RealPaste
{
public:
    RealPaste()
    {
        FrontmostApplication::install(&frontmost);
        SystemPaste::install(&keys);
        SystemPaste::setLastPasteAt(std::nullopt);
        // No paste here waits for the notice wait to run out: each program either asks about the
        // clipboard, answers a ping without asking, or cannot be pinged and gets the short wait.
        SystemPaste::setNoticeWaitForTests(kEndlessNoticeWaitMs);
    }
    ~RealPaste()
    {
        SystemPaste::setNoticeWaitForTests(std::nullopt);
        SystemPaste::install(nullptr);
        FrontmostApplication::install(nullptr);
    }

    // Activates the window of `pid` until it is the one in front.
    bool bringToFront(qint64 pid)
    {
        return EventLoop::runUntil(
            [&] {
                const auto app = frontmost.frontmost();
                if (app && app->pid == pid)
                    return true;
                xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(pid), QStringLiteral("windowactivate")});
                EventLoop::runFor(200);
                return false;
            },
            30000);
    }

    // What the dictation road does with a transcript for another program: copy, then paste.
    static void deliver(const QString &text)
    {
        SystemPaste::copy(text);
        SystemPaste::type(text, true);
    }

    X11FrontmostApplication frontmost;
    X11PasteKeystroke keys;
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

TEST(PasteIntoRealPrograms, Terminals)
{
    if (inChild())
        GTEST_SKIP() << "runs in the child";
    runOnPrivateServer(QStringLiteral("InRealPrograms.Terminals"));
}

TEST(PasteIntoRealPrograms, AnEditorWithAClipboardManager)
{
    if (inChild())
        GTEST_SKIP() << "runs in the child";
    runOnPrivateServer(QStringLiteral("InRealPrograms.AnEditorWithAClipboardManager"));
}

TEST(InRealPrograms, Terminals)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the child of PasteIntoRealPrograms";
    // An X toolkit terminal that pastes the primary selection, and a VTE one.
    const struct {
        const char *program;
        QStringList arguments; // before the shell command
    } terminals[] = {
        {"xterm", {QStringLiteral("-e")}},
        {"lxterminal", {QStringLiteral("--no-remote"), QStringLiteral("-e")}},
    };
    int tried = 0;
    for (const auto &terminal : terminals) {
        if (!has(terminal.program)) {
            std::cout << terminal.program << " is not installed: left out\n";
            continue;
        }
        ++tried;
        SCOPED_TRACE(terminal.program);
        QTemporaryDir dir;
        const QString received = dir.filePath(QStringLiteral("received"));
        const QString script = dir.filePath(QStringLiteral("shell.sh"));
        {
            // The terminal line in raw mode: the shell's cat writes down every byte the paste sent,
            // a control byte included.
            QFile file(script);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nstty raw -echo\nexec cat > \"$1\"\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        QFile::remove(received);
        RealPaste paste;
        ChildProcess child;
        QStringList arguments = terminal.arguments;
        if (QLatin1String(terminal.program) == QLatin1String("lxterminal"))
            arguments << script + u' ' + received; // one command line, which lxterminal splits
        else
            arguments << script << received;
        child.process.start(QString::fromLatin1(terminal.program), arguments);
        ASSERT_TRUE(child.process.waitForStarted(10000));
        ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(received); }, 30000)) << "the shell did not start";
        ASSERT_TRUE(paste.bringToFront(child.process.processId()));

        RealPaste::deliver(QStringLiteral("hello from parlune"));
        ASSERT_TRUE(EventLoop::runUntil([&] { return fileBytes(received).contains("parlune"); }, 10000))
            << "received: " << fileBytes(received).toHex().toStdString();
        // A chained insert gets its separating space, typed before the paste.
        RealPaste::deliver(QStringLiteral("and more"));
        ASSERT_TRUE(EventLoop::runUntil([&] { return fileBytes(received).contains("more"); }, 10000))
            << "received: " << fileBytes(received).toHex().toStdString();
        EventLoop::runFor(300);
        const QByteArray bytes = fileBytes(received);
        EXPECT_EQ(bytes, QByteArray("hello from parlune and more")) << bytes.toHex().toStdString();
        EXPECT_FALSE(bytes.contains('\x16'));
        // The clipboard afterwards holds the last text as it was dictated.
        ASSERT_TRUE(EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("and more"); }, 5000))
            << QGuiApplication::clipboard()->text().toStdString();
    }
    if (tried == 0)
        GTEST_SKIP() << "neither xterm nor lxterminal is installed";
}

TEST(InRealPrograms, AnEditorWithAClipboardManager)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the child of PasteIntoRealPrograms";
    if (!has("xfce4-clipman") || !has("xclip") || qEnvironmentVariableIsEmpty("PARLUNE_PASTE_TARGET"))
        GTEST_SKIP() << "needs xfce4-clipman, xclip and the paste target";
    // The manager keeps what was copied last and puts it back whenever the clipboard is emptied.
    ChildProcess manager;
    manager.process.start(QStringLiteral("xfce4-clipman"), {});
    ASSERT_TRUE(manager.process.waitForStarted(10000));
    const auto copied = [] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied word"); };
    // xclip copies a word and gives the clipboard up as it quits; the word stays only once the
    // manager took its entry over, which it does only once it watches the clipboard: until then,
    // copied again.
    const auto copyAndQuit = [&] {
        QProcess copy;
        copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        copy.write("copied word");
        copy.closeWriteChannel();
        if (!EventLoop::runUntil(copied, 10000))
            return false;
        copy.terminate();
        if (!EventLoop::runUntil([&] { return copy.state() == QProcess::NotRunning; }, 10000))
            return false;
        return EventLoop::runUntil(copied, 2000);
    };
    ASSERT_TRUE(EventLoop::runUntil(copyAndQuit, 60000)) << "the clipboard manager never kept the copied word after xclip quit";
    // The user speaks a while later.
    EventLoop::runFor(1000);

    RealPaste paste;
    PasteTarget target;
    ASSERT_TRUE(target.startInFront(paste.frontmost));
    for (const QString &text : {QStringLiteral("the dictated words"), QStringLiteral("said next")}) {
        RealPaste::deliver(text);
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                target.read();
                return target.text.endsWith(text);
            },
            10000))
            << "the editor holds: " << target.text.toStdString();
    }
    EventLoop::runFor(1500);
    target.read();
    EXPECT_EQ(target.text, QStringLiteral("the dictated words said next"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("said next"));
    // Our history has one entry per delivery, as delivered.
    const auto entries = ClipboardHistory::shared().entries();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.at(0).text, QStringLiteral("said next"));
    EXPECT_EQ(entries.at(1).text, QStringLiteral("the dictated words"));
}

namespace {
const QString kModelReply = QStringLiteral("I can see a text field.\n\nHi Sam — thanks.");
const QString kAnswer = QStringLiteral("Hi Sam, thanks.");

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes, bool executable = false)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// A Firefox profile that opens the page it is given and nothing else, with `more` of its settings.
QByteArray firefoxProfile(const QByteArray &more)
{
    return QByteArray("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                      "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                      "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
                      "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                      "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                      "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                      "user_pref(\"app.update.auto\", false);\n")
        + more;
}

// One child's desktop as a user has it: a session bus and an accessibility bus of its own (so a
// program that keeps one instance per session opens its window here), the real key sender, and
// the AI command with a local server in place of the model.
class OnADesk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!inChild())
            GTEST_SKIP() << "runs in the child of PasteIntoRealPrograms";
        address = startPrivateSessionBus(bus);
        ASSERT_FALSE(address.isEmpty()) << "the session bus did not start";
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        // Each toolkit on the accessibility bus: GTK and Firefox by this, Qt and LibreOffice by theirs.
        env.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
        env.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        launcher.process.setProcessEnvironment(env);
        launcher.process.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("paste-programs")));
        ASSERT_TRUE(EventLoop::runUntil(
            [&] { return connection->interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); }, 60000))
            << "the accessibility bus did not start";
        trust = std::make_unique<AtspiAccessibilityTrust>(*connection);
        ASSERT_TRUE(EventLoop::runUntil([&] { return trust->requestAccess(); }, 30000)) << "accessibility could not be switched on";

        FrontmostApplication::install(&frontmost);
        SystemPaste::install(&keys);
        SystemPaste::setLastPasteAt(std::nullopt);
        SystemPaste::setNoticeWaitForTests(kEndlessNoticeWaitMs);
        SystemPaste::setNotice([this](const QString &title, const QString &) { pasteNotices << title; });

        qputenv("ANTHROPIC_API_KEY", "sk-ant-programs-key");
        proxy.route("POST", QStringLiteral("/v1/messages"), [](const FakeProxy::Request &) {
            return FakeProxy::Response::sse(FakeProxy::anthropicEvents({kModelReply}));
        });
        AICommandSession::Services services;
        services.claude = &claude;
        services.paste = &PasteDelivery::paste;
        services.keepCopied = &PasteDelivery::keepCopied;
        services.snapshot = [this] { return ScreenContextCapture::capture(trust.get(), &frontmost, &reader); };
        services.notifications = &notices;
        services.frontmost = &frontmost;
        session = std::make_unique<AICommandSession>(std::move(services));
    }

    void TearDown() override
    {
        session.reset();
        SystemPaste::setNoticeWaitForTests(std::nullopt);
        SystemPaste::setNotice({});
        SystemPaste::install(nullptr);
        FrontmostApplication::install(nullptr);
    }

    // Starts `program` with this desk's buses.
    void start(const QString &program, const QStringList &arguments, const QProcessEnvironment &extra = {},
               const QStringList &without = {})
    {
        QProcessEnvironment programEnv = env;
        for (const QString &key : extra.keys())
            programEnv.insert(key, extra.value(key));
        for (const QString &key : without)
            programEnv.remove(key);
        target.process.setProcessEnvironment(programEnv);
        // Browsers and office suites talk a lot on their way.
        target.process.setStandardOutputFile(QProcess::nullDevice());
        target.process.setStandardErrorFile(QProcess::nullDevice());
        target.process.start(program, arguments);
    }

    // Activates the window whose class is `windowClass` until it is the one in front.
    bool bringToFront(const QString &windowClass, int timeoutMs = 90000)
    {
        return EventLoop::runUntil(
            [&] {
                const auto app = frontmost.frontmost();
                if (app && app->bundleIdentifier.contains(windowClass, Qt::CaseInsensitive))
                    return true;
                xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), windowClass,
                         QStringLiteral("windowactivate")});
                EventLoop::runFor(300);
                return false;
            },
            timeoutMs);
    }

    // What the accessibility bus says of the focused element of the program in front.
    struct Focused {
        QString role;
        QString title;
        QString text;
    };
    Focused focused()
    {
        const auto app = frontmost.frontmost();
        if (!app)
            return {};
        auto result = std::make_shared<Focused>();
        AccessibilityReader::Work work = [result](const AccessibilityReader::Focus &focus) {
            if (focus.focusedElement) {
                result->role = focus.focusedElement->role();
                result->title = focus.focusedElement->title();
                // A browser's rich-text field keeps a typed space apart as a no-break space.
                result->text = focus.focusedElement->value(-1).value_or(QString()).replace(QChar(0xa0), u' ');
            }
        };
        try {
            EventLoop::await(reader.withFocus(app->pid, std::move(work)), 30000);
        } catch (...) {
        }
        return *result;
    }
    // The text of the spreadsheet's input line, which shows the cell being edited as it is typed
    // (the cell itself shows the bus its text only once the edit is committed).
    QString inputLineText()
    {
        const auto app = frontmost.frontmost();
        if (!app)
            return {};
        auto result = std::make_shared<QString>();
        AccessibilityReader::Work work = [result](const AccessibilityReader::Focus &focus) {
            if (!focus.focusedWindow)
                return;
            std::deque<std::pair<std::unique_ptr<AccessibleElement>, int>> pending;
            for (auto &child : focus.focusedWindow->children())
                pending.emplace_back(std::move(child), 1);
            for (int looked = 0; !pending.empty() && looked < 3000; ++looked) {
                auto [element, depth] = std::move(pending.front());
                pending.pop_front();
                const QString role = element->role();
                // The menus, and the sheet with its cells, are not the input line.
                if (role == QLatin1String("AXMenuBar") || role == QLatin1String("AXMenu")
                    || (role == QLatin1String("AXTextField") && element->title().startsWith(QLatin1String("Sheet"))))
                    continue;
                if (role == QLatin1String("AXTextArea") && element->title().isEmpty() && element->isShowing()) {
                    *result = element->value(-1).value_or(QString());
                    return;
                }
                if (depth < 16) {
                    for (auto &child : element->children())
                        pending.emplace_back(std::move(child), depth + 1);
                }
            }
        };
        try {
            EventLoop::await(reader.withFocus(app->pid, std::move(work)), 30000);
        } catch (...) {
        }
        return *result;
    }
    // Waits until the focused element is one the AI command pastes into.
    bool focusIsAField(int timeoutMs = 90000)
    {
        Focused seen;
        const bool found = EventLoop::runUntil(
            [&] {
                seen = focused();
                if (AICommandAnswer::deliveryFor(seen.role, frontmost.frontmost() ? frontmost.frontmost()->bundleIdentifier
                                                                                   : QString())
                    == AICommandAnswer::Delivery::Paste && !seen.role.isEmpty())
                    return true;
                EventLoop::runFor(300);
                return false;
            },
            timeoutMs);
        if (!found)
            ADD_FAILURE() << "the focused element is no field: " << seen.role.toStdString();
        return found;
    }

    // The dictation road's delivery of a transcript to the program in front.
    static void dictate(const QString &text)
    {
        SystemPaste::copy(text);
        SystemPaste::type(text, true);
    }

    // The AI command's tap: returns once its answer is delivered.
    void askTheAICommand()
    {
        EventLoop::await(session->triggerSilent(), 120000);
    }

    // Waits until `read` gives `expected`; says what it gave instead.
    static void expectText(const std::function<QString()> &read, const QString &expected, const char *what)
    {
        QString seen;
        const bool got = EventLoop::runUntil(
            [&] {
                seen = read();
                return seen == expected;
            },
            60000);
        EXPECT_TRUE(got) << what << ": expected \"" << expected.toStdString() << "\", the program holds \""
                         << seen.toStdString() << "\"";
    }

    // Dictation twice (the second chained, with its typed space), then the AI command's answer, all
    // landing in the program as `read` shows it; nothing told the user a paste went wrong.
    void deliverBothRoads(const std::function<QString()> &read, const QString &before = QString())
    {
        dictate(QStringLiteral("hello from parlune"));
        expectText(read, before + QStringLiteral("hello from parlune"), "dictation");
        dictate(QStringLiteral("and more"));
        expectText(read, before + QStringLiteral("hello from parlune and more"), "chained dictation");
        askTheAICommand();
        expectText(read, before + QStringLiteral("hello from parlune and more ") + kAnswer, "the AI command's answer");
        EXPECT_TRUE(notices.posted.isEmpty()) << notices.posted.first().title.toStdString();
        EventLoop::runFor(SystemPaste::confirmReadMs + 500);
        EXPECT_TRUE(pasteNotices.isEmpty()) << pasteNotices.join(u'\n').toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kAnswer);
    }

    // A terminal whose shell writes down every byte it gets, started by `start` (given the shell
    // script and the file it writes): dictation lands; the AI command's answer is only copied (an
    // answer is never typed into a shell), and the user is told so.
    void deliverToTerminal(const QString &windowClass,
                           const std::function<void(const QString &script, const QString &received)> &startTerminal)
    {
        const QString script = writeFile(home, QStringLiteral("shell.sh"), "#!/bin/sh\nstty raw -echo\nexec cat > \"$1\"\n", true);
        const QString received = home.filePath(QStringLiteral("received"));
        startTerminal(script, received);
        // gnome-terminal's command gives up after 25 s while its server is still starting on a
        // loaded machine; run again, as a user would, it finds the server up.
        int starts = 1;
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                if (target.process.state() == QProcess::NotRunning && starts < 4
                    && (target.process.exitStatus() != QProcess::NormalExit || target.process.exitCode() != 0)) {
                    ++starts;
                    startTerminal(script, received);
                }
                return QFile::exists(received);
            },
            180000))
            << "the shell did not start (" << starts << " starts)";
        ASSERT_TRUE(bringToFront(windowClass));
        const auto read = [received] { return QString::fromUtf8(fileBytes(received)); };
        dictate(QStringLiteral("hello from parlune"));
        expectText(read, QStringLiteral("hello from parlune"), "dictation");
        dictate(QStringLiteral("and more"));
        expectText(read, QStringLiteral("hello from parlune and more"), "chained dictation");
        EXPECT_FALSE(fileBytes(received).contains('\x16'));

        askTheAICommand();
        ASSERT_EQ(notices.posted.size(), 1);
        EXPECT_EQ(notices.posted.first().title, QStringLiteral("Parlune — answer copied"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kAnswer);
        EventLoop::runFor(SystemPaste::confirmReadMs + 500);
        EXPECT_EQ(read(), QStringLiteral("hello from parlune and more"));
        EXPECT_TRUE(pasteNotices.isEmpty()) << pasteNotices.join(u'\n').toStdString();
    }

    // The title of the window in front.
    static QString activeWindowTitle()
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
        if (!xdotool.waitForFinished(10000))
            return {};
        return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
    }
    // What the sign-in page's password field holds, as its title tells it ("holds[…]").
    static QString passwordFieldText()
    {
        const QString title = activeWindowTitle();
        const qsizetype start = title.indexOf(QLatin1String("holds["));
        const qsizetype end = title.lastIndexOf(u']');
        return start < 0 || end < start ? QString() : title.mid(start + 6, end - start - 6);
    }

    void startFirefoxOnThePasswordPage(bool accessible);

    // Dictation into the focused password field, twice, as the dictation road delivers it: the field
    // gets the words, the clipboard gets what the user had copied back once the field has read them,
    // and neither the history nor the dictation log keeps them. The AI command's answer is not
    // typed into a field known to take a password: it waits on the clipboard, and the user is told
    // (`noticeTitle`). Where the field's kind cannot be read (`noticeTitle` ""), the answer is
    // pasted into it as into any field.
    void dictatePasswords(const QString &noticeTitle)
    {
        VoiceSession voice{nullptr, nullptr, nullptr, {nullptr, &frontmost, &reader}};
        const QString copied = QStringLiteral("the user's own copy");
        QGuiApplication::clipboard()->setText(copied);
        ASSERT_TRUE(EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == copied; }, 10000));
        const auto historyBefore = ClipboardHistory::shared().entries();
        const auto logSize = DictationLog::shared().entries().size();
        QString expected;
        for (const QString &words : {QStringLiteral("correct horse"), QStringLiteral("battery staple")}) {
            SCOPED_TRACE(words.toStdString());
            const bool password = EventLoop::await(voice.focusTakesPassword(), 30000);
            EXPECT_TRUE(password) << "the field was not kept as a password field";
            voice.deliver(words, 2.0, password);
            expected += words;
            expectText(&OnADesk::passwordFieldText, expected, "the password field");
            ASSERT_TRUE(EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == copied; }, 30000))
                << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
        }
        EventLoop::runFor(100); // the queued history record, were there one
        EXPECT_EQ(ClipboardHistory::shared().entries(), historyBefore);
        EXPECT_EQ(DictationLog::shared().entries().size(), logSize);

        askTheAICommand();
        if (noticeTitle.isEmpty()) {
            // (With nothing of the window read, the answer may be the command's own word that it
            // needs one from the user: whatever it answered is what the field gets.)
            const QString answer = QGuiApplication::clipboard()->text();
            EXPECT_FALSE(answer.isEmpty());
            expectText(&OnADesk::passwordFieldText, expected + answer, "the field of unknown kind");
            EXPECT_TRUE(pasteNotices.isEmpty()) << pasteNotices.join(u'\n').toStdString();
            return;
        }
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kAnswer);
        QStringList titles;
        for (const auto &posted : notices.posted)
            titles << posted.title;
        EXPECT_TRUE(titles.contains(noticeTitle)) << titles.join(u'|').toStdString();
        // Given the time a paste takes to land, the answer did not.
        EventLoop::runFor(SystemPaste::confirmReadMs);
        EXPECT_EQ(passwordFieldText(), expected);
        EXPECT_TRUE(pasteNotices.isEmpty()) << pasteNotices.join(u'\n').toStdString();
    }

    ChildProcess bus;
    ChildProcess launcher;
    QString address;
    QTemporaryDir home;
    QProcessEnvironment env;
    std::unique_ptr<QDBusConnection> connection;
    std::unique_ptr<AtspiAccessibilityTrust> trust;
    X11FrontmostApplication frontmost;
    X11PasteKeystroke keys;
    AtspiAccessibilityReader reader;
    FakeProxy proxy;
    ClaudeClient claude{ClaudeClient::Options{proxy.url(QStringLiteral("/v1/messages")), nullptr}};
    FakeUserNotificationCenter notices;
    std::unique_ptr<AICommandSession> session;
    QStringList pasteNotices;
    ChildProcess target;
};

} // namespace

TEST_F(OnADesk, GnomeTerminal)
{
    if (!has("gnome-terminal"))
        GTEST_SKIP() << "gnome-terminal is not installed";
    // The window belongs to the terminal server the command starts on this desk's bus.
    deliverToTerminal(QStringLiteral("gnome-terminal"), [&](const QString &script, const QString &received) {
        start(QStringLiteral("gnome-terminal"), {QStringLiteral("--"), script, received});
    });
}

TEST_F(OnADesk, Tilix)
{
    if (!has("tilix"))
        GTEST_SKIP() << "tilix is not installed";
    deliverToTerminal(QStringLiteral("tilix"), [&](const QString &script, const QString &received) {
        start(QStringLiteral("tilix"), {QStringLiteral("-e"), script + u' ' + received});
    });
}

TEST_F(OnADesk, Mousepad)
{
    if (!has("mousepad"))
        GTEST_SKIP() << "mousepad is not installed";
    start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), home.filePath(QStringLiteral("notes.txt"))});
    ASSERT_TRUE(bringToFront(QStringLiteral("mousepad")));
    ASSERT_TRUE(focusIsAField());
    deliverBothRoads([this] { return focused().text; });
}

// A page with a plain text area that has the focus and a rich-text field after it.
QString writeFormPage(const QTemporaryDir &dir)
{
    return writeFile(dir, QStringLiteral("form.html"),
                     "<!doctype html><html><head><meta charset=utf-8><title>Form</title></head><body>"
                     "<p>A short note to Sam</p>"
                     "<textarea id=plain aria-label=Note autofocus rows=4 cols=60></textarea>"
                     "<div id=rich aria-label=Letter contenteditable=true style='border:1px solid;min-height:4em'></div>"
                     "</body></html>");
}

TEST_F(OnADesk, Chromium)
{
    if (!has("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    const QString page = writeFormPage(home);
    start(QStringLiteral("chromium"),
          {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
           QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"), QStringLiteral("--no-default-browser-check"),
           QStringLiteral("--password-store=basic"), QStringLiteral("--disable-gpu"), QStringLiteral("--force-renderer-accessibility"),
           QStringLiteral("--user-data-dir=") + home.filePath(QStringLiteral("chromium")), QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(bringToFront(QStringLiteral("chromium")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return focused().title == QStringLiteral("Note"); }, 90000)) << "the page did not load";
    ASSERT_TRUE(focusIsAField());
    deliverBothRoads([this] { return focused().text; });

    // The rich-text field.
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return focused().title == QStringLiteral("Letter"); }, 60000))
        << "the focus stayed in the text area";
    ASSERT_TRUE(focusIsAField());
    SystemPaste::setLastPasteAt(std::nullopt);
    deliverBothRoads([this] { return focused().text; });
}

TEST_F(OnADesk, Firefox)
{
    if (!has("firefox-esr"))
        GTEST_SKIP() << "firefox-esr is not installed";
    const QString page = writeFormPage(home);
    QDir().mkpath(home.filePath(QStringLiteral("firefox")));
    // A profile that opens the page and nothing else.
    writeFile(home, QStringLiteral("firefox/user.js"),
              firefoxProfile("user_pref(\"browser.tabs.warnOnClose\", false);\n"
                             "user_pref(\"accessibility.force_disabled\", -1);\n"));
    start(QStringLiteral("firefox-esr"), {QStringLiteral("--no-remote"), QStringLiteral("--profile"), home.filePath(QStringLiteral("firefox")),
                                          QUrl::fromLocalFile(page).toString()});
    ASSERT_TRUE(bringToFront(QStringLiteral("firefox")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return focused().title == QStringLiteral("Note"); }, 90000)) << "the page did not load";
    // The rich-text field, whose role the browser gives as a section.
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(EventLoop::runUntil([&] { return focused().title == QStringLiteral("Letter"); }, 60000))
        << "the focus stayed in the text area";
    ASSERT_TRUE(focusIsAField());
    deliverBothRoads([this] { return focused().text; });
}

// A sign-in page whose password field has the focus; the title tells what the field holds.
QString writePasswordPage(const QTemporaryDir &dir)
{
    return writeFile(dir, QStringLiteral("sign-in.html"),
                     "<!doctype html><html><head><meta charset=utf-8><title>holds[]</title></head><body>"
                     "<p>Sign in to the shop</p>"
                     "<input id=password type=password aria-label=Password autofocus style='width:40em'>"
                     "<script>const field = document.getElementById('password');"
                     "field.addEventListener('input', () => { document.title = 'holds[' + field.value + ']'; });</script>"
                     "</body></html>");
}

// Firefox on the password page, in a profile of its own, with its accessibility as the user has
// it: `accessible` on, or turned off as while the desktop's bus is off.
void OnADesk::startFirefoxOnThePasswordPage(bool accessible)
{
    const QString page = writePasswordPage(home);
    QDir().mkpath(home.filePath(QStringLiteral("firefox")));
    writeFile(home, QStringLiteral("firefox/user.js"),
              firefoxProfile(QByteArray("user_pref(\"signon.rememberSignons\", false);\n")
                             + (accessible ? "user_pref(\"accessibility.force_disabled\", -1);\n"
                                           : "user_pref(\"accessibility.force_disabled\", 1);\n")));
    start(QStringLiteral("firefox-esr"), {QStringLiteral("--no-remote"), QStringLiteral("--profile"), home.filePath(QStringLiteral("firefox")),
                                          QUrl::fromLocalFile(page).toString()});
}

// Firefox reads several formats for its first paste; the password field gets the words, never
// what the user had copied before.
TEST_F(OnADesk, FirefoxPasswordField)
{
    if (!has("firefox-esr"))
        GTEST_SKIP() << "firefox-esr is not installed";
    startFirefoxOnThePasswordPage(true);
    ASSERT_TRUE(bringToFront(QStringLiteral("firefox")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return focused().title == QStringLiteral("Password"); }, 90000)) << "the page did not load";
    dictatePasswords(AICommandSession::passwordFieldTitle);
}

// Chromium as it starts by default keeps its pages off the accessibility bus: the focused field
// cannot be read, so dictated words are kept as a password's; the AI command's answer is pasted
// there as into any field (in a password field it shows as dots and tells nobody anything).
TEST_F(OnADesk, ChromiumPasswordFieldItsPageUnread)
{
    if (!has("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    const QString page = writePasswordPage(home);
    start(QStringLiteral("chromium"),
          {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
           QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"), QStringLiteral("--no-default-browser-check"),
           QStringLiteral("--password-store=basic"), QStringLiteral("--disable-gpu"),
           QStringLiteral("--user-data-dir=") + home.filePath(QStringLiteral("chromium")), QUrl::fromLocalFile(page).toString()},
          {}, {QStringLiteral("GNOME_ACCESSIBILITY")});
    ASSERT_TRUE(bringToFront(QStringLiteral("chromium")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return activeWindowTitle().startsWith(QLatin1String("holds[]")); }, 90000))
        << "the page did not load: " << activeWindowTitle().toStdString();
    ASSERT_TRUE(focused().role.isEmpty()) << "the page is on the accessibility bus";
    dictatePasswords(QString());
}

// Firefox with its accessibility off, as it is while the desktop's bus is off: the same as
// Chromium by default.
TEST_F(OnADesk, FirefoxPasswordFieldItsPageUnread)
{
    if (!has("firefox-esr"))
        GTEST_SKIP() << "firefox-esr is not installed";
    startFirefoxOnThePasswordPage(false);
    ASSERT_TRUE(bringToFront(QStringLiteral("firefox")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return activeWindowTitle().startsWith(QLatin1String("holds[]")); }, 90000))
        << "the page did not load: " << activeWindowTitle().toStdString();
    ASSERT_TRUE(focused().role.isEmpty()) << "the page is on the accessibility bus";
    dictatePasswords(QString());
}

TEST_F(OnADesk, Emacs)
{
    if (!has("emacs"))
        GTEST_SKIP() << "emacs is not installed";
    // The buffer is written down at each change: Emacs tells the accessibility bus nothing of it.
    const QString written = home.filePath(QStringLiteral("buffer.txt"));
    const QString ready = home.filePath(QStringLiteral("ready"));
    start(QStringLiteral("emacs"),
          {QStringLiteral("-Q"), QStringLiteral("--eval"),
           QStringLiteral("(progn (setq inhibit-startup-screen t) (switch-to-buffer \"notes\") (delete-other-windows)"
                          " (add-hook 'after-change-functions (lambda (&rest _) (write-region nil nil \"%1\" nil 'silent)) nil t)"
                          " (write-region \"\" nil \"%2\" nil 'silent))")
               .arg(written, ready)});
    ASSERT_TRUE(EventLoop::runUntil([&] { return QFile::exists(ready); }, 90000)) << "emacs did not start";
    ASSERT_TRUE(bringToFront(QStringLiteral("emacs")));
    deliverBothRoads([written] { return QString::fromUtf8(fileBytes(written)); });
}

TEST_F(OnADesk, CalcCellInEditMode)
{
    if (!has("localc"))
        GTEST_SKIP() << "LibreOffice Calc is not installed";
    start(QStringLiteral("localc"), {QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--nolockcheck"),
                                     QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(home.filePath(QStringLiteral("lo"))).toString()});
    // An office suite making its first profile beside three other programs starting on a loaded
    // machine can take minutes to show its window.
    ASSERT_TRUE(bringToFront(QStringLiteral("libreoffice"), 300000)) << "calc did not show its window";
    // A1 in edit mode, with what the user typed before.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !focused().role.isEmpty(); }, 120000)) << "calc did not show its sheet";
    xdotool({QStringLiteral("type"), QStringLiteral("Note: ")});
    ASSERT_TRUE(focusIsAField());
    deliverBothRoads([this] { return inputLineText(); }, QStringLiteral("Note: "));
}

// A clipboard manager that keeps every copy and puts the last one back whenever the clipboard is
// left empty runs beside the editor: each delivery lands once, as delivered.
TEST_F(OnADesk, MousepadBesideDiodon)
{
    if (!has("mousepad") || !has("diodon") || !has("xclip"))
        GTEST_SKIP() << "needs mousepad, diodon and xclip";
    ChildProcess manager;
    manager.process.setProcessEnvironment(env);
    manager.process.setStandardOutputFile(QProcess::nullDevice());
    manager.process.setStandardErrorFile(QProcess::nullDevice());
    manager.process.start(QStringLiteral("diodon"), {});
    ASSERT_TRUE(manager.process.waitForStarted(30000));
    // The manager is watching once it takes over what a program copied and then gave up.
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            QProcess copy;
            copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
            copy.write("copied word");
            copy.closeWriteChannel();
            EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied word"); }, 10000);
            copy.terminate();
            copy.waitForFinished(3000);
            return EventLoop::runUntil([&] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied word"); }, 5000);
        },
        90000))
        << "diodon never took over the clipboard";

    start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), home.filePath(QStringLiteral("notes.txt"))});
    ASSERT_TRUE(bringToFront(QStringLiteral("mousepad")));
    ASSERT_TRUE(focusIsAField());
    deliverBothRoads([this] { return focused().text; });
}

// The paste keys follow the layout in use: a Russian layout alone has no key that types V, and
// switching back to US leaves no key behind.
TEST_F(OnADesk, KeysFollowTheLayout)
{
    if (!has("mousepad") || !has("setxkbmap"))
        GTEST_SKIP() << "needs mousepad and setxkbmap";
    start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), home.filePath(QStringLiteral("notes.txt"))});
    ASSERT_TRUE(bringToFront(QStringLiteral("mousepad")));
    ASSERT_TRUE(focusIsAField());
    const auto read = [this] { return focused().text; };
    ASSERT_TRUE(runTool(QStringLiteral("setxkbmap"), {QStringLiteral("us")}));
    dictate(QStringLiteral("one"));
    expectText(read, QStringLiteral("one"), "in US");
    ASSERT_TRUE(runTool(QStringLiteral("setxkbmap"), {QStringLiteral("ru")}));
    dictate(QStringLiteral("two"));
    expectText(read, QStringLiteral("one two"), "in Russian alone");
    askTheAICommand();
    expectText(read, QStringLiteral("one two ") + kAnswer, "the AI command's answer in Russian alone");
    ASSERT_TRUE(runTool(QStringLiteral("setxkbmap"), {QStringLiteral("us")}));
    dictate(QStringLiteral("three"));
    expectText(read, QStringLiteral("one two ") + kAnswer + QStringLiteral(" three"), "back in US");
    EXPECT_TRUE(pasteNotices.isEmpty()) << pasteNotices.join(u'\n').toStdString();
}

TEST(PasteIntoRealPrograms, ProgramsPeopleUse)
{
    if (inChild())
        GTEST_SKIP() << "runs in the child";
    runEachOnPrivateServers({QStringLiteral("OnADesk.GnomeTerminal"), QStringLiteral("OnADesk.Tilix"), QStringLiteral("OnADesk.Mousepad"),
                             QStringLiteral("OnADesk.Chromium"), QStringLiteral("OnADesk.Firefox"), QStringLiteral("OnADesk.Emacs"),
                             QStringLiteral("OnADesk.FirefoxPasswordField"), QStringLiteral("OnADesk.ChromiumPasswordFieldItsPageUnread"),
                             QStringLiteral("OnADesk.FirefoxPasswordFieldItsPageUnread"),
                             QStringLiteral("OnADesk.CalcCellInEditMode"),
                             QStringLiteral("OnADesk.KeysFollowTheLayout"), QStringLiteral("OnADesk.MousepadBesideDiodon")});
}
