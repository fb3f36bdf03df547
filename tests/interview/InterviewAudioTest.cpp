// The session on the test desktop's real audio: speech played into the null sink is what the
// computer plays (the other side) and also what the microphone hears.
#include "interview/LiveInterviewSession.h"

#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/PulseMonitorAudioSource.h"
#include "voice/recognition/AppleSpeechClient.h"

#include "support/EventLoop.h"
#include "support/FakeSpeechEngine.h"
#include "support/LogCapture.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"
#include "voice/live/LiveAudioFixtures.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

QCoro::Task<bool> granted()
{
    co_return true;
}

TEST(InterviewAudio, TheOtherSideBecomesAnInterviewerTurnWhileTheMicrophoneIsGated)
{
    if (!LiveAudio::haveSoundServer())
        GTEST_SKIP() << "no sound server; run inside scripts/with-test-services.sh";
    QTemporaryDir dir;
    // Spoken slowly enough for the recogniser stand-in, with silence after it to end the utterance.
    const QString sentence = dir.filePath(u"sentence.wav"_s);
    const QString speech = dir.filePath(u"question.wav"_s);
    ASSERT_TRUE(SpeechClip::make(u"I would like to order a pizza with cheese and a cold drink."_s, sentence));
    ASSERT_TRUE(LiveAudio::run(u"sox"_s, {sentence, speech, u"pad"_s, u"0.3"_s, u"1.5"_s}));
    const QString utterances = dir.filePath(u"utterances"_s);
    QDir().mkpath(utterances);

    // No on-device model here: the OS recogniser stand-in transcribes the other side.
    auto engine = std::make_shared<FakeSpeechEngine::Script>();
    engine->loadError = u"no model on this desktop"_s;
    LiveInterviewSession::Services services;
    services.systemAudio = [] { return std::make_unique<PulseMonitorAudioSource>(); };
    services.speech = std::make_shared<PocketSphinxRecognizer::Service>();
    services.whisperEngine = [engine] { return std::make_unique<FakeSpeechEngine>(engine); };
    services.microphonePermission = [] { return granted(); };
    services.utteranceFolder = utterances;
    LiveInterviewSession session(std::move(services));

    LogCapture log;
    EventLoop::await(session.start());
    ASSERT_TRUE(session.isRunning()) << session.lastErrorText().toStdString();
    ASSERT_TRUE(session.systemAudioActive()) << session.lastErrorText().toStdString();

    QObject owner;
    QProcess *player = LiveAudio::play(speech, &owner);
    ASSERT_TRUE(EventLoop::runUntil([&] { return player->state() == QProcess::NotRunning; }, 60000));
    const auto interviewerTurn = [&]() -> std::optional<InterviewTurn> {
        for (const InterviewTurn &turn : session.turns()) {
            if (turn.role == InterviewSpeakerRole::interviewer)
                return turn;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(EventLoop::runUntil([&] { return interviewerTurn().has_value(); }, 60000)) << session.fullTranscript().toStdString();
    session.stop();

    // The recogniser misses a word now and then: most of the key words must be there.
    const QStringList words = interviewerTurn()->text.toLower().split(QRegularExpression(u"[^a-z']+"_s), Qt::SkipEmptyParts);
    int found = 0;
    for (const QString &word : {u"would"_s, u"like"_s, u"order"_s, u"pizza"_s})
        found += words.contains(word) ? 1 : 0;
    EXPECT_GE(found, 2) << interviewerTurn()->text.toStdString();
    EXPECT_TRUE(log.contains(u"Brenvoll InterviewSession: mic gate CLOSED (interviewer speaking)"_s));
    EXPECT_TRUE(log.contains(u"Brenvoll InterviewSession: mic gate OPEN (interviewer paused)"_s));
    EXPECT_GT(session.sysAudioBuffers(), 0);
    EXPECT_GE(session.sysAudioUtterances(), 1);
    EXPECT_TRUE(EventLoop::runUntil([&] { return QDir(utterances).isEmpty(); }, 10000));
}
} // namespace
