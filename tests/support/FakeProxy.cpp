/*
 * Answers real HTTP requests on loopback with scripted responses. Bytes collect in a per-socket
 * buffer until a whole request is there; it is then recorded, matched to a handler by method and
 * path, and written back by send(), with writeChunks() taking over for chunked bodies. Signals and
 * timers drive all of this, so nothing is answered unless the event loop runs. The contract routes
 * read the public fields when a request arrives, so a test can change them between requests.
 */
#include "support/FakeProxy.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

FakeProxy::Response FakeProxy::Response::json(int status, const nlohmann::json &body)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    response.chunks = {QByteArray::fromStdString(body.dump())};
    return response;
}

FakeProxy::Response FakeProxy::Response::agentTurn(const char *stopReason, nlohmann::json blocks)
{
    // Every inner pair starts with a string, so nlohmann turns the outer list into an object
    // rather than an array.
    return json(200, {{"id", "msg"}, {"role", "assistant"}, {"stop_reason", stopReason}, {"content", std::move(blocks)}});
}

FakeProxy::Response FakeProxy::Response::text(int status, const QByteArray &body)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
    response.chunks = {body};
    return response;
}

FakeProxy::Response FakeProxy::Response::sse(QList<QByteArray> chunks)
{
    Response response;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/event-stream")));
    response.chunks = std::move(chunks);
    response.streamed = true;
    return response;
}

// `size` must be above zero, or the loop would never advance. Ten bytes with size 4 become pieces
// of 4, 4 and 2; the cuts ignore event and UTF-8 boundaries, which makes the client's parser
// reassemble both.
FakeProxy::Response FakeProxy::Response::sseSplit(const QByteArray &bytes, int size, bool cutShort)
{
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < bytes.size(); i += size)
        chunks.append(bytes.mid(i, size));
    Response response = sse(std::move(chunks));
    response.cutShort = cutShort;
    response.pauseMs = 2;
    return response;
}

FakeProxy::FakeProxy(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeProxy::onConnection);
    // Port 0 lets the system pick a free port, so several proxies can run side by side; url()
    // reads the chosen one back.
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeProxy::~FakeProxy()
{
    // Open connections die with the server; they must not call back into a half-destroyed proxy.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

QUrl FakeProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

QUrl FakeProxy::url(const QString &path) const
{
    QUrl result = url();
    result.setPath(path);
    return result;
}

void FakeProxy::route(const QByteArray &method, const QString &path, Handler handler)
{
    // The key looks like "POST /v1/chat". Inserting replaces an earlier handler for the same key,
    // so a test's own route must be set after installContract(), which would otherwise overwrite
    // it.
    m_routes.insert(method + ' ' + path.toUtf8(), std::move(handler));
}

QList<FakeProxy::Request> FakeProxy::requestsTo(const QString &path) const
{
    QList<Request> result;
    for (const Request &request : requests)
        if (request.path == path)
            result.append(request);
    return result;
}

// The third part is the literal "sig", so the token suits only code that reads the payload without
// verifying it. `tag` goes into the JSON unescaped and must hold no quotes or backslashes; it
// tells apart tokens made within the same second.
QString FakeProxy::makeJwt(qint64 secondsAhead, const QByteArray &tag)
{
    const auto encode = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + secondsAhead;
    const QByteArray payload = "{\"exp\":" + QByteArray::number(exp) + ",\"sub\":\"" + tag + "\"}";
    return QString::fromLatin1(encode("{\"alg\":\"HS256\"}") + '.' + encode(payload) + ".sig");
}

QList<QByteArray> FakeProxy::anthropicEvents(const QStringList &pieces)
{
    QList<QByteArray> events{"event: message_start\ndata: {\"type\":\"message_start\"}\n\n"};
    for (const QString &piece : pieces) {
        const nlohmann::json event = {{"type", "content_block_delta"}, {"index", 0},
                                      {"delta", {{"type", "text_delta"}, {"text", piece.toStdString()}}}};
        // dump() escapes newlines inside a piece, so the data stays on one line and only the blank
        // line at the end closes the event.
        events.append("event: content_block_delta\ndata: " + QByteArray::fromStdString(event.dump()) + "\n\n");
    }
    events.append("event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n");
    return events;
}

QList<QByteArray> FakeProxy::deepSeekEvents(const QStringList &pieces)
{
    QList<QByteArray> events;
    for (const QString &piece : pieces) {
        // The additional braces around the index and delta pairs make "choices" an array holding
        // one object.
        const nlohmann::json chunk = {{"id", "x"}, {"choices", {{{"index", 0}, {"delta", {{"content", piece.toStdString()}}}}}}};
        events.append("data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n");
    }
    events.append("data: [DONE]\n\n");
    return events;
}

void FakeProxy::installContract()
{
    // A token the test set beforehand is kept.
    if (accessToken.isEmpty())
        accessToken = makeJwt(3600);
    route("POST", QStringLiteral("/v1/account/signin/start"), [](const Request &) { return Response::json(200, {{"ok", true}}); });
    route("POST", QStringLiteral("/v1/account/signin/verify"), [this](const Request &request) {
        const nlohmann::json body = request.json();
        if (body.value("token", "") != validCode.toStdString())
            return Response::text(401, "invalid code");
        return Response::json(200, {{"accessToken", accessToken.toStdString()},
                                    {"refreshToken", refreshToken.toStdString()},
                                    {"email", body.value("email", "")}});
    });
    // The state the app sends comes back in the answer and, through the browser, in the callback.
    route("GET", QStringLiteral("/v1/account/oauth/start"), [this](const Request &request) {
        return Response::json(200, {{"url", signInPage.toStdString()},
                                    {"state", request.query.queryItemValue(QStringLiteral("state")).toStdString()}});
    });
    route("GET", QStringLiteral("/v1/account/me"), [this](const Request &request) {
        if (request.header("authorization") != "Bearer " + accessToken.toUtf8())
            return Response::json(401, {{"error", "unauthorized"}});
        return Response::json(200, {{"email", accountEmail.toStdString()}});
    });
    route("POST", QStringLiteral("/v1/account/refresh"), [this](const Request &request) {
        if (request.json().value("refreshToken", "") != refreshToken.toStdString())
            return Response::text(401, "bad refresh token");
        // The new token replaces the stored one, so /v1/account/me refuses the old one from here
        // on. The tag makes it differ from a default token even within the same second. The
        // refresh token stays the same.
        accessToken = makeJwt(3600, "renewed");
        return Response::json(200, {{"accessToken", accessToken.toStdString()}});
    });
    route("POST", QStringLiteral("/v1/chat"), [this](const Request &) { return Response::sse(anthropicEvents(replyPieces)); });
    route("POST", QStringLiteral("/v1/deepseek"), [this](const Request &) { return Response::sse(deepSeekEvents(replyPieces)); });
    route("POST", QStringLiteral("/transcribe-token"), [this](const Request &) {
        return Response::json(200, {{"token", transcribeToken.toStdString()}});
    });
}

void FakeProxy::onConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained
    // until it returns null.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The buffer goes with the connection, since a later socket could get the same address and
        // inherit stale bytes. Deletion is deferred because the socket is still emitting this
        // signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeProxy::onReadable(QTcpSocket *socket)
{
    // TCP may deliver a request in several parts, so bytes add up here across calls. The reference
    // points into m_buffers and must not be used after respond(), which can disconnect the socket
    // and so remove the entry.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off below.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    Request request;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QUrl target(QString::fromUtf8(requestLine.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // A missing or non-numeric length converts to 0, which means an empty body.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // The 4 is the blank-line separator: with headerEnd 80 and length 20, 104 bytes are needed.
    // Until then nothing is consumed, and the head is parsed again on the next arrival.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.remove(0, headerEnd + 4 + length);
    // Recorded before the handler runs, so the handler already finds its own request in the list,
    // and requests without a route are kept too.
    requests.append(request);
    respond(socket, request);
}

void FakeProxy::respond(QTcpSocket *socket, const Request &request)
{
    const auto handler = m_routes.constFind(request.method + ' ' + request.path.toUtf8());
    send(socket, handler != m_routes.cend() ? (*handler)(request) : Response::text(404, "no route"));
}

void FakeProxy::send(QTcpSocket *socket, Response response)
{
    if (response.heldUntil && !response.heldUntil()) {
        // Polls every 20 ms by calling send() again. The QPointer turns null if the socket is
        // deleted meanwhile, which ends the polling.
        QTimer::singleShot(20, this, [this, socket = QPointer(socket), response]() mutable {
            if (socket)
                send(socket, std::move(response));
        });
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
    for (const auto &[name, value] : std::as_const(response.headers))
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    // A response with no chunks that is not streamed takes the plain path and sends Content-Length
    // 0.
    const bool chunked = response.streamed || response.chunks.size() > 1;
    if (chunked) {
        head += "Transfer-Encoding: chunked\r\n\r\n";
        socket->write(head);
        socket->flush();
        writeChunks(socket, std::move(response), 0);
        return;
    }
    const QByteArray body = response.chunks.value(0);
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    // Closes only after the pending bytes are written, unlike abort().
    socket->disconnectFromHost();
}

void FakeProxy::writeChunks(QTcpSocket *socket, Response response, int index)
{
    // Reached one pause after the last chunk. abort() leaves out the terminating zero-size chunk,
    // so the client sees a truncated body rather than a normal end.
    if (index == response.chunks.size()) {
        if (response.cutShort)
            socket->abort();
        else {
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
        }
        return;
    }
    const QByteArray &chunk = response.chunks.at(index);
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a". An empty chunk would read as
    // the end of the body, so `chunks` must hold no empty entries.
    socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
    socket->flush();
    QTimer::singleShot(response.pauseMs, this, [this, socket = QPointer(socket), response, index]() mutable {
        if (socket)
            writeChunks(socket, std::move(response), index + 1);
    });
}
