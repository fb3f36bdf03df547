// Hold Control+Option, speak, release: the text lands in another application's field, the
// clipboard comes back, and the history and the log hold the dictation.
#include "dictation/ClipboardHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/VoiceSession.h"
#include "support/DictationHarness.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {
QString readClipboardWithXclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    EventLoop::runUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}
} // namespace

TEST(DictationEndToEnd, HeldControlOptionPastesTheSpokenSentence)
{
    if (const QString reason = DictationHarness::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    LogCapture log;
    DictationHarness harness;
    QString error;
    ASSERT_TRUE(harness.setUp(&error)) << error.toStdString();

    const DictationHarness::Result result = harness.dictate(QStringLiteral("I would like to order a pizza"));
    ASSERT_TRUE(result.ok) << result.error.toStdString() << " typed: " << result.typed.toStdString();
    const QString typed = result.typed.toLower();
    EXPECT_TRUE(typed.contains(QStringLiteral("pizza"))) << result.typed.toStdString();
    EXPECT_TRUE(typed.contains(QStringLiteral("order"))) << result.typed.toStdString();

    ASSERT_FALSE(DictationLog::shared().entries().isEmpty());
    const DictationLog::Entry logged = DictationLog::shared().entries().first();
    EXPECT_EQ(logged.text, result.typed);
    EXPECT_EQ(logged.pastedInto, QStringLiteral("pastetarget"));
    EXPECT_GT(logged.durationSec, 1.0);

    // The clipboard held only the dictated text, so nothing is put back over it: it still holds it.
    EXPECT_TRUE(EventLoop::runUntil([&] { return readClipboardWithXclip() == logged.text; }, 10000))
        << readClipboardWithXclip().toStdString();
    ASSERT_FALSE(ClipboardHistory::shared().entries().isEmpty());
    EXPECT_EQ(ClipboardHistory::shared().entries().first().text, logged.text);
    EXPECT_EQ(ClipboardHistory::shared().entries().first().source, QStringLiteral("Dictation"));
    EXPECT_EQ(harness.session().state(), VoiceSession::State{});
}
