// The companion's speech client against a local server: the request, the playing line and the
// failures, which never touch the current player.
#include "app/cloud/NetworkError.h"
#include "companion/voice/CompanionError.h"
#include "companion/voice/ElevenLabsTTSClient.h"
#include "support/EventLoop.h"
#include "support/FakeAudioClipPlayer.h"
#include "support/FakeProxy.h"
#include "support/LogCapture.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Response = FakeProxy::Response;

// What the speech service answers: MP3 bytes labelled as such.
Response audio(const QByteArray &bytes, const QByteArray &type = "audio/mpeg")
{
    Response response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), type));
    response.chunks = {bytes};
    return response;
}

struct Speech : testing::Test {
    FakeProxy proxy;
    FakeAudioClipPlayers players;
    ElevenLabsTTSClient client{proxy.url(QStringLiteral("/tts")).toString(), players.factory()};

    void answer(Response response)
    {
        proxy.route("POST", QStringLiteral("/tts"), [response](const FakeProxy::Request &) { return response; });
    }
};

TEST_F(Speech, PostsTheTextAndPlaysTheAudio)
{
    answer(audio(QByteArray(3500, 'a')));
    LogCapture log;
    EventLoop::await(client.speakText(QString()));
    const FakeProxy::Request request = proxy.requestsTo(QStringLiteral("/tts")).first();
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "audio/mpeg");
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.hasHeader("x-brenvoll-device-id"));
    EXPECT_EQ(request.json(), nlohmann::json::parse(R"({"text":"","model_id":"eleven_flash_v2_5",
              "voice_settings":{"stability":0.5,"similarity_boost":0.75}})"));
    ASSERT_TRUE(client.audioPlayer);
    EXPECT_TRUE(client.audioPlayer->isPlaying());
    EXPECT_EQ(players.played, QList<QByteArray>{QByteArray(3500, 'a')});
    EXPECT_TRUE(log.contains(QStringLiteral("🔊 ElevenLabs TTS: playing 3KB audio")));
}

// A proxy that labels the MP3 it passes on as plain bytes: the bytes say it is MP3.
TEST_F(Speech, Mp3BytesArePlayedWhateverTheirLabel)
{
    const QByteArray tagged = QByteArray("ID3\x04\x00", 5) + QByteArray(40, '\0');
    const QByteArray frame = QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(40, '\0');
    for (const auto &[bytes, type] : {std::pair{tagged, QByteArray("application/octet-stream")},
                                      std::pair{frame, QByteArray("application/octet-stream")}, std::pair{frame, QByteArray()}}) {
        answer(audio(bytes, type));
        EventLoop::await(client.speakText(QStringLiteral("hi")));
        ASSERT_TRUE(client.audioPlayer) << type.toStdString();
        EXPECT_EQ(players.played.last(), bytes);
    }
    EXPECT_EQ(players.played.size(), 3);
}

TEST_F(Speech, ASmallClipIsReportedAsZeroKilobytes)
{
    answer(audio(QByteArray(1023, 'a')));
    LogCapture log;
    EventLoop::await(client.speakText(QStringLiteral("hi")));
    EXPECT_TRUE(log.contains(QStringLiteral("🔊 ElevenLabs TTS: playing 0KB audio")));
}

TEST_F(Speech, FailuresLeaveTheCurrentPlayerAlone)
{
    answer(audio("first"));
    EventLoop::await(client.speakText(QStringLiteral("one")));
    AudioClipPlayer *first = client.audioPlayer.get();

    const struct {
        const char *name;
        Response response;
        int code;
        QString description;
    } statusCases[] = {
        {"401 without a body", Response::text(401, ""), 401, QStringLiteral("TTS API error (401): ")},
        {"500 with a text", Response::text(500, "quota"), 500, QStringLiteral("TTS API error (500): quota")},
        {"body not UTF-8", Response::text(502, "\xff\xfe"), 502, QStringLiteral("TTS API error (502): Unknown error")},
        // A hostile or misdirected server: a page instead of audio, or far more than speech.
        {"not audio", Response::text(200, "<html>sign in</html>"), 200, QStringLiteral("TTS API error (200): the reply is not audio")},
        {"no type", audio("<html>", ""), 200, QStringLiteral("TTS API error (200): the reply is not audio")},
        {"bytes, not MP3", audio("{\"error\":1}", "application/octet-stream"), 200, QStringLiteral("TTS API error (200): the reply is not audio")},
        {"frame sync of a reserved layer", audio("\xff\xf9\x90\x64", "application/octet-stream"), 200,
         QStringLiteral("TTS API error (200): the reply is not audio")},
        {"huge", audio(QByteArray(ElevenLabsTTSClient::maxAudioBytes + 1024, 'a')), -1, QStringLiteral("TTS reply larger than 10 MB")},
    };
    for (const auto &c : statusCases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        try {
            EventLoop::await(client.speakText(QStringLiteral("two")));
            ADD_FAILURE() << "no error";
        } catch (const CompanionError &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("ElevenLabsTTS"));
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.description(), c.description);
        }
        EXPECT_EQ(client.audioPlayer.get(), first);
    }

    answer(audio("bad audio"));
    EXPECT_THROW(EventLoop::await(client.speakText(QStringLiteral("three"))), AudioClipPlayer::Error);
    EXPECT_EQ(client.audioPlayer.get(), first);
}

TEST_F(Speech, CancellingInFlightPlaysNothing)
{
    Response slow = audio("audio");
    slow.chunks = {"au", "dio"};
    slow.streamed = true;
    slow.pauseMs = 300;
    answer(slow);
    CancellationToken cancel;
    QTimer::singleShot(50, [cancel]() mutable { cancel.cancel(); });
    EXPECT_THROW(EventLoop::await(client.speakText(QStringLiteral("x"), cancel)), CompanionCancelled);
    EXPECT_FALSE(client.audioPlayer);
    EXPECT_TRUE(players.played.isEmpty());
}

TEST(SpeechTransport, AnUnreachableServiceFailsWithTheNetworkError)
{
    QString url;
    {
        FakeProxy gone;
        url = gone.url(QStringLiteral("/tts")).toString();
    }
    FakeAudioClipPlayers players;
    ElevenLabsTTSClient client(url, players.factory());
    EXPECT_THROW(EventLoop::await(client.speakText(QStringLiteral("x"))), NetworkError);
}

} // namespace
