// The recogniser's model lives in a helper process (`parlune-sphinx`): real espeak-ng speech
// recognised through it, the helper gone with the model, and helpers that are missing, crash,
// or are killed in the middle of a recognition, each answered with an error and never a hang.
#include "platform/audio/WavAudio.h"
#include "platform/linux/PocketSphinxDecoder.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/SpeechClip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include <csignal>
#include <unistd.h>

namespace {
const QString kSentence = QStringLiteral("I would like to order a pizza with cheese and a cold drink.");
// Four words of the sentence above; the tests accept three of them, so one misheard word does not
// fail a run.
const QStringList kKeyWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"),
                               QStringLiteral("pizza")};

struct Child {
    pid_t pid;
    QString name;
    // The kernel's one-letter process state, 'Z' for a zombie; children() puts '?' here when the
    // field is empty.
    char state;
};

// This process's children, zombies included.
QList<Child> children()
{
    QList<Child> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        // Process directories in /proc have numeric names; entries such as "sys" fail the
        // conversion and are passed over.
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        // A process can end between the listing and this open; it is then left out, not treated as
        // an error.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // "pid (name) state ppid …", where the name may hold spaces and parentheses.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips the ") " after the name, so rest[0] is the state and rest[1] the parent's pid:
        // "4242 (parlune-sphinx) S 4200 1" gives "S" and "4200". Counting fields from the start of
        // the line would go wrong as soon as a name held a space.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[1].toInt() != ::getpid())
            continue;
        // The name without its parentheses: in "42 (sh) S" they are at 3 and 6, so two characters
        // from position 4 are taken, "sh".
        found << Child{pid, QString::fromUtf8(line.mid(open + 1, close - open - 1)), rest[0].isEmpty() ? '?' : rest[0][0]};
    }
    return found;
}

// The pids of running helpers that are direct children of this process. Zombies do not count, so a
// killed helper is gone from this list even before it is reaped. The name compared has 14
// characters and fits the 15 the kernel keeps; a longer one would be cut in the stat file and no
// longer match.
QList<pid_t> helpers()
{
    QList<pid_t> pids;
    for (const Child &child : children())
        if (child.name == QLatin1String("parlune-sphinx") && child.state != 'Z')
            pids << child.pid;
    return pids;
}

bool mapsPocketSphinx()
{
    // The maps file lists the libraries loaded into this process, so a search for the bare library
    // name finds it whatever version suffix the file has.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libpocketsphinx");
}

// What a recognition task delivered, from whichever thread it delivered it.
struct Delivered {
    // Guards `events`, which the handler fills while the test thread polls it.
    std::mutex lock;
    QList<SpeechRecognizer::Event> events;

    SpeechRecognizer::Handler handler()
    {
        // The lambda holds a plain pointer to this object, so the object has to outlive any event
        // still to come.
        return [this](const SpeechRecognizer::Event &event) {
            std::lock_guard guard(lock);
            events << event;
        };
    }
    // Returns a copy made under the lock, so a caller can go through it while further events
    // arrive.
    QList<SpeechRecognizer::Event> all()
    {
        std::lock_guard guard(lock);
        return events;
    }
    bool ended()
    {
        // Works on one copy, so the emptiness check and the last event belong to the same moment.
        // all() takes the mutex itself and std::mutex is not recursive, so the lock must not be
        // held here. Partial results do not end the wait; a final result or an error does.
        const QList<SpeechRecognizer::Event> now = all();
        return !now.isEmpty() && (now.last().isError || now.last().isFinal);
    }
};

// Scales 16-bit samples to floats from -1 up to just below 1: -32768 becomes -1.0, 16384 becomes
// 0.5.
std::vector<float> floats(const std::vector<qint16> &samples)
{
    std::vector<float> out;
    out.reserve(samples.size());
    for (const qint16 sample : samples)
        out.push_back(float(sample) / 32768.0f);
    return out;
}

} // namespace

class PocketSphinxHelper : public testing::Test
{
protected:
    void SetUp() override
    {
        // Checked before any speech is made; a skip or a failed assertion in SetUp keeps the test
        // body from running.
        if (!PocketSphinxDecoder::modelFilesPresent())
            GTEST_SKIP() << "no PocketSphinx model installed";
        const QString path = dir.filePath(QStringLiteral("speech.wav"));
        ASSERT_TRUE(SpeechClip::make(kSentence, path)) << "espeak-ng/sox failed";
        const auto audio = WavAudio::readFile(path);
        // The live test declares its buffers as 16 kHz mono and passes these samples on
        // unconverted, so another rate would be heard at the wrong speed.
        ASSERT_TRUE(audio && audio->sampleRate == 16000);
        speech = audio->monoPcm16();
    }

    // The whole clip, as a dictation hands it over; its events are in `delivered`.
    void recognise(PocketSphinxRecognizer::Service &service, Delivered &delivered)
    {
        const std::unique_ptr<SpeechRecognizer> recognizer = service.makeRecognizer(QLocale(QLocale::English));
        ASSERT_TRUE(recognizer);
        SpeechRecognizer::Request request;
        request.requiresOnDeviceRecognition = true;
        request.pieces = {{floats(speech)}};
        // Kept in the fixture because the local recognizer goes away when this method returns; a
        // later call replaces the task of the earlier one.
        task = recognizer->recognitionTask(std::move(request), delivered.handler());
        // runUntil() checks the condition again and again up to the limit, so a helper that never
        // answers shows up as a failure after a minute and not as a stuck test run.
        ASSERT_TRUE(EventLoop::runUntil([&] { return delivered.ended(); }, 60000)) << "no answer within 60 s";
    }

    // Needs at least one event in `delivered`, as last() on an empty list is not allowed; call it
    // once the recognition has ended. An error is reported with its own text before any words are
    // counted.
    void expectWords(Delivered &delivered)
    {
        const SpeechRecognizer::Event last = delivered.all().last();
        ASSERT_FALSE(last.isError) << last.errorText.toStdString();
        EXPECT_GE(SpeechClip::wordsHeard(last.text, kKeyWords), 3) << last.text.toStdString();
    }

    // Holds the speech clip, and in the last test the fake helper scripts and the broken model;
    // removed with the fixture.
    QTemporaryDir dir;
    std::vector<qint16> speech;
    std::shared_ptr<SpeechRecognizer::Task> task;
};

TEST_F(PocketSphinxHelper, TheModelLivesInAHelperThatGoesWithIt)
{
    PocketSphinxRecognizer::Service service;
    Delivered delivered;
    recognise(service, delivered);
    expectWords(delivered);
    // The service still holds its model after the answer, so exactly one helper must be running at
    // this point.
    ASSERT_TRUE(service.holdsModels());
    EXPECT_EQ(helpers().size(), 1);
    EXPECT_FALSE(mapsPocketSphinx()) << "the app loaded the recogniser's library itself";

    service.releaseModels();
    // The release is waited for, since the model need not be gone by the time releaseModels()
    // returns.
    EXPECT_TRUE(EventLoop::runUntil([&] { return !service.holdsModels(); }, 30000));
    // Ended and reaped: no helper, and no zombie of one.
    EXPECT_TRUE(EventLoop::runUntil([&] { return helpers().isEmpty(); }, 30000));
    // helpers() passes over zombies, so an unreaped helper would not show there; children() lists
    // it whatever its state.
    for (const Child &child : children())
        EXPECT_FALSE(child.name == QLatin1String("parlune-sphinx")) << "a helper was left as a zombie: " << child.pid;
}

TEST_F(PocketSphinxHelper, AHelperKilledWhileIdleIsReplacedByTheNextRequest)
{
    PocketSphinxRecognizer::Service service;
    Delivered first;
    recognise(service, first);
    expectWords(first);
    const QList<pid_t> before = helpers();
    ASSERT_EQ(before.size(), 1);
    // SIGKILL cannot be caught, so the helper has no chance to say goodbye to the service.
    ASSERT_EQ(::kill(before.first(), SIGKILL), 0);
    // The second request must meet a helper that is already dead, so the test waits for that
    // before it asks again.
    ASSERT_TRUE(EventLoop::runUntil([&] { return helpers().isEmpty(); }, 30000));

    Delivered second;
    recognise(service, second);
    expectWords(second);
    const QList<pid_t> after = helpers();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after.first(), before.first());
}

// A live recognition whose helper is killed while it listens ends with the recogniser's failure;
// the next one starts a new helper and hears the words.
TEST_F(PocketSphinxHelper, AHelperKilledWhileListeningEndsTheRecognitionWithAnError)
{
    PocketSphinxRecognizer::Service service;
    const std::unique_ptr<SpeechRecognizer> recognizer = service.makeRecognizer(QLocale(QLocale::English));
    ASSERT_TRUE(recognizer);
    SpeechRecognizer::LiveRequest options;
    options.endsAtPause = true;
    const AudioFormat format{16000, 1};
    // Wraps the samples in a shared buffer with the format above and hands it to the live task;
    // the vector is moved, not copied again.
    auto append = [&](SpeechRecognizer::LiveTask &live, std::vector<float> samples) {
        auto buffer = std::make_shared<AudioBuffer>();
        buffer->format = format;
        buffer->samples = std::move(samples);
        live.append(buffer);
    };

    Delivered killed;
    auto live = recognizer->liveRecognitionTask(options, killed.handler());
    ASSERT_TRUE(live);
    // Half a second of quiet: the helper loads and listens.
    append(*live, std::vector<float>(8000, 0.0f));
    // Both conditions matter: the model has to be loaded for the kill to hit a listening helper,
    // and helpers().first() needs a list that is not empty.
    ASSERT_TRUE(EventLoop::runUntil([&] { return service.holdsModels() && helpers().size() == 1; }, 60000));
    ASSERT_EQ(::kill(helpers().first(), SIGKILL), 0);
    // Speech sent after the kill, followed by the end of the audio, so the recognition has to deal
    // with a helper that is no longer there.
    append(*live, floats(speech));
    live->endAudio();
    ASSERT_TRUE(EventLoop::runUntil([&] { return killed.ended(); }, 60000)) << "no answer within 60 s";
    const SpeechRecognizer::Event failure = killed.all().last();
    EXPECT_TRUE(failure.isError);
    EXPECT_EQ(failure.errorKind, SpeechRecognizer::ErrorKind::Failed);
    // Where the kill lands first: the start of the utterance, or the audio fed to it.
    EXPECT_TRUE(failure.errorText == QStringLiteral("The recogniser failed on the audio.")
                || failure.errorText == QStringLiteral("The recogniser could not start."))
        << failure.errorText.toStdString();

    Delivered next;
    // Uses the same recognizer object as the failed recognition, which shows that the failure did
    // not spoil it.
    auto again = recognizer->liveRecognitionTask(options, next.handler());
    append(*again, floats(speech));
    again->endAudio();
    ASSERT_TRUE(EventLoop::runUntil([&] { return next.ended(); }, 60000)) << "no answer within 60 s";
    expectWords(next);
}

// Helpers that cannot serve: each request gets the reason, and the service stays usable.
TEST_F(PocketSphinxHelper, AHelperThatCannotLoadGivesTheReason)
{
    // Writes a small shell script into the temporary folder, makes it executable so that it can be
    // started in the helper's place, and returns its path.
    auto script = [&](const QString &name, const QByteArray &body) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // A model folder whose files are there but hold no model.
    const QString brokenModel = dir.filePath(QStringLiteral("broken-model"));
    ASSERT_TRUE(QDir().mkpath(brokenModel + QStringLiteral("/en-us")));
    // The names are the ones a model has and the content is plain text, so the trouble lies in
    // reading the files and not in finding them.
    for (const QString &name : {QStringLiteral("en-us/mdef"), QStringLiteral("en-us.lm.bin"), QStringLiteral("cmudict-en-us.dict")}) {
        QFile file(brokenModel + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a model\n");
    }
    const struct {
        const char *what;
        QString helper; // empty: the real one
        QString model;  // empty: the installed one
        // Compared as the start of the message. The crash and the early exit share one text; for
        // the broken model just the first word is fixed.
        QString error;
    } cases[] = {
        {"missing helper", dir.filePath(QStringLiteral("no-such-helper")), {},
         QStringLiteral("PocketSphinx's helper %1 is missing").arg(dir.filePath(QStringLiteral("no-such-helper")))},
        {"helper that crashes at once", script(QStringLiteral("crashes"), "kill -SEGV $$"), {},
         QStringLiteral("PocketSphinx's helper stopped while loading the model in ") + PocketSphinxDecoder::modelDir()},
        {"helper that leaves without a word", script(QStringLiteral("leaves"), "exit 3"), {},
         QStringLiteral("PocketSphinx's helper stopped while loading the model in ") + PocketSphinxDecoder::modelDir()},
        {"model that does not load", {}, brokenModel, QStringLiteral("PocketSphinx")},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        // Optional, so that a row overrides just the variable it names and leaves the other as it
        // was.
        std::optional<EnvironmentGuard> helper, model;
        if (!row.helper.isEmpty())
            helper.emplace("PARLUNE_POCKETSPHINX_HELPER", row.helper);
        if (!row.model.isEmpty())
            model.emplace("PARLUNE_POCKETSPHINX_MODEL", row.model);
        // Created after the variables are set, so the service does not exist at a time when the
        // sound settings still apply.
        PocketSphinxRecognizer::Service service;
        Delivered delivered;
        recognise(service, delivered);
        const SpeechRecognizer::Event last = delivered.all().last();
        EXPECT_TRUE(last.isError);
        EXPECT_TRUE(last.errorText.startsWith(row.error)) << last.errorText.toStdString();
        // A failed load must leave nothing behind: no model counted as held and no helper still
        // running.
        EXPECT_FALSE(service.holdsModels());
        EXPECT_TRUE(helpers().isEmpty());
        // Ends the override while the service lives on, so the recognition below tests recovery
        // and not a fresh start.
        helper.reset();
        model.reset();
        // The same service recognises once the helper and model are sound again.
        if (!row.helper.isEmpty() || !row.model.isEmpty()) {
            Delivered after;
            recognise(service, after);
            expectWords(after);
        }
    }
}
