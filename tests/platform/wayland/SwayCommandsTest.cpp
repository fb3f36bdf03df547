// sway's command socket on a headless sway of the test's own: every command is paired with its own
// answer, also after commands whose answers nobody waited for.
#include "platform/wayland/SwayCommands.h"

#include "support/EventLoop.h"
#include "support/PrivateSway.h"
#include "support/QStringPrinter.h"

#include <optional>

#include <gtest/gtest.h>

TEST(SwayCommandsOnSway, EachCommandIsJudgedByItsOwnAnswer)
{
    PrivateSway sway({});
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    SwayCommands commands(sway.commandSocket());

    struct Case {
        int unansweredBefore; // commands sent without waiting just before
        QByteArray command;
        bool succeeded;
    };
    const Case cases[] = {
        {0, "nop", true},
        {0, "[app_id=\"no such program\"] opacity 0", false},
        {3, "[app_id=\"no such program\"] opacity 0", false},
        {2, "nop", true},
        {0, "no-such-command", false},
        {1, "nop; [app_id=\"no such program\"] opacity 0", false},
    };
    for (const Case &each : cases) {
        for (int i = 0; i < each.unansweredBefore; ++i)
            commands.send(each.succeeded ? "[app_id=\"no such program\"] opacity 0" : "nop");
        EXPECT_EQ(commands.run(each.command), each.succeeded) << each.command.constData() << " after " << each.unansweredBefore;
    }
}

// Answers asked for without waiting reach their askers in turn, also when a command that waits
// comes after them.
TEST(SwayCommandsOnSway, AnAnswerAskedForComesToItsAskerAsTheEventLoopRuns)
{
    PrivateSway sway({});
    if (!sway.isRunning())
        GTEST_SKIP() << sway.error().toStdString();
    SwayCommands commands(sway.commandSocket());
    QList<bool> answers;
    commands.ask("nop", [&](bool ok) { answers << ok; });
    commands.ask("[app_id=\"no such program\"] opacity 0", [&](bool ok) { answers << ok; });
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(EventLoop::runUntil([&] { return answers.size() == 2; }, 5000));
    EXPECT_EQ(answers, (QList<bool>{true, false}));

    commands.ask("no-such-command", [&](bool ok) { answers << ok; });
    commands.send("nop");
    EXPECT_TRUE(commands.run("nop"));
    EXPECT_EQ(answers, (QList<bool>{true, false, false}));
}

TEST(SwayCommands, WithoutACompositorNothingSucceeds)
{
    SwayCommands commands(QStringLiteral("/nonexistent/sway-ipc.sock"));
    commands.send("nop");
    EXPECT_FALSE(commands.run("nop", 200));
    std::optional<bool> answer;
    commands.ask("nop", [&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, false);
}
