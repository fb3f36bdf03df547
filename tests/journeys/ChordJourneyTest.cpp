// Control is the modifier of nearly every chord on Linux, and Control with the pointer is daily
// work: a link opened in a new tab, a selection grown, a page zoomed, a copy dragged. None of them
// is the AI command, which a tap or a hold of Control alone runs: the chords below, made over
// another program's field, ask the model nothing and leave the field and the clipboard as they were.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

struct Chord {
    const char *what;
    // One xdotool run, so that its own pauses time the keys and buttons.
    QStringList steps;
};

QStringList steps(const char *line)
{
    return QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QList<Chord> &chords()
{
    static const QList<Chord> list = {
        {"Ctrl+click, Control down 50 ms either side", steps("keydown Control_L sleep 0.05 click 1 sleep 0.05 keyup Control_L")},
        {"Ctrl+click after 0.7 s", steps("keydown Control_L sleep 0.7 click 1 sleep 0.05 keyup Control_L")},
        {"Ctrl+right click", steps("keydown Control_L sleep 0.05 click 3 sleep 0.05 keyup Control_L key Escape")},
        {"Control held, three wheel steps", steps("keydown Control_L sleep 0.6 click 4 click 4 click 4 sleep 0.05 keyup Control_L")},
        {"Control held, then a drag",
         steps("keydown Control_L sleep 0.6 mousedown 1 mousemove_relative 40 0 sleep 0.1 mouseup 1 keyup Control_L")},
        {"Control, then Shift at 0.25 s", steps("keydown Control_L sleep 0.25 keydown Shift_L sleep 0.1 keyup Shift_L keyup Control_L")},
        {"Control, then Shift at 0.6 s", steps("keydown Control_L sleep 0.6 keydown Shift_L sleep 0.1 keyup Shift_L keyup Control_L")},
        {"Control+Alt with a drag",
         steps("keydown Control_L keydown Alt_L sleep 0.6 mousedown 1 mousemove_relative 40 0 sleep 0.1 mouseup 1 keyup Alt_L keyup Control_L")},
    };
    return list;
}

// Every press of left Control the AI command's key heard ends in one of these lines.
int controlReleasesJudged(const QByteArray &log)
{
    return int(log.count("Brenvoll FnTapDetector: release ignored (key=")) + int(log.count("Brenvoll FnTapDetector: TAP (held "))
        + int(log.count("Brenvoll FnTapDetector: HOLD end (held "));
}

} // namespace

TEST(ChordJourney, ControlWithThePointerOrALateShiftAsksNothingAndTheTapStillDoes)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("THE SILENT ANSWER")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll FnTapDetector: installed (key=leftControl)")) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());
    ASSERT_TRUE(journey.setClipboard(QStringLiteral("the user's own clipboard")));
    const QList<quint64> targets = journey.windows(QStringLiteral("^Paste target$"));
    ASSERT_FALSE(targets.isEmpty());

    int judged = 0;
    for (const Chord &chord : chords()) {
        SCOPED_TRACE(chord.what);
        ASSERT_TRUE(journey.activateTarget());
        const QRect field = journey.geometry(targets.first());
        ASSERT_TRUE(journey.moveMouse(field.center()));
        ASSERT_TRUE(journey.xdotool(chord.steps));
        ++judged;
        ASSERT_TRUE(EventLoop::runUntil([&] { return controlReleasesJudged(journey.log()) >= judged; }, 20000))
            << journey.log().toStdString();
    }
    const QByteArray log = journey.log();
    EXPECT_EQ(log.count("Brenvoll FnTapDetector: release ignored (key=true"), chords().size()) << log.toStdString();
    EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty()) << log.toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.clipboard(), QStringLiteral("the user's own clipboard"));

    // Control alone is still the AI command: its tap asks once and pastes the answer, alone.
    ASSERT_TRUE(journey.activateTarget());
    ASSERT_TRUE(journey.key(QStringLiteral("Control_L")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 30000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("THE SILENT ANSWER"); }, 30000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).size(), 1);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A hold of Control alone, spoken over, is the spoken AI command: its answer is pasted.
TEST(ChordJourney, ControlHeldAloneWithSpeechPastesTheSpokenCommandsAnswer)
{
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("THE SPOKEN ANSWER")};
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startTarget());

    ASSERT_TRUE(journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")}));
    ASSERT_TRUE(journey.waitForLog("Brenvoll FnTapDetector: HOLD start")) << journey.log().toStdString();
    EXPECT_TRUE(journey.speak(QStringLiteral("Summarise what is on my screen")));
    ASSERT_TRUE(journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")}));

    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 90000)) << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("THE SPOKEN ANSWER"); }, 60000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
