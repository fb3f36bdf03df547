#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// Fetches a Whisper checkpoint in the Hugging Face layout from the model hub into
// $XDG_CACHE_HOME/Parlune/models/<repository>/. Only https is spoken (plain http only to a
// loopback hub, for tests); each file is written to "<name>.part", resumed with a Range request
// after an interruption, checked against the size and hash the hub announces for it, and only
// then renamed into place. Only the safe formats are fetched: JSON files and model.safetensors,
// never a pickled checkpoint. A hub cannot fill the disk: announced sizes are capped per file, a
// file starts only when it leaves room on the file system, and a transfer that runs past its
// announced size is stopped and deleted. A failed download is not retried before a wait.
class ModelHubDownloader : public QObject
{
    Q_OBJECT

public:
    // what() holds the detail for the log (the file, the network library's words); sentence()
    // is what a user reads, where the two differ.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const std::string &detail, QString sentence = {})
            : std::runtime_error(detail)
            , m_sentence(std::move(sentence))
        {
        }
        QString sentence() const { return m_sentence.isEmpty() ? QString::fromStdString(what()) : m_sentence; }

    private:
        QString m_sentence;
    };
    static inline const QString unreachableSentence = QStringLiteral("Parlune could not reach the download server");

    struct Settings
    {
        // Free space left on the cache's file system after a file has been written.
        qint64 reserveBytes = qint64(1) << 30;
        // After a failed download the next attempt, at this launch or a later one, waits this long.
        std::chrono::seconds retryWait = std::chrono::minutes(30);
        // Bytes available to new files in a folder; the file system's own figure by default.
        std::function<qint64(const QString &folder)> freeSpace;
        std::function<QDateTime()> now;
    };

    explicit ModelHubDownloader(QObject *parent = nullptr);
    explicit ModelHubDownloader(Settings settings, QObject *parent = nullptr);

    // The files of a checkpoint, in download order (the large weights last).
    static QStringList checkpointFiles();
    // The hub: PARLUNE_MODEL_HUB_URL when set, else https://huggingface.co.
    static QUrl hubBaseUrl();
    // $XDG_CACHE_HOME/Parlune/models
    static QString cacheRoot();
    // "owner/name" with letters, digits, '-', '_' and '.', and no "." or ".." component.
    static bool isValidRepository(const QString &repository);
    // Whether the engine may use this hub: https, or http to a loopback address.
    static bool isAllowedUrl(const QUrl &url);
    // Whether a download from this hub may go on to the target: https, or plain http only when
    // the hub itself was plain http on loopback (a test hub) and the target is loopback too.
    static bool isAllowedRedirect(const QUrl &hub, const QUrl &target);
    // The largest size the hub may announce for a file of the checkpoint: the largest real one of
    // its kind with room to spare.
    static qint64 maxFileBytes(const QString &name);
    // PARLUNE_WHISPER_MODEL (a repository id or the absolute path of a local folder) when set,
    // else the default repository.
    static QString modelSelection(const QString &defaultRepository);

    // An absolute path is a local folder and is returned as it is; anything else must be a
    // repository id, downloaded when missing and its cache folder returned. Throws Error with a
    // readable reason.
    QCoro::Task<QString> resolve(QString selection);
    // The folder resolve() would return without downloading: the local folder, or the cache
    // folder when every file of the checkpoint is there. Empty otherwise.
    static QString cachedFolder(const QString &selection);
    // Why the last download of a repository selection failed, as it was recorded; nothing when
    // none failed since the last one that succeeded (or the selection is a local folder).
    static std::optional<QString> lastFailure(const QString &selection);
    QCoro::Task<QString> ensureModel(QString repository);

private:
    QCoro::Task<void> downloadFile(QString repository, QString name, QString target);
    QDateTime now() const;
    // Throws when a download of this folder failed less than retryWait ago.
    void checkRetryWait(const QString &folder, const QString &repository) const;
    void recordFailure(const QString &folder, const Error &error) const;

    Settings m_settings;
    QNetworkAccessManager *m_network;
};
