// The OpenAI transcription provider against a local HTTP server standing in for the API.
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/LogCapture.h"
#include "support/TranscriptRecorder.h"
#include "voice/providers/OpenAIAudioTranscriptionProvider.h"
#include "voice/providers/RerozWAVFileBuilder.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

using Provider = OpenAIAudioTranscriptionProvider;
using Session = OpenAIAudioTranscriptionSession;

namespace {
const QString kPath = QStringLiteral("/v1/audio/transcriptions");
// The whole text is compared byte for byte with the upload, so a change of wording in the provider
// has to be repeated here. Key terms are joined with commas and followed by a full stop.
const QString kPrompt = QStringLiteral(
    "This is a short push-to-talk transcript for a coding and product app. Expect product names, technical terms, "
    "and app-specific vocabulary such as: Codex, Xcode.");

// 1000 mono samples at 16 kHz, 62.5 ms. The index shifts the phase, so buffers 0 to 15 join into
// one unbroken sine of 16000 samples, and a lost, repeated or swapped buffer changes the resulting
// audio.
AudioBufferPtr buffer16k(int index)
{
    auto buffer = std::make_shared<AudioBuffer>();
    buffer->format = {16000, 1};
    for (int i = 0; i < 1000; ++i)
        buffer->samples.push_back(float(0.25 * std::sin((index * 1000 + i) * 0.07)));
    return buffer;
}

// One second of audio in sixteen buffers, and the PCM it must become.
QByteArray oneSecondPcm()
{
    // One converter handles all sixteen buffers in order, so anything it carries over from one
    // buffer to the next is part of the expected bytes as well.
    RerozPCM16AudioConverter converter(16000);
    QByteArray pcm;
    for (int i = 0; i < 16; ++i)
        pcm += *converter.convertToPCM16Data(*buffer16k(i));
    return pcm;
}
} // namespace

class OpenAI : public testing::Test
{
protected:
    Provider::Options options()
    {
        Provider::Options o;
        o.transcriptionsUrl = proxy.url(kPath);
        o.apiKey = [] { return std::optional<QString>(QStringLiteral("sk-test")); };
        // Every setting reads as absent, so the provider falls back to its default model unless a
        // test supplies another lookup.
        o.stringValue = [](const QString &) { return std::optional<QString>(); };
        return o;
    }

    RerozStreamingTranscriptionSessionPtr start(Provider::Options o, QStringList keyterms = {})
    {
        Provider provider(std::move(o));
        return EventLoop::await(provider.startStreamingSession(keyterms, TranscriptRecorder::onUpdate(recorder),
                                                               TranscriptRecorder::onFinal(recorder),
                                                               TranscriptRecorder::onError(recorder)));
    }

    void answer(FakeProxy::Response response)
    {
        proxy.route("POST", kPath, [response](const FakeProxy::Request &) { return response; });
    }

    void speakOneSecond(const RerozStreamingTranscriptionSessionPtr &session)
    {
        for (int i = 0; i < 16; ++i)
            session->appendAudioBuffer(buffer16k(i));
    }

    // True on failure as well as on success, so a test waiting for a transcript stops at once when
    // an error arrives and then shows it in its comparisons.
    bool finished() { return !recorder->finalsNow().isEmpty() || !recorder->errorsNow().isEmpty(); }

    FakeProxy proxy;
    std::shared_ptr<TranscriptRecorder> recorder = std::make_shared<TranscriptRecorder>();
};

TEST_F(OpenAI, MultipartBodyIsByteForByte)
{
    // The smallest useful clip, a single 16-bit sample. Its length is passed explicitly, and the
    // comparison covers the zero bytes of the WAV header too.
    const QByteArray wav = RerozWAVFileBuilder::buildWAVData(QByteArray("\x01\x02", 2), 16000, 1, 16);
    const QByteArray head = "--Boundary-X\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-4o-transcribe\r\n"
                            "--Boundary-X\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
                            "--Boundary-X\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n";
    const QByteArray prompt = "--Boundary-X\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n" + kPrompt.toUtf8() + "\r\n";
    // The file comes last, after the optional prompt, and is followed by the closing boundary with
    // its two extra dashes. A multipart body without that ending is incomplete.
    const QByteArray file = "--Boundary-X\r\nContent-Disposition: form-data; name=\"file\"; filename=\"voice-input.wav\"\r\n"
                            "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n--Boundary-X--\r\n";
    struct Case {
        QStringList keyterms;
        QByteArray expected;
    };
    // Key terms that are all blank give the same body as none: the prompt part disappears
    // completely. In the last case the terms are trimmed and the empty one is dropped before they
    // are joined.
    const QList<Case> cases = {
        {{}, head + file},
        {{QStringLiteral(" "), QStringLiteral("\n")}, head + file},
        {{QStringLiteral(" Codex "), QString(), QStringLiteral("Xcode")}, head + prompt + file},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Session::makeMultipartRequestBody(QStringLiteral("Boundary-X"), wav, QStringLiteral("gpt-4o-transcribe"), c.keyterms),
                  c.expected);
}

TEST_F(OpenAI, UploadsTheCollectedSecondOnceAndDeliversTheText)
{
    answer(FakeProxy::Response::json(200, {{"text", "  Hello there \n"}}));
    RerozStreamingTranscriptionSessionPtr session = start(options(), {QStringLiteral("Codex"), QStringLiteral(" Xcode ")});
    EXPECT_DOUBLE_EQ(session->finalTranscriptFallbackDelaySeconds(), 8.0);
    EXPECT_TRUE(proxy.requests.isEmpty()); // nothing goes out before the request
    speakOneSecond(session);
    session->requestFinalTranscript();
    session->appendAudioBuffer(buffer16k(99)); // too late: not part of the upload
    session->requestFinalTranscript(); // no second upload
    ASSERT_TRUE(EventLoop::runUntil([&] { return finished(); }, 15000));
    // The upload brings a single answer, so the trimmed text is reported once as an update and
    // once as the final.
    EXPECT_EQ(recorder->updatesNow(), QStringList{QStringLiteral("Hello there")});
    EXPECT_EQ(recorder->finalsNow(), QStringList{QStringLiteral("Hello there")});
    // A second upload would start after the first final at the earliest moment the loop allows, so
    // it gets 200 ms to show up before the requests are counted.
    EventLoop::runFor(200);
    ASSERT_EQ(proxy.requests.size(), 1);

    const FakeProxy::Request &request = proxy.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kPath);
    EXPECT_EQ(request.header("authorization"), "Bearer sk-test");
    // The boundary is a new upper-case UUID for each upload. It cannot be predicted, so it is read
    // from the header and used to build the expected body.
    const QRegularExpression contentType(QStringLiteral(
        "^multipart/form-data; boundary=(Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
    const QRegularExpressionMatch match = contentType.match(QString::fromUtf8(request.header("content-type")));
    ASSERT_TRUE(match.hasMatch()) << request.header("content-type").toStdString();
    const QString boundary = match.captured(1);

    const QByteArray wav = RerozWAVFileBuilder::buildWAVData(oneSecondPcm(), 16000, 1, 16);
    // 16000 samples of two bytes are 32000 bytes of audio, plus the 44-byte WAV header.
    EXPECT_EQ(wav.size(), 32044);
    const QByteArray expected = Session::makeMultipartRequestBody(boundary, wav, QStringLiteral("gpt-4o-transcribe"),
                                                                  {QStringLiteral("Codex"), QStringLiteral("Xcode")});
    // Equality also proves that the buffer appended after the request was left out, and that the
    // sixteen others were kept in order.
    EXPECT_EQ(request.body, expected);
    EXPECT_TRUE(request.body.contains(kPrompt.toUtf8()));
}

TEST_F(OpenAI, AnswersAndFailures)
{
    struct Case {
        const char *name;
        FakeProxy::Response response;
        QStringList updates;
        QStringList finals;
        QString error;
    };
    // A JSON answer with blank text is a valid result, an empty final without an update, while a
    // blank body is an error. JSON whose "text" is not a string is treated like plain text, so the
    // raw body becomes the transcript.
    const QList<Case> cases = {
        {"blank JSON text", FakeProxy::Response::json(200, {{"text", " \n "}}), {}, {QString()}, {}},
        {"plain text answer", FakeProxy::Response::text(200, "  plain words\n"), {QStringLiteral("plain words")},
         {QStringLiteral("plain words")}, {}},
        {"JSON without text", FakeProxy::Response::json(200, {{"text", 5}}), {QStringLiteral("{\"text\":5}")},
         {QStringLiteral("{\"text\":5}")}, {}},
        {"HTTP error", FakeProxy::Response::text(400, "bad audio"), {}, {}, QStringLiteral("OpenAI transcription failed: bad audio")},
        {"HTTP error not UTF-8", FakeProxy::Response::text(500, "\xff\xfe"), {}, {}, QStringLiteral("OpenAI transcription failed: Unknown error")},
        {"blank body", FakeProxy::Response::text(200, " \n"), {}, {}, QStringLiteral("OpenAI transcription returned an empty transcript.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Replaced before start(), so the results of the previous case cannot satisfy finished()
        // straight away.
        recorder = std::make_shared<TranscriptRecorder>();
        answer(c.response);
        RerozStreamingTranscriptionSessionPtr session = start(options());
        speakOneSecond(session);
        session->requestFinalTranscript();
        ASSERT_TRUE(EventLoop::runUntil([&] { return finished(); }, 15000));
        EXPECT_EQ(recorder->updatesNow(), c.updates);
        EXPECT_EQ(recorder->finalsNow(), c.finals);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(recorder->errorsNow().isEmpty());
        } else {
            EXPECT_EQ(recorder->errorsNow(), QStringList{c.error});
            // The log names the size of the upload, here one second of audio with its header, next
            // to the same message that the callback receives.
            EXPECT_TRUE(log.contains(QStringLiteral("[OpenAI Transcription] ❌ Upload failed (audio size: 32044 bytes): ") + c.error));
        }
    }
}

TEST_F(OpenAI, NoAudioGivesAnEmptyFinalWithoutARequest)
{
    RerozStreamingTranscriptionSessionPtr session = start(options());
    // A buffer with a format but no samples. Appending it must not count as having audio, or a WAV
    // file consisting of a header alone would be uploaded.
    session->appendAudioBuffer(std::make_shared<AudioBuffer>(AudioBuffer{{48000, 1}, {}}));
    session->requestFinalTranscript();
    ASSERT_TRUE(EventLoop::runUntil([&] { return finished(); }, 15000));
    EXPECT_EQ(recorder->finalsNow(), QStringList{QString()});
    EXPECT_TRUE(proxy.requests.isEmpty());
}

TEST_F(OpenAI, CancelDuringTheUploadDropsWhatComesBack)
{
    FakeProxy::Response slow;
    slow.streamed = true;
    // Together the two chunks form a valid answer. Without the cancellation it would be delivered
    // as "too late", so the silence checked below really comes from cancel().
    slow.chunks = {"{\"text\":", "\"too late\"}"};
    slow.pauseMs = 2500;
    answer(slow);
    RerozStreamingTranscriptionSessionPtr session = start(options());
    speakOneSecond(session);
    session->requestFinalTranscript();
    // Waits until the server holds the request, so that the cancellation falls between the upload
    // and the end of its answer.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !proxy.requests.isEmpty(); }, 15000));
    session->cancel();
    EventLoop::runFor(3500); // past the moment the answer would have been complete
    EXPECT_TRUE(recorder->finalsNow().isEmpty());
    EXPECT_TRUE(recorder->errorsNow().isEmpty());
    EXPECT_TRUE(recorder->updatesNow().isEmpty());
}

TEST_F(OpenAI, KeyAndModelSettings)
{
    // No key: the start fails, and says where a key goes.
    Provider::Options keyless = options();
    keyless.apiKey = [] { return std::optional<QString>(); };
    Provider without(keyless);
    EXPECT_FALSE(without.isConfigured());
    EXPECT_EQ(without.unavailableExplanation(), Provider::notConfiguredMessage);
    // The callbacks are empty functions. The missing key has to be noticed before any of them is
    // called.
    EXPECT_THROW(EventLoop::await(without.startStreamingSession({}, {}, {}, {})), OpenAIAudioTranscriptionProviderError);

    // The model setting; none means the default.
    Provider::Options noModel = options();
    EXPECT_EQ(Provider(noModel).modelName(), QStringLiteral("gpt-4o-transcribe"));
    Provider::Options whisper = options();
    // Answers for this one setting name only, so a lookup under another name would get nothing and
    // return the default model.
    whisper.stringValue = [](const QString &key) {
        return key == QLatin1String("OpenAITranscriptionModel") ? std::optional<QString>(QStringLiteral("whisper-1")) : std::nullopt;
    };
    EXPECT_EQ(Provider(whisper).modelName(), QStringLiteral("whisper-1"));

    // The real lookups: the user's secret OPENAI_API_KEY, trimmed, and the build's model setting,
    // blank by default.
    qputenv("OPENAI_API_KEY", " sk-from-env \n");
    Provider::Options fromSecrets = options();
    // With no lookup functions given, the provider uses its real ones, which read the environment
    // and the build's settings.
    fromSecrets.apiKey = nullptr;
    fromSecrets.stringValue = nullptr;
    answer(FakeProxy::Response::json(200, {{"text", "ok"}}));
    RerozStreamingTranscriptionSessionPtr session = start(fromSecrets);
    // The variable belongs to the whole process, so it is removed before any assertion can leave
    // the test early. The upload below still carries the key, which shows that it was read during
    // the start.
    qunsetenv("OPENAI_API_KEY");
    speakOneSecond(session);
    session->requestFinalTranscript();
    ASSERT_TRUE(EventLoop::runUntil([&] { return finished(); }, 15000));
    // Also confirms that the failed start without a key and the two model lookups above sent
    // nothing.
    ASSERT_EQ(proxy.requests.size(), 1);
    EXPECT_EQ(proxy.requests.first().header("authorization"), "Bearer sk-from-env");
    EXPECT_TRUE(proxy.requests.first().body.contains("name=\"model\"\r\n\r\ngpt-4o-transcribe\r\n"));
}
