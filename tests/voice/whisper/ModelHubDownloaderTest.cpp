/*
 * Runs the model downloader against a fake hub and a temporary cache, and judges it by the files
 * left in the checkpoint folder, the requests the hub logged and the error thrown. The fixture
 * sets the cache and hub address through environment variables before a test body runs. A test
 * then alters what the hub announces, redirects or cuts off, or the settings, and waits for
 * ensureModel() on the event loop. Several tests clear the request log between two attempts, so
 * that what they check belongs to the later one.
 */
#include "voice/whisper/ModelHubDownloader.h"
#include "voice/whisper/WhisperEngine.h"

#include "support/EventLoop.h"
#include "support/FakeModelHub.h"
#include "support/WhisperCheckpoints.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Has the two-part form that isValidRepository() accepts, and doubles as the relative path of the
// checkpoint folder under the cache.
const QString kRepo = QStringLiteral("openai/whisper-tiny-test");

// A file that cannot be opened reads as empty bytes, so a missing download differs from any source
// file that has content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Tests that fail a download on purpose try again at once.
ModelHubDownloader::Settings retryAtOnce()
{
    ModelHubDownloader::Settings settings;
    // A failed download otherwise blocks the next ensureModel() until retryWait has passed. Tests
    // here fail and then succeed on the same downloader, so the wait has to be zero.
    settings.retryWait = std::chrono::seconds(0);
    return settings;
}

// Size of a file in the checkpoint the hub serves, which lets the free-space test sit on the exact
// byte of the limit. A missing file counts as 0.
qint64 sourceSize(const QString &name)
{
    return QFileInfo(QDir(WhisperCheckpoints::checkpoint(QStringLiteral("forced"))).filePath(name)).size();
}

// GoogleTest builds a new fixture object for each test, so the cache starts empty and neither the
// request log nor a remembered failure in the cache folder carries over.
class ModelHubDownloaderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The downloader member is already constructed when this runs, so it has to read these
        // variables when a download starts, not in its constructor. Tests that change the hub
        // address between two calls rely on the same thing.
        qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
        qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8());
        hub.addCheckpoint(kRepo, WhisperCheckpoints::checkpoint(QStringLiteral("forced")));
    }

    void TearDown() override { qunsetenv("PARLUNE_MODEL_HUB_URL"); }

    // Must match the layout the downloader builds under XDG_CACHE_HOME; with kRepo it ends in
    // Parlune/models/openai/whisper-tiny-test.
    QString folder() const { return cache.path() + QStringLiteral("/Parlune/models/") + kRepo; }

    int countRequests(const QByteArray &method) const
    {
        int n = 0;
        for (const auto &request : hub.requests)
            n += request.method == method;
        return n;
    }

    // Counts GET requests alone, so merely asking about a file is no fetch. The weights are served
    // through a redirect to a /cdn/ path, so for a .safetensors name any GET under /cdn/ counts as
    // well.
    bool fetched(const QString &name) const
    {
        for (const auto &request : hub.requests)
            if (request.method == "GET"
                && (request.path.endsWith(name.toUtf8()) || (name.endsWith(QLatin1String(".safetensors")) && request.path.startsWith("/cdn/"))))
                return true;
        return false;
    }

    // Members are destroyed in reverse order: the downloader goes first, while the hub it talks to
    // and the cache folder it writes to still exist.
    QTemporaryDir cache;
    FakeModelHub hub;
    ModelHubDownloader downloader {retryAtOnce()};
};
} // namespace

TEST_F(ModelHubDownloaderTest, DownloadsTheCheckpointOnceAndItLoads)
{
    hub.setCacheRedirects(true);
    const QString path = EventLoop::await(downloader.ensureModel(kRepo), 30000);
    EXPECT_EQ(path, folder());
    const QString source = WhisperCheckpoints::checkpoint(QStringLiteral("forced"));
    for (const QString &name : ModelHubDownloader::checkpointFiles())
        EXPECT_EQ(readFile(QDir(path).filePath(name)), readFile(QDir(source).filePath(name))) << name.toStdString();
    // Downloads are written under a .part name first; one left here would mean a file was never
    // moved to its final name.
    EXPECT_TRUE(QDir(path).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    WhisperEngine engine(path);
    EXPECT_EQ(engine.config().dModel, 64);
    int viaCache = 0;
    for (const auto &request : hub.requests)
        viaCache += request.path.startsWith("/api/resolve-cache/");
    EXPECT_GE(viaCache, 4);

    // With the log emptied, a complete checkpoint must be recognised from the folder alone: the
    // second call returns the same path without a single request.
    hub.requests.clear();
    EXPECT_EQ(EventLoop::await(downloader.ensureModel(kRepo), 30000), path);
    EXPECT_TRUE(hub.requests.isEmpty());
}

TEST_F(ModelHubDownloaderTest, ResumesAnInterruptedDownloadWithARange)
{
    // The hub breaks off the weights after 100000 bytes. The attempt has to fail, yet keep exactly
    // those bytes in the .part file, since its size decides where the next attempt goes on.
    hub.cutNextDownload(kRepo, QStringLiteral("model.safetensors"), 100000);
    EXPECT_THROW(EventLoop::await(downloader.ensureModel(kRepo), 30000), ModelHubDownloader::Error);
    const QString part = QDir(folder()).filePath(QStringLiteral("model.safetensors.part"));
    EXPECT_EQ(QFileInfo(part).size(), 100000);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("model.safetensors"))));

    hub.requests.clear();
    EventLoop::await(downloader.ensureModel(kRepo), 30000);
    bool ranged = false;
    // Range offsets count from zero, so 100000 bytes on disk cover 0 to 99999 and the next one
    // needed is 100000. The comparison with the source below shows that the two pieces were joined
    // without a gap or overlap.
    for (const auto &request : hub.requests)
        ranged |= request.method == "GET" && request.range == "bytes=100000-";
    EXPECT_TRUE(ranged);
    EXPECT_EQ(readFile(QDir(folder()).filePath(QStringLiteral("model.safetensors"))),
              readFile(QDir(WhisperCheckpoints::checkpoint(QStringLiteral("forced"))).filePath(QStringLiteral("model.safetensors"))));
    EXPECT_FALSE(QFileInfo::exists(part));
}

TEST_F(ModelHubDownloaderTest, RefusesAFileWhoseChecksumDiffers)
{
    // The hashes differ in shape as well as value: one is no hash at all, one has the 40
    // characters of a hex SHA-1 and one the 64 of a hex SHA-256. None may let its file through.
    const struct
    {
        QString file;
        QByteArray hash;
    } cases[] = {
        // In download order, so that each case is the first file still missing.
        {QStringLiteral("config.json"), QByteArray("not-a-hash")},
        {QStringLiteral("tokenizer.json"), QByteArray(40, 'b')},
        {QStringLiteral("model.safetensors"), QByteArray(64, 'a')},
    };
    for (const auto &c : cases) {
        hub.announceHash(kRepo, c.file, c.hash);
        EXPECT_THROW(EventLoop::await(downloader.ensureModel(kRepo), 30000), ModelHubDownloader::Error) << c.file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(c.file)));
        // Unlike a cut download, a file with the wrong checksum leaves no .part behind; resuming
        // from bad bytes could never produce the right hash.
        EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(c.file + QStringLiteral(".part"))));
        const QString source = WhisperCheckpoints::checkpoint(QStringLiteral("forced"));
        // Adding the file again replaces the false hash. Without this the next case would stop at
        // this file and never reach its own.
        hub.addFile(kRepo, c.file, readFile(QDir(source).filePath(c.file)), c.file.endsWith(QLatin1String(".safetensors")));
    }
    // Every hash is right again by now, so this must finish; an error thrown here fails the test.
    EventLoop::await(downloader.ensureModel(kRepo), 30000);
}

TEST_F(ModelHubDownloaderTest, SpeaksOnlyHttpsBeyondLoopback)
{
    EXPECT_TRUE(ModelHubDownloader::isAllowedUrl(QUrl(QStringLiteral("https://huggingface.co"))));
    EXPECT_TRUE(ModelHubDownloader::isAllowedUrl(QUrl(QStringLiteral("http://127.0.0.1:8080"))));
    EXPECT_TRUE(ModelHubDownloader::isAllowedUrl(QUrl(QStringLiteral("http://[::1]:8080"))));
    EXPECT_FALSE(ModelHubDownloader::isAllowedUrl(QUrl(QStringLiteral("http://huggingface.co"))));
    EXPECT_FALSE(ModelHubDownloader::isAllowedUrl(QUrl(QStringLiteral("ftp://127.0.0.1"))));

    // A plain-http hub elsewhere is refused before any request.
    qputenv("PARLUNE_MODEL_HUB_URL", "http://192.0.2.1");
    EXPECT_THROW(EventLoop::await(downloader.ensureModel(kRepo), 30000), ModelHubDownloader::Error);

    // So is a redirect from the hub to a plain-http download.
    qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8());
    // The hub address itself is allowed again, so this attempt gets as far as the weights and is
    // stopped by the redirect's target.
    hub.setCdnOrigin(QUrl(QStringLiteral("http://192.0.2.1")));
    EXPECT_THROW(EventLoop::await(downloader.ensureModel(kRepo), 30000), ModelHubDownloader::Error);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("model.safetensors"))));
    for (const auto &request : hub.requests)
        EXPECT_FALSE(request.path.startsWith("/cdn/"));
}

TEST_F(ModelHubDownloaderTest, ChoosesTheModelAndRefusesUnsafeRepositoryNames)
{
    // Exactly two plain parts are accepted: one or three parts, a leading slash, a space or a
    // dot-dot part is refused. The name becomes a folder path, so dot-dot could lead out of the
    // cache.
    for (const char *bad : {"../etc", "openai/..", "openai/whisper/../x", "/abs/path", "openai", "a/b/c", "open ai/x"})
        EXPECT_FALSE(ModelHubDownloader::isValidRepository(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(ModelHubDownloader::isValidRepository(QStringLiteral("openai/whisper-large-v3-turbo")));
    EXPECT_THROW(EventLoop::await(downloader.ensureModel(QStringLiteral("../../etc")), 30000), ModelHubDownloader::Error);

    // A value inherited from the shell would override the argument and spoil the first check,
    // because modelSelection() prefers the variable whenever it is set.
    qunsetenv("PARLUNE_WHISPER_MODEL");
    EXPECT_EQ(ModelHubDownloader::modelSelection(QStringLiteral("openai/whisper-large-v3-turbo")),
              QStringLiteral("openai/whisper-large-v3-turbo"));
    const QString local = WhisperCheckpoints::checkpoint(QStringLiteral("forced"));
    qputenv("PARLUNE_WHISPER_MODEL", local.toUtf8());
    EXPECT_EQ(ModelHubDownloader::modelSelection(QStringLiteral("openai/whisper-large-v3-turbo")), local);
    EXPECT_EQ(EventLoop::await(downloader.resolve(local)), local);
    // Covers both calls above: the refused repository name never reached the hub, and a local
    // folder was handed back as it is.
    EXPECT_TRUE(hub.requests.isEmpty());
    qunsetenv("PARLUNE_WHISPER_MODEL");
    EXPECT_THROW(EventLoop::await(downloader.resolve(QStringLiteral("/nonexistent/model"))), ModelHubDownloader::Error);
    EXPECT_EQ(EventLoop::await(downloader.resolve(kRepo), 30000), folder());
}

TEST_F(ModelHubDownloaderTest, StopsAndDeletesADownloadThatRunsPastItsAnnouncedSize)
{
    // One file served as a redirect to storage, one answered by the hub itself.
    for (const QString &name : {QStringLiteral("model.safetensors"), QStringLiteral("config.json")}) {
        hub.addCheckpoint(kRepo, WhisperCheckpoints::checkpoint(QStringLiteral("forced")));
        // Only the announcement changes; the body keeps its real length, so the excess shows up
        // while bytes are arriving.
        hub.announceSize(kRepo, name, 100);
        try {
            EventLoop::await(downloader.ensureModel(kRepo), 30000);
            ADD_FAILURE() << name.toStdString() << " was accepted";
        } catch (const ModelHubDownloader::Error &e) {
            EXPECT_NE(std::string(e.what()).find("more than the 100 bytes it announced"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(name)));
        EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(name + QStringLiteral(".part"))));
        // The round for the weights leaves a finished config.json behind. Kept, it would not be
        // downloaded again, and the second round would have nothing to refuse.
        QDir(folder()).removeRecursively();
    }
}

TEST_F(ModelHubDownloaderTest, RefusesAnnouncedSizesNoCheckpointFileHas)
{
    // The first size is one byte over the cap, which tests the boundary itself; the others are 1
    // GiB and 300 GiB, far beyond it.
    const struct
    {
        QString file;
        qint64 size;
    } cases[] = {
        {QStringLiteral("config.json"), ModelHubDownloader::maxFileBytes(QStringLiteral("config.json")) + 1},
        {QStringLiteral("tokenizer.json"), qint64(1) << 30},
        {QStringLiteral("model.safetensors"), qint64(300) << 30},
    };
    for (const auto &c : cases) {
        // Restores the true sizes, so that the file refused in the round before now passes and the
        // next case is reached.
        hub.addCheckpoint(kRepo, WhisperCheckpoints::checkpoint(QStringLiteral("forced")));
        hub.announceSize(kRepo, c.file, c.size);
        hub.requests.clear();
        EXPECT_THROW(EventLoop::await(downloader.ensureModel(kRepo), 30000), ModelHubDownloader::Error) << c.file.toStdString();
        // The refusal must come from the announced size alone, before any GET for the file.
        EXPECT_FALSE(fetched(c.file)) << c.file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(c.file + QStringLiteral(".part"))));
    }
    // The real weights are well inside their cap.
    EXPECT_GT(ModelHubDownloader::maxFileBytes(QStringLiteral("model.safetensors")), qint64(6200) << 20);
}

TEST_F(ModelHubDownloaderTest, StartsAFileOnlyWhenItLeavesAGigabyteFree)
{
    const qint64 weights = sourceSize(QStringLiteral("model.safetensors"));
    const qint64 gigabyte = qint64(1) << 30;
    QStringList probed;
    // One byte short on purpose: after the weights, 1073741823 bytes would remain where 1073741824
    // are required.
    qint64 freeBytes = weights + gigabyte - 1;
    ModelHubDownloader::Settings settings = retryAtOnce();
    // Captures by reference, so the later change to freeBytes reaches the downloader although it
    // was given its settings earlier. Both captured variables are declared before it and so
    // outlive it.
    settings.freeSpace = [&](const QString &path) {
        probed << path;
        return freeBytes;
    };
    ModelHubDownloader tight(settings);

    // The small files fit; the weights would leave one byte less than a gigabyte.
    try {
        EventLoop::await(tight.ensureModel(kRepo), 30000);
        FAIL() << "the weights were downloaded";
    } catch (const ModelHubDownloader::Error &e) {
        EXPECT_NE(std::string(e.what()).find("not enough free space"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fetched(QStringLiteral("model.safetensors")));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("model.safetensors.part"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("config.json"))));
    ASSERT_FALSE(probed.isEmpty());
    EXPECT_EQ(probed.last(), folder());

    // Exactly one gigabyte left over is enough, so the limit is inclusive.
    freeBytes = weights + gigabyte;
    EXPECT_EQ(EventLoop::await(tight.ensureModel(kRepo), 30000), folder());
}

TEST_F(ModelHubDownloaderTest, WaitsAfterAFailedDownloadBeforeTryingAgain)
{
    QDateTime clock = QDateTime::fromString(QStringLiteral("2025-03-01T09:00:00Z"), Qt::ISODate);
    ModelHubDownloader::Settings settings;
    settings.retryWait = std::chrono::minutes(30);
    // The clock is captured by reference: moving the variable moves time for every downloader made
    // from these settings, and the test never sleeps.
    settings.now = [&clock] { return clock; };

    hub.cutNextDownload(kRepo, QStringLiteral("model.safetensors"), 1000);
    // Each attempt uses a new downloader, as a new launch would, so the failure has to be
    // remembered outside the object. The temporary lives until the whole expression ends, and so
    // through the wait.
    EXPECT_THROW(EventLoop::await(ModelHubDownloader(settings).ensureModel(kRepo), 30000), ModelHubDownloader::Error);

    // The next launch, ten minutes on, fails at once with the reason and asks the hub nothing.
    clock = clock.addSecs(10 * 60);
    hub.requests.clear();
    try {
        EventLoop::await(ModelHubDownloader(settings).ensureModel(kRepo), 30000);
        FAIL() << "downloaded during the wait";
    } catch (const ModelHubDownloader::Error &e) {
        EXPECT_NE(std::string(e.what()).find("tried again after"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("model.safetensors"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(hub.requests.isEmpty());

    // After the wait the download resumes and succeeds, and leaves no failure behind.
    clock = clock.addSecs(21 * 60);
    // The clock now stands 31 minutes after the failure, one past the 30-minute wait.
    EXPECT_EQ(EventLoop::await(ModelHubDownloader(settings).ensureModel(kRepo), 30000), folder());
    // Hidden files are counted too, so a leftover .part file or failure record in this folder
    // would make the number too high.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), ModelHubDownloader::checkpointFiles().size());
}

TEST_F(ModelHubDownloaderTest, NeverLeavesHttpsForPlainHttp)
{
    const QUrl httpsHub(QStringLiteral("https://huggingface.co"));
    const QUrl loopbackHub(QStringLiteral("http://127.0.0.1:8080"));
    // An https hub may lead only to https. A loopback http hub may lead to loopback http or to
    // https anywhere. A plain-http hub elsewhere gains nothing from a loopback target, and a
    // target without a host is refused even over https.
    const struct
    {
        QUrl hub;
        const char *target;
        bool allowed;
    } cases[] = {
        {httpsHub, "https://cdn-lfs.huggingface.co/x", true},
        {httpsHub, "http://cdn-lfs.huggingface.co/x", false},
        // Loopback is no exception once the hub spoke https.
        {httpsHub, "http://127.0.0.1:8080/x", false},
        {httpsHub, "http://localhost/x", false},
        {httpsHub, "http://[::1]/x", false},
        {loopbackHub, "http://127.0.0.1:9000/cdn/x", true},
        {loopbackHub, "http://192.0.2.1/cdn/x", false},
        {loopbackHub, "https://192.0.2.1/cdn/x", true},
        {QUrl(QStringLiteral("http://192.0.2.1")), "http://127.0.0.1/x", false},
        {httpsHub, "ftp://127.0.0.1/x", false},
        {httpsHub, "https:///x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelHubDownloader::isAllowedRedirect(c.hub, QUrl(QString::fromLatin1(c.target))), c.allowed)
            << c.hub.toString().toStdString() << " -> " << c.target;
}

TEST_F(ModelHubDownloaderTest, AnHttpsHubCannotRedirectToPlainHttpOnLoopback)
{
    FakeModelHub secure(FakeModelHub::Scheme::Https);
    secure.addCheckpoint(kRepo, WhisperCheckpoints::checkpoint(QStringLiteral("forced")));
    qputenv("PARLUNE_MODEL_HUB_URL", secure.url().toString().toUtf8());

    // The weights are offered from the plain-http hub on the same machine.
    secure.setCdnOrigin(hub.url());
    try {
        EventLoop::await(downloader.ensureModel(kRepo), 30000);
        FAIL() << "followed the hub to plain http";
    } catch (const ModelHubDownloader::Error &e) {
        EXPECT_NE(std::string(e.what()).find("refusing to download from http://127.0.0.1"), std::string::npos) << e.what();
    }
    // The plain hub holds the same checkpoint and could have served the weights, so its empty log
    // shows that the redirect was refused before a connection was used.
    EXPECT_TRUE(hub.requests.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("model.safetensors"))));
    // The small files came over https, so the refusal is the redirect's alone.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("config.json"))));

    // From the https hub's own storage the weights arrive.
    secure.setCdnOrigin(QUrl());
    EXPECT_EQ(EventLoop::await(downloader.ensureModel(kRepo), 30000), folder());
}

// What a user reads of a failed download is words about the download server; the network
// library's own words and the file stay in the error's detail, for the log.
TEST_F(ModelHubDownloaderTest, AFailedDownloadReadsAsWordsAndKeepsTheDetailForTheLog)
{
    quint16 closedPort = 0;
    {
        // Listening without a port number lets the system pick a free one. The server closes at
        // the end of this block, leaving a port where a connection is refused at once.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        closedPort = server.serverPort();
    }
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString sentence;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"nothing listens at the hub's address",
         [&] { qputenv("PARLUNE_MODEL_HUB_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(closedPort)); },
         ModelHubDownloader::unreachableSentence, "config.json: Connection refused"},
        {"the hub has no such model", [&] { qputenv("PARLUNE_MODEL_HUB_URL", hub.url().toString().toUtf8()); },
         QStringLiteral("the download server refused the download (HTTP 404)"), "config.json: the model hub answered HTTP 404"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Both cases use this one name, which was never added to the hub; that gives the second
        // its 404. The first failure does not hold the second back, as the retry wait is zero.
        const QString repository = QStringLiteral("someone/whisper-absent");
        try {
            EventLoop::await(downloader.ensureModel(repository), 30000);
            ADD_FAILURE() << "downloaded";
        } catch (const ModelHubDownloader::Error &e) {
            EXPECT_EQ(e.sentence(), c.sentence);
            EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
        }
        // The remembered failure holds the user's sentence without the detail, and the second case
        // must replace what the first one stored.
        EXPECT_EQ(ModelHubDownloader::lastFailure(repository), std::optional(c.sentence));
    }
}
