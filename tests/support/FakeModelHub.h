#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <memory>

// A model hub on loopback that answers as the real one does: GET/HEAD
// /<owner>/<name>/resolve/main/<file>. Large (LFS) files redirect to /cdn/<sha256> with
// X-Linked-Size and X-Linked-Etag (the SHA-256); small files answer 200 with Content-Length and
// an ETag that is their git blob SHA-1 (optionally after a relative redirect to
// /api/resolve-cache/<repo>/<file>). /cdn/ honours Range requests with 206.
class FakeModelHub : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray range;
    };

    enum class Scheme { Http, Https };

    // Https serves a self-signed certificate for 127.0.0.1 that this process is made to trust.
    explicit FakeModelHub(Scheme scheme = Scheme::Http, QObject *parent = nullptr);

    QUrl url() const;
    void addFile(const QString &repository, const QString &name, const QByteArray &content, bool lfs);
    // Serves every checkpoint file of a local folder, the weights as large (LFS) files.
    void addCheckpoint(const QString &repository, const QString &folder);
    // Announces this hash instead of the true one.
    void announceHash(const QString &repository, const QString &name, const QByteArray &hash);
    // Announces this size instead of the true one; a download still sends every byte.
    void announceSize(const QString &repository, const QString &name, qint64 size);
    // The next download of the file stops after this many bytes and the connection drops.
    void cutNextDownload(const QString &repository, const QString &name, qint64 bytes);
    // LFS downloads are redirected to this origin instead of the hub itself.
    void setCdnOrigin(const QUrl &origin) { m_cdnOrigin = origin; }
    // Small files are served through a redirect within the hub (/api/resolve-cache/...).
    void setCacheRedirects(bool on) { m_cacheRedirects = on; }

    QList<Request> requests;

private:
    struct File
    {
        QByteArray content;
        bool lfs = false;
        QByteArray sha256;
        QByteArray announced;
        qint64 announcedSize = -1; // -1: the true size
        qint64 cutAfter = -1;
    };

    void handle(QTcpSocket *socket, const QByteArray &head);
    static void respond(QTcpSocket *socket, int status, const QList<QPair<QByteArray, QByteArray>> &headers,
                        const QByteArray &body, qint64 sendOnly = -1);

    std::unique_ptr<QTcpServer> m_server;
    Scheme m_scheme;
    QHash<QString, File> m_files; // "owner/name/file"
    QUrl m_cdnOrigin;
    bool m_cacheRedirects = false;
};
