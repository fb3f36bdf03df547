// The on-device client's own behaviour over a scripted engine: status machine, working copy,
// joining, trimming and hint stripping, errors, and one transcription at a time.
#include "platform/AppPaths.h"
#include "support/EventLoop.h"
#include "support/FakeSpeechEngine.h"
#include "voice/recognition/LocalWhisperClient.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
using Kind = LocalWhisperClient::Status::Kind;
using ErrorKind = LocalWhisperClient::ClientError::Kind;

QStringList workingCopies()
{
    // Lists the whole temp directory by name pattern, so a matching file left there by anything
    // else would also fail the tests that expect none.
    return QDir(AppPaths::tempDir()).entryList({QStringLiteral("plx-stt-*")}, QDir::Files);
}

// The client gets two callbacks: one builds a fake engine around the shared script, the other
// reads hint when called. Tests can therefore change results, errors and hint after the client
// exists. Both members stand above client because its initialiser uses them.
class LocalWhisper : public testing::Test
{
protected:
    std::shared_ptr<FakeSpeechEngine::Script> script = std::make_shared<FakeSpeechEngine::Script>();
    QString hint;
    std::unique_ptr<LocalWhisperClient> client = std::make_unique<LocalWhisperClient>(
        [script = script] { return std::make_unique<FakeSpeechEngine>(script); }, [this] { return hint; });

    void load()
    {
        EventLoop::await(client->ensureLoaded());
        ASSERT_EQ(client->status().kind, Kind::Ready);
    }
    // Each text becomes one engine result, and an empty list means no results at all. The bytes
    // are no real recording; the fake engine answers from the script.
    QString transcribe(QList<QString> texts)
    {
        script->results.clear();
        for (const QString &text : texts)
            script->results << SpeechEngine::Result{text};
        return EventLoop::await(client->transcribe(QByteArray("RIFF....WAVE")));
    }
};
} // namespace

TEST_F(LocalWhisper, LoadsOnceAndIgnoresCallsWhileLoadingOrReady)
{
    EXPECT_EQ(client->status().kind, Kind::Idle);
    script->loadGate.acquire(1000); // hold the load on the engine's queue
    // Not awaited yet: the call runs up to its first wait and has already set the status to
    // Loading by then.
    auto first = client->ensureLoaded();
    EXPECT_EQ(client->status().kind, Kind::Loading);
    // The load is still held at this point, so a second call that waited for it would never come
    // back.
    EventLoop::await(client->ensureLoaded()); // returns at once
    script->loadGate.release(1000);
    EventLoop::await(std::move(first));
    EXPECT_EQ(client->status().kind, Kind::Ready);
    EventLoop::await(client->ensureLoaded());
    // Three calls, one load: the second found it loading and the third found it ready.
    EXPECT_EQ(script->loads, 1);
}

TEST_F(LocalWhisper, FailedLoadIsKeptInStatusAndRetriedByTheNextCall)
{
    script->loadError = QStringLiteral("model file truncated");
    EventLoop::await(client->ensureLoaded());
    EXPECT_EQ(client->status(), LocalWhisperClient::Status::failed(QStringLiteral("model file truncated")));
    EXPECT_EQ(client->statusText(), QStringLiteral("failed: model file truncated"));

    script->loadError.clear();
    EventLoop::await(client->ensureLoaded());
    EXPECT_EQ(client->status().kind, Kind::Ready);
    // Failed attempts count as well: one load that failed and one that worked.
    EXPECT_EQ(script->loads, 2);
}

TEST_F(LocalWhisper, TranscribeBeforeReadyFailsWithoutWritingAFile)
{
    // Used in three states, each of which must give the same error. The file check runs after the
    // catch, so it covers the case where the call wrongly succeeds too.
    auto expectNotReady = [&] {
        try {
            EventLoop::await(client->transcribe(QByteArray("RIFF")));
            ADD_FAILURE() << "expected modelNotReady";
        } catch (const LocalWhisperClient::ClientError &error) {
            EXPECT_EQ(error.kind(), ErrorKind::ModelNotReady);
            EXPECT_EQ(error.description(), QStringLiteral("FakeEngine model not loaded yet"));
        }
        EXPECT_TRUE(workingCopies().isEmpty());
    };
    expectNotReady(); // idle
    script->loadGate.acquire(1000);
    auto loading = client->ensureLoaded();
    expectNotReady(); // loading
    // Set while the load is still held, so that this same load ends in failure once the gate
    // opens.
    script->loadError = QStringLiteral("no");
    script->loadGate.release(1000);
    EventLoop::await(std::move(loading));
    ASSERT_EQ(client->status().kind, Kind::Failed);
    expectNotReady(); // failed
    // Across all three refusals the engine was never handed a path.
    EXPECT_TRUE(script->seenPaths.isEmpty());
}

// Results are joined with a space and then trimmed as a whole, so inner blanks stay: "\n  Hello",
// "big\n" and "world \n" become "Hello big\n world". The hint is dropped only at the very start,
// and a blank before it must not hide it: " " + hint, then "\n Meet in Zurich ", gives "Meet in
// Zurich".
TEST_F(LocalWhisper, JoinsTrimsAndStripsALeadingHint)
{
    load();
    const QString vocabulary = QStringLiteral("Vocabulary the speaker uses: Zurich, Oslo.");
    struct Case {
        const char *name;
        QString hint;
        QList<QString> results;
        QString expected;
    } cases[] = {
        {"joined with single spaces, trimmed at both ends only", {}, {QStringLiteral("\n  Hello"), QStringLiteral("big\n"), QStringLiteral("world \n")}, QStringLiteral("Hello big\n world")},
        {"empty stays empty", {}, {QStringLiteral(" \n ")}, QString()},
        {"no hint: a hint-like text stays", {}, {vocabulary + QStringLiteral(" Hi")}, vocabulary + QStringLiteral(" Hi")},
        {"leading hint removed with the blanks after it", vocabulary, {QStringLiteral(" ") + vocabulary, QStringLiteral("\n Meet in Zurich ")}, QStringLiteral("Meet in Zurich")},
        {"only the hint left gives empty", vocabulary, {vocabulary}, QString()},
        {"hint later in the text is kept", vocabulary, {QStringLiteral("Say: ") + vocabulary}, QStringLiteral("Say: ") + vocabulary},
    };
    for (const Case &c : cases) {
        // The client reads this member through its callback, so it must be set before the
        // transcription starts.
        hint = c.hint;
        EXPECT_EQ(transcribe(c.results).toStdString(), c.expected.toStdString()) << c.name;
    }
}

TEST_F(LocalWhisper, WorkingCopyIsNamedPrivateAndGoneAfterSuccessOrFailure)
{
    load();
    EXPECT_EQ(transcribe({QStringLiteral("ok")}), QStringLiteral("ok"));
    ASSERT_EQ(script->seenPaths.size(), 1);
    const QString name = QFileInfo(script->seenPaths.first()).fileName();
    // An upper-case UUID without braces, in groups of 8, three times 4, and 12 hex digits. A
    // lower-case name would fail the match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^plx-stt-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$")).match(name).hasMatch()) << name.toStdString();
    // absolutePath() leaves out the file name, so this compares the directory the copy was in.
    EXPECT_EQ(QFileInfo(script->seenPaths.first()).absolutePath(), QDir(AppPaths::tempDir()).absolutePath());
    EXPECT_TRUE(workingCopies().isEmpty());

    script->transcribeError = QStringLiteral("decoder crashed");
    try {
        // The empty list does not matter here, as the scripted error makes the engine throw before
        // any result counts.
        transcribe({});
        FAIL() << "expected transcribeFailed";
    } catch (const LocalWhisperClient::ClientError &error) {
        EXPECT_EQ(error.kind(), ErrorKind::TranscribeFailed);
        EXPECT_EQ(error.description(), QStringLiteral("FakeEngine transcribe: decoder crashed"));
    }
    EXPECT_EQ(script->seenPaths.size(), 2); // the file existed while the engine ran
    // The copy has to go on the error path too, or each failed transcription would leave a
    // recording behind.
    EXPECT_TRUE(workingCopies().isEmpty());
}

TEST_F(LocalWhisper, PassesTheDecodingOptionsWithTheLanguageHint)
{
    load();
    script->results = {SpeechEngine::Result{QStringLiteral("x")}};
    EventLoop::await(client->transcribe(QByteArray("RIFF"), QStringLiteral("en")));
    // The second call gives no language, and the engine must then see an unset value, not a
    // default language or the one from the call before.
    EventLoop::await(client->transcribe(QByteArray("RIFF")));
    ASSERT_EQ(script->seenOptions.size(), 2);
    // A reference into the script's list, valid only as long as no further transcription adds to
    // it.
    const SpeechEngine::DecodingOptions &options = script->seenOptions.first();
    EXPECT_EQ(options.language, QStringLiteral("en"));
    EXPECT_FALSE(script->seenOptions.last().language.has_value());
    EXPECT_EQ(options.task, SpeechEngine::DecodingOptions::Task::Transcribe);
    // From here on the values are the client's own fixed choices, which the caller cannot see.
    // Changing one in the client means changing it here.
    EXPECT_EQ(options.temperature, 0.0);
    EXPECT_EQ(options.temperatureFallbackCount, 3);
    EXPECT_EQ(options.sampleLength, 224);
    EXPECT_TRUE(options.withoutTimestamps);
    EXPECT_EQ(options.noSpeechThreshold, 0.6);
}

TEST_F(LocalWhisper, TwoTranscriptionsOnOneInstanceNeverRunTogether)
{
    load();
    script->results = {SpeechEngine::Result{QStringLiteral("done")}};
    // Keeps each engine run going for 150 ms, long enough for two runs to overlap if nothing held
    // the second one back.
    script->holdMs = 150;
    // Dictation and the AI command share the instance; the engine is not re-entrant.
    std::optional<QString> a, b;
    // Errors are caught per call, so one failing transcription leaves its optional empty and fails
    // the comparison below.
    std::exception_ptr errorA, errorB;
    bool doneA = false, doneB = false;
    // Starts the call without waiting for it, so both transcriptions are under way before the
    // event loop runs.
    auto runA = EventLoop::detail::capture<QString>(client->transcribe(QByteArray("RIFF")), &a, &errorA, &doneA);
    auto runB = EventLoop::detail::capture<QString>(client->transcribe(QByteArray("RIFF")), &b, &errorB, &doneB);
    ASSERT_TRUE(EventLoop::runUntil([&] { return doneA && doneB; }, 20000));
    EXPECT_EQ(a, QStringLiteral("done"));
    EXPECT_EQ(b, QStringLiteral("done"));
    // This is the real proof. Both texts would be "done" even if the runs had overlapped, but the
    // highest number of runs at one time would then be 2.
    EXPECT_EQ(script->maxRunning, 1);
    EXPECT_TRUE(workingCopies().isEmpty());
}
