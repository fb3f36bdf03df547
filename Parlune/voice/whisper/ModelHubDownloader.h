#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <stdexcept>

class QNetworkAccessManager;

// Fetches a Whisper checkpoint in the Hugging Face layout from the model hub into
// $XDG_CACHE_HOME/Parlune/models/<repository>/. Only https is spoken (plain http only to a
// loopback hub, for tests); each file is written to "<name>.part", resumed with a Range request
// after an interruption, checked against the size and hash the hub announces for it, and only
// then renamed into place. Only the safe formats are fetched: JSON files and model.safetensors,
// never a pickled checkpoint.
class ModelHubDownloader : public QObject
{
    Q_OBJECT

public:
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit ModelHubDownloader(QObject *parent = nullptr);

    // The files of a checkpoint, in download order (the large weights last).
    static QStringList checkpointFiles();
    // The hub: PARLUNE_MODEL_HUB_URL when set, else https://huggingface.co.
    static QUrl hubBaseUrl();
    // $XDG_CACHE_HOME/Parlune/models
    static QString cacheRoot();
    // "owner/name" with letters, digits, '-', '_' and '.', and no "." or ".." component.
    static bool isValidRepository(const QString &repository);
    // Whether the engine may talk to this URL: https, or http to a loopback address.
    static bool isAllowedUrl(const QUrl &url);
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
    QCoro::Task<QString> ensureModel(QString repository);

private:
    QCoro::Task<void> downloadFile(QString repository, QString name, QString target);

    QNetworkAccessManager *m_network;
};
