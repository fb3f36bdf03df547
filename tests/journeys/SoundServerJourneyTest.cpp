// The sound server or the microphone going away while the user speaks: the dictation or the
// spoken AI command ends there, the user is told, what was said until then is kept, and once a
// microphone is back the next dictation pastes as before, however long the server was gone and
// also when it only started after the app. The app has a sound server of its own here, so that
// ending it touches no other test.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateSoundServer.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

namespace {

const QStringList pizzaWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};

class SoundServerJourney : public testing::Test
{
protected:
    void SetUp() override { launch(true); }

    void launch(bool withSoundServer)
    {
        if (withSoundServer) {
            ASSERT_TRUE(sound.start()) << sound.log().toStdString();
        }
        AppJourney::Options options;
        options.environment.insert(QStringLiteral("PULSE_SERVER"), sound.address());
        journey = std::make_unique<AppJourney>(options);
        if (!journey->unavailableReason().isEmpty())
            GTEST_SKIP() << journey->unavailableReason().toStdString();
        journey->completeOnboardingSignedIn();
        journey->proxy.replyPieces = {QStringLiteral("Noted.")};
        notices = std::make_unique<FakeNotificationServer>(QStringList{QStringLiteral("body")}, journey->busAddress());
        ASSERT_TRUE(notices->isRegistered());
        ASSERT_TRUE(journey->launch()) << journey->log().toStdString();
        ASSERT_TRUE(journey->startTarget());
    }

    bool noticeShown(const QString &summary) const
    {
        for (const auto &shown : notices->shown) {
            if (shown.summary == summary)
                return true;
        }
        return false;
    }

    // Holds `key`, speaks once the microphone is open, takes the microphone away with `lose`
    // while the key is still down, then lets the key go. Whether the app is still running and,
    // with `ends`, said the recording ended there.
    testing::AssertionResult speakAndLoseTheMicrophone(const QString &key, const QByteArray &started, const QString &words,
                                                       const std::function<void()> &lose, bool ends = true)
    {
        const QByteArray interrupted = QByteArrayLiteral("Brenvoll AudioCapture: interrupted");
        const qsizetype startsBefore = journey->log().count(started);
        const qsizetype interruptionsBefore = journey->log().count(interrupted);
        if (!journey->xdotool({QStringLiteral("keydown"), key}))
            return testing::AssertionFailure() << "xdotool failed";
        if (!EventLoop::runUntil([&] { return journey->log().count(started) > startsBefore; }, 20000))
            return testing::AssertionFailure() << "the microphone did not open\n" << journey->log().toStdString();
        journey->speak(words);
        lose();
        const bool told = !ends
            || EventLoop::runUntil(
                   [&] { return journey->log().count(interrupted) > interruptionsBefore || journey->app().state() != QProcess::Running; },
                   20000);
        if (!ends)
            EventLoop::runFor(1000); // the key is held on a moment after the microphone went
        journey->xdotool({QStringLiteral("keyup"), key});
        if (journey->app().state() != QProcess::Running)
            return testing::AssertionFailure() << "the app ended (" << (journey->app().exitStatus() == QProcess::CrashExit ? "crashed" : "exited")
                                               << ")\n" << journey->log().toStdString();
        if (!told)
            return testing::AssertionFailure() << "the recording did not end with the microphone\n" << journey->log().toStdString();
        return testing::AssertionSuccess();
    }

    // A dictation into the paste target, spoken whole: whether its words land after what the field held.
    testing::AssertionResult nextDictationPastes()
    {
        if (!journey->activateTarget())
            return testing::AssertionFailure() << "the paste target did not come to the front";
        const QString before = journey->targetText();
        if (testing::AssertionResult dictated = dictate(QStringLiteral("I would like to order a pizza")); !dictated)
            return dictated;
        if (!journey->waitForTargetText(
                [&](const QString &text) { return text.size() > before.size() && SpeechClip::wordsHeard(text.mid(before.size()), pizzaWords) >= 2; },
                90000))
            return testing::AssertionFailure() << "the words did not land: " << journey->targetText().toStdString() << '\n'
                                               << journey->log().toStdString();
        return testing::AssertionSuccess();
    }

    // A dictation while no sound server runs: the key is held until the app says why it cannot
    // record (it waits a moment for a server that is restarting), and the app is still running.
    testing::AssertionResult dictationSaysThereIsNoSoundServer()
    {
        const QByteArray said = QByteArrayLiteral("capture.start failed: no sound server is running");
        const qsizetype before = journey->log().count(said);
        journey->xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")});
        const bool told = EventLoop::runUntil(
            [&] { return journey->log().count(said) > before || journey->app().state() != QProcess::Running; }, 30000);
        journey->xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")});
        if (journey->app().state() != QProcess::Running)
            return testing::AssertionFailure() << "the app ended\n" << journey->log().toStdString();
        if (!told)
            return testing::AssertionFailure() << "the app did not say that no sound server runs\n" << journey->log().toStdString();
        return testing::AssertionSuccess();
    }

    testing::AssertionResult dictate(const QString &words)
    {
        const QByteArray started = QByteArrayLiteral("Brenvoll AudioCapture: started");
        const qsizetype starts = journey->log().count(started);
        journey->xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")});
        if (!EventLoop::runUntil([&] { return journey->log().count(started) > starts; }, 20000))
            return testing::AssertionFailure() << "the microphone did not open again\n" << journey->log().toStdString();
        journey->speak(words);
        EventLoop::runFor(400);
        journey->xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")});
        return testing::AssertionSuccess();
    }

    bool targetHeard(const QStringList &words, int timeoutMs = 90000)
    {
        return journey->waitForTargetText([&](const QString &text) { return SpeechClip::wordsHeard(text, words) >= 2; }, timeoutMs);
    }

    PrivateSoundServer sound;
    std::unique_ptr<AppJourney> journey;
    std::unique_ptr<FakeNotificationServer> notices;
};

} // namespace

TEST_F(SoundServerJourney, TheServerEndsMidDictationAndMidCommandAndTheNextDictationPastes)
{
    // A dictation: the server is killed while the key is still held.
    ASSERT_TRUE(speakAndLoseTheMicrophone(QStringLiteral("Menu"), "Brenvoll AudioCapture: started",
                                          QStringLiteral("I would like to order a pizza"), [&] { sound.kill(); }));
    EXPECT_TRUE(targetHeard(pizzaWords)) << journey->targetText().toStdString() << '\n' << journey->log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return noticeShown(QStringLiteral("Dictation stopped: the microphone went away")); }, 20000));

    // A spoken AI command, the same way, once the server is back.
    ASSERT_TRUE(sound.start()) << sound.log().toStdString();
    ASSERT_TRUE(journey->activateTarget());
    ASSERT_TRUE(speakAndLoseTheMicrophone(QStringLiteral("Control_L"), "AI Command: mic capture started",
                                          QStringLiteral("I would like to order a pizza"), [&] { sound.kill(); }));
    ASSERT_TRUE(journey->waitForRequest(QStringLiteral("/v1/chat"), 90000)) << journey->log().toStdString();
    EXPECT_TRUE(journey->waitForTargetText([](const QString &text) { return text.contains(QStringLiteral("Noted.")); }, 30000))
        << journey->targetText().toStdString() << '\n' << journey->log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return noticeShown(QStringLiteral("The microphone went away")); }, 20000));

    // The server started again: a dictation pastes as before.
    ASSERT_TRUE(sound.start()) << sound.log().toStdString();
    EXPECT_TRUE(nextDictationPastes());
    EXPECT_EQ(journey->terminate(), 0) << journey->log().toStdString();
}

// The sound server moves the recording to the source it has left (here the sink's monitor), as it
// does for a headset unplugged beside a built-in microphone: the dictation may go on, and what was
// said is pasted either way.
TEST_F(SoundServerJourney, TheMicrophoneIsUnpluggedMidDictationAndPluggedBackIn)
{
    ASSERT_TRUE(speakAndLoseTheMicrophone(QStringLiteral("Menu"), "Brenvoll AudioCapture: started",
                                          QStringLiteral("I would like to order a pizza"), [&] { sound.removeMicrophone(); }, false));
    EXPECT_TRUE(targetHeard(pizzaWords)) << journey->targetText().toStdString() << '\n' << journey->log().toStdString();

    ASSERT_TRUE(sound.addMicrophone());
    EXPECT_TRUE(nextDictationPastes());
    EXPECT_EQ(journey->terminate(), 0) << journey->log().toStdString();
}

// The server is killed mid-dictation and stays away for a while (a crash with a restart delay, an
// update of the sound server); the next dictation once it is back pastes, whatever the outage.
class SoundServerOutageJourney : public SoundServerJourney, public testing::WithParamInterface<int>
{
};

TEST_P(SoundServerOutageJourney, TheNextDictationAfterTheServerIsBackPastes)
{
    const int outageMs = GetParam() * 1000;
    ASSERT_TRUE(speakAndLoseTheMicrophone(QStringLiteral("Menu"), "Brenvoll AudioCapture: started",
                                          QStringLiteral("I would like to order a pizza"), [&] { sound.kill(); }));
    QElapsedTimer away;
    away.start();
    EXPECT_TRUE(targetHeard(pizzaWords)) << journey->targetText().toStdString() << '\n' << journey->log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return noticeShown(QStringLiteral("Dictation stopped: the microphone went away")); }, 20000));
    // A longer outage: a dictation meanwhile is told why it cannot record.
    if (outageMs > 5000) {
        EXPECT_TRUE(dictationSaysThereIsNoSoundServer());
    }
    // The outage itself is what is tried here, so its length is waited out.
    EventLoop::runFor(int(std::max<qint64>(0, outageMs - away.elapsed())));

    ASSERT_TRUE(sound.start()) << sound.log().toStdString();
    EXPECT_TRUE(nextDictationPastes());
    // And again, as every later dictation does.
    EXPECT_TRUE(nextDictationPastes());
    EXPECT_EQ(journey->terminate(), 0) << journey->log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Seconds, SoundServerOutageJourney, testing::Values(1, 6, 30),
                         [](const testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "s"; });

// The desktop's sound server starts after the app (a session that brings it up late, a user who
// starts it by hand): a dictation before says there is none, and the first one after pastes.
class LateSoundServerJourney : public SoundServerJourney
{
protected:
    void SetUp() override { launch(false); }
};

TEST_F(LateSoundServerJourney, TheFirstDictationAfterTheServerStartsPastes)
{
    ASSERT_TRUE(journey->activateTarget());
    EXPECT_TRUE(dictationSaysThereIsNoSoundServer());
    ASSERT_TRUE(sound.start()) << sound.log().toStdString();
    EXPECT_TRUE(nextDictationPastes());
    EXPECT_EQ(journey->terminate(), 0) << journey->log().toStdString();
}
