#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>

class QTcpSocket;

// A real HTTP/1.1 server on loopback that stands in for the proxy service (and, on other paths,
// for the Anthropic and DeepSeek APIs). Every request is recorded; each path answers with a
// scripted response. Streamed bodies go out as separate chunked-encoding writes with a pause in
// between, so the client sees them split exactly where the test splits them.
//
// installContract() makes it answer the proxy's account, relay and speech-token endpoints the way
// the app relies on; tests replace single routes with route().
class FakeProxy : public QObject
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
        QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
        nlohmann::json json() const { return nlohmann::json::parse(body.toStdString(), nullptr, false); }
    };

    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        // One chunk: a plain body with Content-Length. Several (or `streamed`): chunked encoding,
        // one write per chunk.
        QList<QByteArray> chunks;
        bool streamed = false;
        // Close the connection after the chunks without ending the body properly.
        bool cutShort = false;
        int pauseMs = 15;
        // Held back (the connection open, nothing written) until this returns true.
        std::function<bool()> heldUntil;

        static Response json(int status, const nlohmann::json &body);
        static Response text(int status, const QByteArray &body);
        static Response sse(QList<QByteArray> chunks);
        // One turn of the agent's model (not streamed): why it stopped and its content blocks.
        static Response agentTurn(const char *stopReason, nlohmann::json blocks);
        // An event stream of `bytes` cut into pieces of `size` bytes, a short pause between them.
        static Response sseSplit(const QByteArray &bytes, int size, bool cutShort = false);
    };

    using Handler = std::function<Response(const Request &)>;

    explicit FakeProxy(QObject *parent = nullptr);
    ~FakeProxy() override;

    QUrl url() const; // http://127.0.0.1:<port>
    QUrl url(const QString &path) const;

    // Answers `method path` (path with a leading slash, without the query).
    void route(const QByteArray &method, const QString &path, Handler handler);

    // The proxy's contract: sign-in, e-mail, refresh, the two model relays and the temporary
    // speech-streaming token ("/transcribe-token").
    void installContract();
    // Contract state, read by the contract's routes.
    QString validCode = QStringLiteral("123456");
    QString accessToken;
    QString refreshToken = QStringLiteral("refresh-1");
    QString accountEmail = QStringLiteral("user@example.com");
    QString signInPage = QStringLiteral("https://signin.example.com/authorize");
    QStringList replyPieces{QStringLiteral("Hello"), QStringLiteral(", world")};
    QString transcribeToken = QStringLiteral("temporary-speech-token");

    // A JWT whose "exp" lies `secondsAhead` from now (negative: already expired).
    static QString makeJwt(qint64 secondsAhead, const QByteArray &tag = "a");

    QList<Request> requests;
    QList<Request> requestsTo(const QString &path) const;

    // Anthropic and DeepSeek event streams of the given pieces, fully terminated.
    static QList<QByteArray> anthropicEvents(const QStringList &pieces);
    static QList<QByteArray> deepSeekEvents(const QStringList &pieces);

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Request &request);
    void send(QTcpSocket *socket, Response response);
    void writeChunks(QTcpSocket *socket, Response response, int index);

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
