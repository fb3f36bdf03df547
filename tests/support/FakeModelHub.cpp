/*
 * Serves files from memory over HTTP or HTTPS, one request per connection. The constructor's
 * socket handlers collect a request head and pass it to handle(), which records it, finds the file
 * in m_files and answers through respond(). A large file takes two requests: the resolve path
 * redirects with the announced hash and size, then /cdn/ sends the content under its true SHA-256.
 * Tests fill m_files with addFile() or addCheckpoint() first, then bend single entries with the
 * announce and cut methods.
 */
#include "support/FakeModelHub.h"

#include "voice/whisper/ModelHubDownloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>

#include <stdexcept>

namespace {
// The test certificate and key, and a default TLS configuration that trusts the certificate.
QSslConfiguration trustedServerTls()
{
    // PARLUNE_SOURCE_DIR must name the source tree. The one PEM file has to hold both the
    // certificate and its EC key, otherwise construction of an HTTPS hub throws.
    const QString path = qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/tests/voice/whisper/fake-hub-tls.pem");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray pem = file.readAll();
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    const QSslKey key(pem, QSsl::Ec, QSsl::Pem);
    if (certificates.isEmpty() || key.isNull())
        throw std::runtime_error("no certificate and key in " + path.toStdString());
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.addCaCertificate(certificates.first());
    // Changes the default for the whole process and is not undone. Connections that set their own
    // TLS configuration from an earlier copy do not gain the certificate.
    QSslConfiguration::setDefaultConfiguration(client);
    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificate(certificates.first());
    server.setPrivateKey(key);
    return server;
}
} // namespace

FakeModelHub::FakeModelHub(Scheme scheme, QObject *parent)
    : QObject(parent)
    , m_scheme(scheme)
{
    if (scheme == Scheme::Https) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(trustedServerTls());
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // No port is given, so the system picks a free one and several hubs can run side by side;
    // url() reports the choice.
    m_server->listen(QHostAddress::LocalHost);
    // Not newConnection: a TLS connection becomes pending only after its handshake.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // A head may arrive in pieces, so each socket has its own buffer, kept alive by the
            // lambda. Nothing is handled until the blank line that ends the head has come.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                buffer->clear();
                handle(socket, head);
            });
        }
    });
}

QUrl FakeModelHub::url() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2")
                    .arg(m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"))
                    .arg(m_server->serverPort()));
}

void FakeModelHub::addCheckpoint(const QString &repository, const QString &folder)
{
    for (const QString &name : ModelHubDownloader::checkpointFiles()) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + file.fileName().toStdString());
        addFile(repository, name, file.readAll(), name.endsWith(QLatin1String(".safetensors")));
    }
}

void FakeModelHub::addFile(const QString &repository, const QString &name, const QByteArray &content, bool lfs)
{
    File file;
    file.content = content;
    file.lfs = lfs;
    file.sha256 = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    // Git hashes a header along with the content: for "abc" the SHA-1 is taken over "blob 3", a
    // zero byte and "abc". Large files announce the plain SHA-256.
    file.announced = lfs ? file.sha256
                         : QCryptographicHash::hash("blob " + QByteArray::number(content.size()) + '\0' + content,
                                                    QCryptographicHash::Sha1)
                               .toHex();
    m_files.insert(repository + QLatin1Char('/') + name, file);
}

// Call after addFile(): adding the same file again replaces the whole entry and drops the altered
// hash, size or cut. The true sha256 stays untouched, so a large file is still found under /cdn/
// and its real bytes are sent.
void FakeModelHub::announceHash(const QString &repository, const QString &name, const QByteArray &hash)
{
    m_files[repository + QLatin1Char('/') + name].announced = hash;
}

void FakeModelHub::announceSize(const QString &repository, const QString &name, qint64 size)
{
    m_files[repository + QLatin1Char('/') + name].announcedSize = size;
}

void FakeModelHub::cutNextDownload(const QString &repository, const QString &name, qint64 bytes)
{
    m_files[repository + QLatin1Char('/') + name].cutAfter = bytes;
}

// A sendOnly of zero or more shortens the body but not the headers, so the client sees the
// connection close before Content-Length is reached. disconnectFromHost() lets written data go out
// before it closes.
void FakeModelHub::respond(QTcpSocket *socket, int status, const QList<QPair<QByteArray, QByteArray>> &headers,
                           const QByteArray &body, qint64 sendOnly)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
    for (const auto &header : headers)
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n";
    out += sendOnly >= 0 ? body.left(sendOnly) : body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

void FakeModelHub::handle(QTcpSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request {requestLine.value(0), requestLine.value(1), {}};
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
            request.range = line.mid(colon + 1).trimmed();
    }
    // Recorded before routing, so redirect hops and requests that end in 404 show up in the list
    // as well.
    requests.append(request);
    const bool isHead = request.method == "HEAD";
    const QString path = QString::fromUtf8(request.path);

    if (path.startsWith(QLatin1String("/cdn/"))) {
        const QByteArray sha = request.path.mid(5);
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            File &file = it.value();
            if (!file.lfs || file.sha256 != sha)
                continue;
            qint64 from = 0;
            int status = 200;
            QList<QPair<QByteArray, QByteArray>> headers;
            if (request.range.startsWith("bytes=")) {
                // Just the start of the range is used, and the answer runs to the end of the file.
                // With 10 bytes of content, "bytes=4-" gives 206, "bytes 4-9/10" and a length of
                // 6, while "bytes=10-" gives 416.
                from = request.range.mid(6).split('-').value(0).toLongLong();
                if (from >= file.content.size()) {
                    respond(socket, 416, {{"Content-Length", "0"}}, {});
                    return;
                }
                status = 206;
                headers.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(from) + '-'
                                                     + QByteArray::number(file.content.size() - 1) + '/'
                                                     + QByteArray::number(file.content.size())));
            }
            const QByteArray body = file.content.mid(from);
            headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(body.size())));
            headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            // The cut works once: a GET clears it, so a retry gets the rest, while a HEAD leaves
            // it armed. With a cut of 100 on a 1000-byte file, the headers promise 1000 bytes and
            // 100 are sent.
            const qint64 cut = isHead ? 0 : file.cutAfter;
            if (!isHead)
                file.cutAfter = -1;
            respond(socket, status, headers, isHead ? QByteArray() : body, cut);
            return;
        }
        respond(socket, 404, {{"Content-Length", "0"}}, {});
        return;
    }

    const bool fromCache = path.startsWith(QLatin1String("/api/resolve-cache/"));
    const qsizetype marker = path.indexOf(QLatin1String("/resolve/main/"));
    // Both path forms lead to the key used by addFile(). In "/a/b/resolve/main/c.json" the marker
    // is at 4, so mid(1, 3) gives "a/b" and mid(18) gives "c.json", joined as "a/b/c.json". The
    // numbers 19 and 14 are the lengths of the two fixed path parts and must change with them.
    const QString key = fromCache ? path.mid(19)
                        : marker > 0 ? path.mid(1, marker - 1) + QLatin1Char('/') + path.mid(marker + 14)
                                     : QString();
    const auto it = m_files.find(key);
    if (it == m_files.end()) {
        respond(socket, 404, {{"Content-Length", "0"}}, {});
        return;
    }
    const File &file = it.value();
    const QByteArray tag = '"' + file.announced + '"';
    const QByteArray size = QByteArray::number(file.announcedSize >= 0 ? file.announcedSize : file.content.size());
    if (file.lfs) {
        // Another origin has to serve /cdn/<sha256> itself; a second hub does so once the same
        // content was added to it as a large file.
        const QUrl origin = m_cdnOrigin.isEmpty() ? url() : m_cdnOrigin;
        respond(socket, 302,
                {{"Location", origin.toString().toUtf8() + "/cdn/" + file.sha256},
                 {"X-Linked-Size", size},
                 {"X-Linked-Etag", tag},
                 {"ETag", tag},
                 {"Content-Length", "0"}},
                {});
        return;
    }
    // The cache path is excluded, or the redirect would lead back to itself forever.
    if (m_cacheRedirects && !fromCache) {
        respond(socket, 307, {{"Location", "/api/resolve-cache/" + key.toUtf8()}, {"Content-Length", "0"}}, {});
        return;
    }
    // A small file's altered size appears in the HEAD answer alone; a GET states the true length
    // so that the body matches its header.
    respond(socket, 200, {{"ETag", tag}, {"Content-Length", isHead ? size : QByteArray::number(file.content.size())}},
            isHead ? QByteArray() : file.content);
}
