// Parlune's windows on sway stand where they stand on X11 and above the native Wayland program in
// front: the first run's window in the middle of the screen, the pill beside the pointer (the
// notch's dashboard: WaylandNotchJourneyTest). Positions are read from Xwayland, what is in front
// from the compositor's own picture of its output.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "journeys/WindowPictures.h"
#include "pill-ui/PillPlacement.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace {
const QColor kTargetColour(0x2a, 0x7a, 0xb0);
const QColor kLaterColour(0xd0, 0x6a, 0x2c);
const QRect kOutput(0, 0, 1280, 800);


// Parlune signed in, with the native program in its colour filling the screen.
bool launchSignedInOverTheTarget(AppJourney &journey)
{
    journey.completeOnboardingSignedIn();
    return journey.launch() && journey.startTarget({QStringLiteral("--background"), kTargetColour.name()});
}

double coveredShare(const QImage &picture, QRect area)
{
    return WindowPictures::coveredShare(picture, area, kTargetColour);
}
using WindowPictures::describe;
using WindowPictures::keep;
using WindowPictures::settledGeometry;

// An X window as sway's tree has it.
struct SwayWindow {
    QString workspace; // "__i3_scratch" for the scratchpad
    bool visible = false;
    bool focused = false;
    QRect rect;
};

// The first window of sway's tree that `matches`.
std::optional<SwayWindow> findInTree(const QJsonObject &node, const std::function<bool(const QJsonObject &)> &matches, QString workspace)
{
    if (node.value(QStringLiteral("type")).toString() == QLatin1String("workspace"))
        workspace = node.value(QStringLiteral("name")).toString();
    if (node.contains(QStringLiteral("window")) && matches(node)) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        return SwayWindow{workspace, node.value(QStringLiteral("visible")).toBool(), node.value(QStringLiteral("focused")).toBool(),
                          QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                                rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt())};
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            if (std::optional<SwayWindow> found = findInTree(child.toObject(), matches, workspace))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<SwayWindow> swayWindow(AppJourney &journey, const std::function<bool(const QJsonObject &)> &matches)
{
    QString tree;
    journey.run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}, &tree);
    return findInTree(QJsonDocument::fromJson(tree.toUtf8()).object(), matches, {});
}

// The X window `window`.
std::optional<SwayWindow> swayWindow(AppJourney &journey, quint64 window)
{
    return swayWindow(journey, [window](const QJsonObject &node) { return quint64(node.value(QStringLiteral("window")).toDouble()) == window; });
}

// The rules sway was sent (each `no_focus` and `for_window` command it ran), as its log tells them.
QStringList rulesSent(const QString &swayLog)
{
    static const QRegularExpression handled(QStringLiteral("Handling command '((?:no_focus|for_window) .*)'$"),
                                            QRegularExpression::MultilineOption);
    QStringList rules;
    for (QRegularExpressionMatchIterator it = handled.globalMatch(swayLog); it.hasNext();)
        rules.append(it.next().captured(1));
    return rules;
}

// How many of them sway keeps: a rule it already has it keeps once.
qsizetype rulesKept(const QString &swayLog)
{
    static const QRegularExpression had(QStringLiteral("(no_focus|for_window) already exists"));
    return rulesSent(swayLog).size() - swayLog.count(had);
}

// A later X program with windows of the ids `windows`, once it has them; the ids it got.
std::unique_ptr<QProcess> startLaterProgram(AppJourney &journey, const QList<quint64> &windows, QList<quint64> *got)
{
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(journey.environment());
    QStringList arguments{kLaterColour.name()};
    for (const quint64 window : windows)
        arguments.append(QString::number(window));
    program->start(qEnvironmentVariable("PARLUNE_LATER_X_PROGRAM"), arguments);
    QByteArray output;
    EventLoop::runUntil(
        [&] {
            output += program->readAllStandardOutput();
            return output.contains("READY\n") || program->state() == QProcess::NotRunning;
        },
        40000);
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("WINDOW "))
            got->append(line.mid(7).toULongLong());
    }
    return program;
}
} // namespace

TEST(SwayWindowsJourney, TheFirstRunsWindowStandsInTheMiddleAboveANativeProgramAndShowsItsBindingLines)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), kTargetColour.name()}));
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Welcome to Parlune$"), 30000)) << journey.log().toStdString();
    const QRect window = settledGeometry(journey, QStringLiteral("^Welcome to Parlune$"));
    EXPECT_LE(std::abs(window.center().x() - kOutput.center().x()), 2) << describe(window);
    EXPECT_LE(std::abs(window.center().y() - kOutput.center().y()), 2) << describe(window);
    EventLoop::runFor(500);
    const QImage picture = journey.screenshot();
    ASSERT_FALSE(picture.isNull());
    keep(picture, QStringLiteral("sway-onboarding"));
    EXPECT_GT(coveredShare(picture, window.adjusted(20, 20, -20, -20)), 0.95) << describe(window);
    // The program stays visible around it, and the first step names this session.
    EXPECT_LT(coveredShare(picture, QRect(40, 700, 60, 60)), 0.05);
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("Linux (Wayland)"))) << journey.screenText().toStdString();

    // The keys step shows sway's binding lines above the footer, never under its buttons; the
    // page scrolls to the last of them.
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), QStringLiteral("Return")}));
        EventLoop::runFor(700);
    }
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("sway/config"))) << journey.screenText().toStdString();
    const std::optional<QPoint> back = journey.findOnScreen(QStringLiteral("Back"));
    ASSERT_TRUE(back.has_value()) << journey.screenText().toStdString();
    const QRect footerRow(window.left(), back->y() - 18, window.width(), 36);
    keep(journey.screenshot(), QStringLiteral("sway-onboarding-keys"));
    EXPECT_FALSE(journey.screenText(footerRow).contains(QStringLiteral("bindsym"))) << journey.screenText(footerRow).toStdString();
    for (int notch = 0; notch < 10; ++notch)
        journey.click({window.center().x(), back->y() - 120}, 5);
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("pill tap"), 5000, window.adjusted(0, 0, 0, -(window.bottom() - footerRow.top()))))
        << journey.screenText().toStdString();
    // Below them: whether sway has them (it does, here) and whether a key came through yet.
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("configuration has these lines"))) << journey.screenText().toStdString();
    EXPECT_TRUE(journey.waitForScreenText(QStringLiteral("No key has reached Parlune"))) << journey.screenText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

TEST(SwayWindowsJourney, ThePillStandsBesideThePointerAboveANativeProgram)
{
    AppJourney journey(AppJourney::onSway());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(launchSignedInOverTheTarget(journey)) << journey.log().toStdString();

    ASSERT_TRUE(journey.wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"),
                               QStringLiteral("-k"), QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"),
                               QStringLiteral("-m"), QStringLiteral("logo")}));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    const QRect pill = settledGeometry(journey, QStringLiteral("^Parlune Pill$"));
    // Beside the pointer as Xwayland knows it, as on X11; not where sway centres floating windows.
    QString location;
    journey.run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}, &location);
    QPoint pointer;
    for (const QString &line : location.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("X=")))
            pointer.setX(line.mid(2).toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            pointer.setY(line.mid(2).toInt());
    }
    const QPoint expected = PillPlacement::origin(pointer, pill.size(), kOutput).toPoint();
    EXPECT_LE((pill.topLeft() - expected).manhattanLength(), 2) << describe(pill) << " pointer " << pointer.x() << "," << pointer.y();
    EXPECT_NE(pill.center(), kOutput.center()) << describe(pill);
    EventLoop::runFor(500);
    const QImage withPill = journey.screenshot();
    ASSERT_FALSE(withPill.isNull());
    keep(withPill, QStringLiteral("sway-pill"));
    EXPECT_GT(coveredShare(withPill, pill.adjusted(40, 40, -40, -40)), 0.9) << describe(pill);
    // Escape closes the first run's quick guide, then the pill.
    for (int i = 0; i < 3 && !journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty(); ++i) {
        ASSERT_TRUE(journey.wtype({QStringLiteral("-k"), QStringLiteral("Escape")}));
        journey.waitForNoWindow(QStringLiteral("^Parlune Pill$"), 2000);
    }
    ASSERT_TRUE(journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty()) << journey.log().toStdString();

    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// sway keeps a rule until it ends, and X gives the id of a window whose program has gone to the
// window of a program that comes later: whatever Parlune leaves in sway must name no window by its
// id. After Parlune quits, as the session ends it or killed, an X program that gets the ids of all
// Parlune's windows (its keys' window in the scratchpad, the dashboard opened by a rest without the
// keys) shows each window where it belongs, at full opacity, with the keys. And a second launch,
// while that program still holds the first one's ids, leaves sway no more rules than the first.
TEST(SwayWindowsJourney, AnXProgramThatGetsTheIdsOfParlunesWindowsAfterItQuitsShowsThemWithTheKeys)
{
    AppJourney::Options options = AppJourney::onSway();
    // The keys stay where the user put them while the pointer moves, as in the notch's journeys.
    options.swayConfig << QStringLiteral("focus_follows_mouse no");
    options.swayDebugLog = true;
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), kTargetColour.name()}));
    ASSERT_TRUE(journey.moveMouse({kOutput.width() / 2, 500}));
    ASSERT_TRUE(ModelPicture::waitForTheProgram(journey, kTargetColour, AppJourney::Desktop::Sway));
    const QString dashboard = QStringLiteral("^Parlune Dashboard$");

    struct Quit {
        const char *name;
        int signal;
    };
    std::list<std::unique_ptr<QProcess>> laterPrograms; // each keeps the ids it got until the end
    QList<qsizetype> rulesKeptAfter;
    for (const Quit quit : {Quit{"SIGTERM", SIGTERM}, Quit{"SIGKILL", SIGKILL}}) {
        SCOPED_TRACE(quit.name);
        const qsizetype from = journey.log().size();
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        ASSERT_TRUE(EventLoop::runUntil(
            [&] { return journey.log().indexOf("Brenvoll KeyboardHold: ready to hold the keys for the pill on sway", from) >= 0; }, 30000))
            << journey.log().toStdString();
        // The window that takes the keys for the pill waits in the scratchpad.
        const std::optional<SwayWindow> keys = swayWindow(
            journey, [](const QJsonObject &node) { return node.value(QStringLiteral("name")).toString() == QLatin1String("Parlune keys"); });
        ASSERT_TRUE(keys.has_value());
        EXPECT_EQ(keys->workspace, QStringLiteral("__i3_scratch"));
        EXPECT_FALSE(keys->focused);
        // sway tells a window that comes up under a pointer at rest nothing until the pointer
        // moves: the notch's band may still be on its way on a busy machine, so the pointer
        // stirs at the top, as a hand does, until the dashboard comes.
        bool opened = false;
        for (int step = 0; step < 10 && !opened; ++step) {
            ASSERT_TRUE(journey.moveMouse({kOutput.width() / 2 + step % 2, 2}));
            opened = journey.waitForWindow(dashboard, 4000);
        }
        ASSERT_TRUE(opened) << journey.log().toStdString();
        ASSERT_TRUE(journey.moveMouse({kOutput.width() / 2, 500}));
        ASSERT_TRUE(journey.waitForNoWindow(dashboard)) << journey.log().toStdString();

        QString found;
        journey.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(journey.app().processId())},
                    &found);
        QList<quint64> parlunes;
        for (const QString &line : found.split(u'\n', Qt::SkipEmptyParts))
            parlunes.append(line.trimmed().toULongLong());
        ASSERT_FALSE(parlunes.isEmpty());
        rulesKeptAfter.append(rulesKept(journey.desktopLog(QStringLiteral("sway"))));
        ::kill(pid_t(journey.app().processId()), quit.signal);
        journey.waitForExit();
        ASSERT_EQ(journey.app().state(), QProcess::NotRunning);

        QList<quint64> reused;
        laterPrograms.push_back(startLaterProgram(journey, parlunes, &reused));
        QProcess &later = *laterPrograms.back();
        std::sort(parlunes.begin(), parlunes.end());
        std::sort(reused.begin(), reused.end());
        ASSERT_EQ(reused, parlunes) << "the later program got only some of the ids";
        for (const quint64 window : reused) {
            SCOPED_TRACE("window " + std::to_string(window));
            later.write("map " + QByteArray::number(window) + '\n');
            std::optional<SwayWindow> shown;
            // Mapped, sway gives it the keys.
            EXPECT_TRUE(EventLoop::runUntil([&] { return (shown = swayWindow(journey, window)) && shown->focused; }, 20000))
                << (shown ? "it stands on " + shown->workspace.toStdString() + " without the keys" : "sway never mapped it");
            ASSERT_TRUE(shown.has_value());
            EXPECT_NE(shown->workspace, QStringLiteral("__i3_scratch"));
            EXPECT_TRUE(shown->visible);
            // At full opacity: the picture shows it.
            const QRect inside = shown->rect.adjusted(10, 10, -10, -10);
            double share = 0;
            EXPECT_TRUE(EventLoop::runUntil(
                [&] {
                    share = 1 - WindowPictures::coveredShare(journey.screenshot(), inside, kLaterColour);
                    return share > 0.9;
                },
                10000))
                << share << " of " << describe(inside);
            later.write("unmap " + QByteArray::number(window) + '\n');
            EXPECT_TRUE(EventLoop::runUntil([&] { return !swayWindow(journey, window); }, 20000));
        }
    }
    // No rule names a window by its X id, and the second launch added none.
    for (const QString &rule : rulesSent(journey.desktopLog(QStringLiteral("sway"))))
        EXPECT_FALSE(rule.contains(QRegularExpression(QStringLiteral("[\\[ ](con_)?id=")))) << rule.toStdString();
    ASSERT_EQ(rulesKeptAfter.size(), 2);
    EXPECT_GT(rulesKeptAfter[0], 0);
    EXPECT_EQ(rulesKeptAfter[1], rulesKeptAfter[0]);
    for (const std::unique_ptr<QProcess> &later : laterPrograms) {
        later->closeWriteChannel();
        later->waitForFinished(5000);
    }
}
