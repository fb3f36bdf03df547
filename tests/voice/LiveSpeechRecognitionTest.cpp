// Live recognition on real audio: espeak-ng sentences played into the test desktop's null sink,
// heard through the shared microphone tap and recognised by PocketSphinx while they play.
#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/SpeechClip.h"
#include "voice/ContinuousSpeechRecognizer.h"
#include "voice/LiveAudioFixtures.h"
#include "voice/SharedMicCapture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Speech recognisers miss a word now and then: most of the key words must be there.
int wordsFound(const QString &text, const QStringList &keyWords)
{
    const QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    int found = 0;
    for (const QString &word : keyWords)
        found += words.contains(word) ? 1 : 0;
    return found;
}

// The sentences, each with `silence` seconds of silence before and after, in one 16 kHz file.
bool makeTalk(const QString &dir, const QStringList &sentences, double silence, const QString &out)
{
    const QString quiet = dir + QStringLiteral("/quiet.wav");
    if (!LiveAudio::run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                QStringLiteral("16"), quiet, QStringLiteral("trim"),
                                                QStringLiteral("0"), QString::number(silence)}))
        return false;
    QStringList parts{quiet};
    for (int i = 0; i < sentences.size(); ++i) {
        const QString path = dir + QStringLiteral("/said-%1.wav").arg(i);
        if (!SpeechClip::make(sentences[i], path))
            return false;
        parts << path << quiet;
    }
    return LiveAudio::run(QStringLiteral("sox"), parts + QStringList{out});
}

class LiveSpeechRecognition : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!PocketSphinxDecoder::modelFilesPresent())
            GTEST_SKIP() << "no PocketSphinx model installed";
        if (!LiveAudio::haveSoundServer())
            GTEST_SKIP() << "no sound server; run inside scripts/with-test-services.sh";
    }
    QTemporaryDir dir;
};
} // namespace

TEST_F(LiveSpeechRecognition, OneTranscriptGrowsOverTwoSentencesHeardThroughTheMicrophone)
{
    const QString talk = dir.filePath(QStringLiteral("talk.wav"));
    ASSERT_TRUE(makeTalk(dir.path(),
                         {QStringLiteral("I would like to order a pizza."),
                          QStringLiteral("I need a new phone number.")},
                         2.5, talk));

    LogCapture log;
    SharedMicCapture capture;
    ContinuousSpeechRecognizer live(std::make_shared<PocketSphinxRecognizer::Service>());
    // What observers saw, and how many cycles had ended when they saw it.
    QList<QPair<QString, int>> seen;
    auto finals = [&] { return int(log.startingWith(QStringLiteral("cycle final")).size()); };
    QObject::connect(&live, &ContinuousSpeechRecognizer::livePartialTextChanged, &live,
                     [&] { seen.append({live.livePartialText(), finals()}); });

    ASSERT_TRUE(EventLoop::await(live.start(), 30000)) << live.lastError().toStdString();
    const qint64 token = capture.addConsumer(
        [&live](const AudioBufferPtr &buffer, qint64) { live.appendAudio(buffer); });
    ASSERT_TRUE(capture.start());

    QProcess *player = LiveAudio::play(talk, &live);
    ASSERT_TRUE(EventLoop::runUntil([&] { return player->state() == QProcess::NotRunning; }, 120000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return finals() >= 2; }, 60000)) << live.livePartialText().toStdString();
    const QString transcript = live.livePartialText();

    capture.removeConsumer(token);
    capture.stop();
    live.stop();

    const QStringList first{QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"),
                            QStringLiteral("pizza")};
    const QStringList second{QStringLiteral("need"), QStringLiteral("new"), QStringLiteral("phone"),
                             QStringLiteral("number")};
    EXPECT_GE(wordsFound(transcript, first), 3) << transcript.toStdString();
    EXPECT_GE(wordsFound(transcript, second), 2) << transcript.toStdString();
    EXPECT_TRUE(live.lastError().isNull()) << live.lastError().toStdString();

    // Partial text showed up while the first sentence was still being heard.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_FALSE(seen.first().first.isEmpty());
    EXPECT_EQ(seen.first().second, 0);
    // The first final (the text shown just before its log line) stays the start of everything
    // shown after it: one growing transcript.
    QString afterFirst;
    for (const auto &[text, cyclesDone] : seen)
        if (cyclesDone == 0)
            afterFirst = text;
    ASSERT_FALSE(afterFirst.isEmpty());
    EXPECT_TRUE(transcript.startsWith(afterFirst)) << afterFirst.toStdString() << " | " << transcript.toStdString();
    EXPECT_GE(wordsFound(afterFirst, first), 3) << afterFirst.toStdString();
    EXPECT_EQ(live.livePartialText(), QString());
}
