#include "voice/whisper/ModelHubDownloader.h"

#include "platform/AtomicFile.h"
#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QMutex>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

#include <memory>

PARLUNE_LOGGING_CATEGORY(lcModelHubDownloader, "ModelHubDownloader")

namespace {
QString refusedSentence(int status)
{
    return QStringLiteral("the download server refused the download (HTTP %1)").arg(status);
}

constexpr int kMaxRedirects = 5;
// Holds the time and reason of the last failed download, beside the files it was fetching.
const QString kFailureMarker = QStringLiteral(".last-failure.json");
// A stalled transfer fails after this long without a byte; the .part file keeps what came.
constexpr int kTransferTimeoutMs = 60000;

// A reply resumes the awaiting coroutine from inside its own finished signal; it must not be
// deleted there.
struct DownloadReplyDeleter
{
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DownloadReplyDeleter>;

// Folders being filled right now. Speech clients load on worker threads of their own, so two
// downloads of one checkpoint can start at once from different threads.
QMutex inProgressMutex;
QSet<QString> foldersInProgress;

bool claimFolder(const QString &folder)
{
    QMutexLocker lock(&inProgressMutex);
    if (foldersInProgress.contains(folder))
        return false;
    foldersInProgress.insert(folder);
    return true;
}

// Releases a folder claimed with claimFolder().
struct InProgress
{
    explicit InProgress(QString folder)
        : folder(std::move(folder))
    {
    }
    ~InProgress()
    {
        QMutexLocker lock(&inProgressMutex);
        foldersInProgress.remove(folder);
    }
    InProgress(const InProgress &) = delete;
    InProgress &operator=(const InProgress &) = delete;
    QString folder;
};

struct Announcement
{
    qint64 size = -1;
    QByteArray hash; // lower-case hex: 64 digits = SHA-256 of the file, 40 = git blob SHA-1
    QUrl location; // where the bytes are served (after the hub's redirect)
};

QByteArray headerValue(const QNetworkReply *reply, const char *name)
{
    return reply->rawHeader(name).trimmed();
}

QByteArray stripEtag(QByteArray tag)
{
    tag = tag.trimmed();
    if (tag.startsWith("W/"))
        tag = tag.mid(2);
    if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"'))
        tag = tag.mid(1, tag.size() - 2);
    return tag.toLower();
}

bool isHex(const QByteArray &text, int length)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return text.size() == length && hex.match(QString::fromLatin1(text)).hasMatch();
}

// Hashes the file as the hub computes its announced tag.
QByteArray fileHash(const QString &path, bool gitBlob)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(gitBlob ? QCryptographicHash::Sha1 : QCryptographicHash::Sha256);
    if (gitBlob)
        hash.addData("blob " + QByteArray::number(file.size()) + '\0');
    hash.addData(&file);
    return hash.result().toHex();
}
} // namespace

ModelHubDownloader::ModelHubDownloader(QObject *parent)
    : ModelHubDownloader(Settings {}, parent)
{
}

ModelHubDownloader::ModelHubDownloader(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (!m_settings.freeSpace)
        m_settings.freeSpace = [](const QString &folder) { return QStorageInfo(folder).bytesAvailable(); };
}

QDateTime ModelHubDownloader::now() const
{
    return m_settings.now ? m_settings.now() : QDateTime::currentDateTimeUtc();
}

void ModelHubDownloader::checkRetryWait(const QString &folder, const QString &repository) const
{
    QFile file(QDir(folder).filePath(kFailureMarker));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const QDateTime failedAt = QDateTime::fromString(record.value(QStringLiteral("failedAt")).toString(), Qt::ISODate);
    if (!failedAt.isValid())
        return;
    const QDateTime retryAt = failedAt.addSecs(m_settings.retryWait.count());
    // A failure stamped in the future (a clock set back) holds nothing up.
    if (failedAt > now() || now() >= retryAt)
        return;
    const QString retryText = retryAt.toLocalTime().toString(Qt::ISODate);
    const QString sentence = record.value(QStringLiteral("sentence")).toString();
    throw Error("the last download of " + repository.toStdString() + " failed ("
                    + record.value(QStringLiteral("reason")).toString().toStdString() + "); it is tried again after "
                    + retryText.toStdString(),
                sentence.isEmpty() ? QString()
                                   : QStringLiteral("the last download failed (%1); it is tried again after %2").arg(sentence, retryText));
}

void ModelHubDownloader::recordFailure(const QString &folder, const Error &error) const
{
    const QJsonObject record {{QStringLiteral("failedAt"), now().toUTC().toString(Qt::ISODate)},
                              {QStringLiteral("reason"), QString::fromStdString(error.what())},
                              {QStringLiteral("sentence"), error.sentence()}};
    // Not being able to note the failure (a full disk) must not hide the failure itself.
    (void)AtomicFile::replace(QDir(folder).filePath(kFailureMarker), QJsonDocument(record).toJson());
}

QStringList ModelHubDownloader::checkpointFiles()
{
    return {QStringLiteral("config.json"), QStringLiteral("generation_config.json"),
            QStringLiteral("preprocessor_config.json"), QStringLiteral("tokenizer.json"),
            QStringLiteral("model.safetensors")};
}

QUrl ModelHubDownloader::hubBaseUrl()
{
    const QString configured = qEnvironmentVariable("PARLUNE_MODEL_HUB_URL").trimmed();
    return QUrl(configured.isEmpty() ? QStringLiteral("https://huggingface.co") : configured);
}

QString ModelHubDownloader::cacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Parlune/models");
}

bool ModelHubDownloader::isValidRepository(const QString &repository)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,95}/[A-Za-z0-9][A-Za-z0-9._-]{0,95}$"));
    return pattern.match(repository).hasMatch() && !repository.contains(QStringLiteral(".."));
}

qint64 ModelHubDownloader::maxFileBytes(const QString &name)
{
    // The largest published Whisper weights (large-v2 in 32-bit floats) are 6.2 GB; tokenizers
    // are about 2.5 MB and the configurations a few hundred KB at most.
    if (name.endsWith(QLatin1String(".safetensors")))
        return qint64(8) << 30;
    if (name == QLatin1String("tokenizer.json"))
        return qint64(32) << 20;
    return qint64(4) << 20;
}

bool ModelHubDownloader::isAllowedRedirect(const QUrl &hub, const QUrl &target)
{
    if (!target.isValid() || target.host().isEmpty())
        return false;
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // Leaving https for plain http would hand the bytes to anyone on the path, loopback or not.
    return scheme == QLatin1String("http") && hub.scheme().toLower() == QLatin1String("http") && isAllowedUrl(hub)
           && isAllowedUrl(target);
}

bool ModelHubDownloader::isAllowedUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString ModelHubDownloader::modelSelection(const QString &defaultRepository)
{
    const QString chosen = qEnvironmentVariable("PARLUNE_WHISPER_MODEL").trimmed();
    return chosen.isEmpty() ? defaultRepository : chosen;
}

QCoro::Task<QString> ModelHubDownloader::resolve(QString selection)
{
    // Only an absolute path names a local folder. Anything else is a hub id and lives in the
    // cache: a relative name must never pick up a folder that happens to sit in the working
    // directory, which would load a checkpoint nobody downloaded or checked.
    if (QDir::isAbsolutePath(selection)) {
        if (!QFileInfo(selection).isDir())
            throw Error("model folder " + selection.toStdString() + " does not exist");
        co_return QDir::cleanPath(selection);
    }
    if (!isValidRepository(selection))
        throw Error("invalid model \"" + selection.toStdString()
                    + "\": give a model hub id (owner/name) or the absolute path of a folder");
    co_return co_await ensureModel(selection);
}

std::optional<QString> ModelHubDownloader::lastFailure(const QString &selection)
{
    if (QDir::isAbsolutePath(selection) || !isValidRepository(selection))
        return std::nullopt;
    QFile file(QDir(cacheRoot()).filePath(selection + QLatin1Char('/') + kFailureMarker));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The sentence a user reads; the technical reason went to the log (older records have only that).
    const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const QJsonValue sentence = record.value(QStringLiteral("sentence"));
    if (sentence.isString() && !sentence.toString().isEmpty())
        return sentence.toString();
    const QJsonValue reason = record.value(QStringLiteral("reason"));
    return reason.isString() ? std::optional(reason.toString()) : std::optional(QStringLiteral("no reason was recorded"));
}

QString ModelHubDownloader::cachedFolder(const QString &selection)
{
    if (QDir::isAbsolutePath(selection))
        return QFileInfo(selection).isDir() ? QDir::cleanPath(selection) : QString();
    if (!isValidRepository(selection))
        return {};
    const QString folder = cacheRoot() + QLatin1Char('/') + selection;
    for (const QString &name : checkpointFiles())
        if (!QFileInfo::exists(QDir(folder).filePath(name)))
            return {};
    return folder;
}

QCoro::Task<QString> ModelHubDownloader::ensureModel(QString repository)
{
    if (!isValidRepository(repository))
        throw Error("invalid model repository \"" + repository.toStdString() + "\"");
    if (!isAllowedUrl(hubBaseUrl()))
        throw Error("model hub " + hubBaseUrl().toString().toStdString() + " is not https");
    const QString folder = cacheRoot() + QLatin1Char('/') + repository;
    // Two speech clients may ask for the same model at once; the second waits for the first
    // rather than writing the same .part files beside it.
    while (!claimFolder(folder))
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    const InProgress guard(folder);
    if (!QDir().mkpath(folder))
        throw Error("cannot create " + folder.toStdString());
    QStringList missing;
    for (const QString &name : checkpointFiles()) {
        // Files are only ever renamed into place after their check, so a present one is whole.
        if (!QFileInfo::exists(QDir(folder).filePath(name)))
            missing << name;
    }
    if (missing.isEmpty())
        co_return QString(folder);
    // A failed download is not repeated at once (nor at every launch): a hub or a disk that
    // failed a moment ago would most likely fail again, and each try costs bandwidth and space.
    checkRetryWait(folder, repository);
    try {
        for (const QString &name : missing) {
            Log::line(lcModelHubDownloader(), QStringLiteral("Brenvoll ModelHubDownloader: fetching %1 of %2").arg(name, repository));
            co_await downloadFile(repository, name, QDir(folder).filePath(name));
        }
    } catch (const Error &error) {
        Log::line(lcModelHubDownloader(), QStringLiteral("Brenvoll ModelHubDownloader: download of %1 failed: %2")
                                              .arg(repository, QString::fromStdString(error.what())));
        recordFailure(folder, error);
        throw;
    }
    QFile::remove(QDir(folder).filePath(kFailureMarker));
    co_return QString(folder);
}

QCoro::Task<void> ModelHubDownloader::downloadFile(QString repository, QString name, QString target)
{
    QUrl url = hubBaseUrl();
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + QLatin1Char('/') + repository
                + QStringLiteral("/resolve/main/") + name);

    // What the hub announces: for large (LFS) files the resolve endpoint redirects and names the
    // size and SHA-256 in X-Linked-Size / X-Linked-Etag; small files answer with their own
    // Content-Length and an ETag that is their git blob hash.
    Announcement announced;
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(url);
        request.setTransferTimeout(kTransferTimeoutMs);
        request.setRawHeader("Accept-Encoding", "identity");
        ReplyPtr reply(m_network->head(request));
        co_await reply.get();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError && status == 0)
            throw Error(name.toStdString() + ": " + reply->errorString().toStdString(), unreachableSentence);
        const QByteArray linkedSize = headerValue(reply.get(), "X-Linked-Size");
        const QByteArray linkedTag = headerValue(reply.get(), "X-Linked-Etag");
        if (status >= 300 && status < 400) {
            const QUrl next = url.resolved(QUrl(QString::fromUtf8(headerValue(reply.get(), "Location"))));
            // A redirect within the hub (a renamed repository, the hub's cache of small files)
            // is followed for the announcement; one to the storage host carries it.
            if (linkedSize.isEmpty() && next.host() == url.host() && next.port() == url.port()) {
                if (hop >= kMaxRedirects)
                    throw Error(name.toStdString() + ": too many redirects");
                if (!isAllowedRedirect(hubBaseUrl(), next))
                    throw Error(name.toStdString() + ": refusing to download from " + next.toString().toStdString());
                url = next;
                continue;
            }
            announced.location = next;
        } else if (status == 200) {
            announced.location = url;
        } else {
            throw Error(name.toStdString() + ": the model hub answered HTTP " + std::to_string(status), refusedSentence(status));
        }
        bool ok = false;
        announced.size = (linkedSize.isEmpty() ? headerValue(reply.get(), "Content-Length") : linkedSize).toLongLong(&ok);
        if (!ok || announced.size < 0)
            throw Error(name.toStdString() + ": the model hub announced no size");
        announced.hash = stripEtag(linkedTag.isEmpty() ? headerValue(reply.get(), "ETag") : linkedTag);
        if (!isHex(announced.hash, 64) && !isHex(announced.hash, 40))
            throw Error(name.toStdString() + ": the model hub announced no checksum");
        if (announced.size > maxFileBytes(name))
            throw Error(name.toStdString() + ": the model hub announced " + std::to_string(announced.size)
                        + " bytes, more than a checkpoint's " + name.toStdString() + " can be");
        break;
    }

    const QString part = target + QStringLiteral(".part");
    qint64 have = QFileInfo(part).size();
    if (have > announced.size) {
        QFile::remove(part);
        have = 0;
    }

    if (have < announced.size) {
        const qint64 needed = announced.size - have;
        const qint64 available = m_settings.freeSpace(QFileInfo(target).absolutePath());
        // An unknown figure (-1) is no reason to refuse; a failing write still stops the file.
        if (available >= 0 && available - needed < m_settings.reserveBytes)
            throw Error(name.toStdString() + ": not enough free space for " + std::to_string(needed) + " bytes ("
                        + std::to_string(available) + " available, " + std::to_string(m_settings.reserveBytes)
                        + " kept free)");
        QUrl location = announced.location;
        for (int hop = 0;; ++hop) {
            if (!isAllowedRedirect(hubBaseUrl(), location))
                throw Error(name.toStdString() + ": refusing to download from " + location.toString().toStdString());
            QNetworkRequest request(location);
            request.setTransferTimeout(kTransferTimeoutMs);
            request.setRawHeader("Accept-Encoding", "identity");
            if (have > 0)
                request.setRawHeader("Range", "bytes=" + QByteArray::number(have) + '-');
            auto file = std::make_shared<QFile>(part);
            bool started = false;
            bool failed = false;
            bool oversized = false;
            qint64 written = 0; // by this request, after the `have` bytes it resumes from
            ReplyPtr reply(m_network->get(request));
            const auto stop = [&reply] {
                // Queued: aborting emits finished, which would resume this coroutine from inside
                // the slot that is still writing.
                QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
            };
            const auto writeAvailable = [&, file] {
                if (!started || failed || oversized) {
                    reply->skip(reply->bytesAvailable());
                    return;
                }
                const QByteArray chunk = reply->readAll();
                // Not one byte past the announced size reaches the disk.
                if (have + written + chunk.size() > announced.size) {
                    oversized = true;
                    stop();
                } else if (file->write(chunk) != chunk.size()) {
                    failed = true;
                    stop();
                }
                written += chunk.size();
            };
            QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, file] {
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (status == 206 && have > 0) {
                    const QByteArray range = headerValue(reply.get(), "Content-Range");
                    if (!range.startsWith("bytes " + QByteArray::number(have) + '-'))
                        return;
                    started = file->open(QIODevice::WriteOnly | QIODevice::Append);
                } else if (status == 200) {
                    // The server ignored the range: start over.
                    have = 0;
                    started = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
                }
            });
            QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), writeAvailable);
            co_await reply.get();
            writeAvailable();
            if (file->isOpen())
                file->close();

            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 300 && status < 400) {
                if (hop >= kMaxRedirects)
                    throw Error(name.toStdString() + ": too many redirects");
                location = location.resolved(QUrl(QString::fromUtf8(headerValue(reply.get(), "Location"))));
                continue;
            }
            if (oversized) {
                QFile::remove(part);
                throw Error(name.toStdString() + ": the model hub sent more than the " + std::to_string(announced.size)
                            + " bytes it announced; the download was discarded");
            }
            if (failed) {
                // Most likely a full disk: what was written only keeps it full.
                QFile::remove(part);
                throw Error(name.toStdString() + ": cannot write " + part.toStdString());
            }
            if (status == 416) {
                // The hub no longer agrees with what we hold; the next attempt starts afresh.
                QFile::remove(part);
                throw Error(name.toStdString() + ": the model hub refused to resume the download");
            }
            if (!started && status == 0)
                throw Error(name.toStdString() + ": " + reply->errorString().toStdString(), unreachableSentence);
            if (!started)
                throw Error(name.toStdString() + ": the model hub answered HTTP " + std::to_string(status), refusedSentence(status));
            if (reply->error() != QNetworkReply::NoError)
                throw Error(name.toStdString() + ": download interrupted: " + reply->errorString().toStdString(),
                            QStringLiteral("the connection to the download server broke off; the next try goes on from there"));
            break;
        }
    }

    const qint64 size = QFileInfo(part).size();
    if (size != announced.size) {
        QFile::remove(part);
        throw Error(name.toStdString() + ": downloaded " + std::to_string(size) + " bytes, the model hub announced "
                    + std::to_string(announced.size));
    }
    const bool gitBlob = announced.hash.size() == 40;
    // Hashing a large file takes seconds: off the main thread. (The future is a named local:
    // a temporary lambda inside a co_await expression is destroyed twice by GCC 12.)
    QFuture<QByteArray> hashing = QtConcurrent::run(fileHash, part, gitBlob);
    const QByteArray actual = co_await hashing;
    if (actual != announced.hash) {
        QFile::remove(part);
        throw Error(name.toStdString() + ": checksum mismatch, the download was discarded");
    }
    QFile::remove(target);
    if (!QFile::rename(part, target))
        throw Error(name.toStdString() + ": cannot move the download into place");
}
