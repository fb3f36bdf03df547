// One command at a time, whichever key or gesture starts it: a start while another command runs
// is dropped with a line, and the end of that dropped hold does not end the command that runs.
#include "app/CommandLatch.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {
using Road = CommandLatch::Road;
}

TEST(CommandLatch, AStartWhileACommandRunsIsDroppedAndSoIsItsEnd)
{
    LogCapture log;
    bool running = false;
    CommandLatch latch([&running](Road) { return running; });

    // An AI-command hold starts; the command runs from then on.
    ASSERT_TRUE(latch.start(Road::AICommandHold, QStringLiteral("the AI command hold")));
    running = true;
    // A tap of the same key, a dictation hold and push-to-talk meanwhile: all dropped, and the
    // ends of the dropped holds do nothing.
    EXPECT_FALSE(latch.start(Road::AICommandTap, QStringLiteral("the AI command tap")));
    EXPECT_FALSE(latch.start(Road::ActivationHold, QStringLiteral("the dictation")));
    EXPECT_FALSE(latch.start(Road::PushToTalk, QStringLiteral("the push-to-talk dictation")));
    EXPECT_FALSE(latch.end(Road::ActivationHold));
    EXPECT_FALSE(latch.end(Road::PushToTalk));
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll AppDelegate: the AI command tap dropped, a command is running")));
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll AppDelegate: the dictation dropped, a command is running")));

    // The hold that runs ends once.
    EXPECT_TRUE(latch.end(Road::AICommandHold));
    EXPECT_FALSE(latch.end(Road::AICommandHold));

    // Once nothing runs, each road starts again; a tap has no end to wait for.
    running = false;
    EXPECT_TRUE(latch.start(Road::AICommandTap, QStringLiteral("the AI command tap")));
    EXPECT_FALSE(latch.end(Road::AICommandTap));
    EXPECT_TRUE(latch.start(Road::ActivationShiftHold, QStringLiteral("the AI command hold")));
    EXPECT_TRUE(latch.end(Road::ActivationShiftHold));
}
