/*
 * Accepts WebSocket clients on loopback and records what each one sends, while the test pushes
 * frames the other way. The record is shared between `connections` and the socket's handlers, so
 * it can still be inspected after the socket is gone. The sending and closing methods act on the
 * newest connection and do nothing if there is none or its socket has been deleted.
 */
#include "support/FakeRealtimeServer.h"

#include <QHostAddress>

FakeRealtimeServer::FakeRealtimeServer(QObject *parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *socket = m_server.nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            connection->requestUrl = socket->requestUrl();
            const QNetworkRequest request = socket->request();
            for (const QByteArray &name : request.rawHeaderList())
                connection->headers.insert(name.toLower(), request.rawHeader(name));
            connection->socket = socket;
            connections.append(connection);
            connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, connection](const QString &text) {
                // The frame is recorded before onText runs, so a script that looks at the record
                // already finds it there.
                connection->texts.append(text);
                connection->order.append(QStringLiteral("text:") + text);
                if (onText)
                    onText(socket, text);
            });
            connect(socket, &QWebSocket::binaryMessageReceived, this, [connection](const QByteArray &bytes) {
                connection->binaries.append(bytes);
                // Only the size enters the order list, so a 3200-byte frame appears as
                // "binary:3200"; the bytes themselves are in `binaries`.
                connection->order.append(QStringLiteral("binary:%1").arg(bytes.size()));
            });
            connect(socket, &QWebSocket::disconnected, this, [socket, connection] {
                connection->closed = true;
                connection->order.append(QStringLiteral("closed"));
                socket->deleteLater();
            });
            // Read when the connection is taken up, so a changed greeting must be set before the
            // client connects.
            if (!greeting.isEmpty())
                socket->sendTextMessage(greeting);
        }
    });
}

FakeRealtimeServer::~FakeRealtimeServer()
{
    for (const auto &connection : std::as_const(connections))
        if (connection->socket) {
            // Disconnecting first keeps abort() from running the handlers during destruction;
            // records of connections still open therefore keep `closed` false.
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
}

QUrl FakeRealtimeServer::url() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/v3/ws").arg(m_server.serverPort()));
}

void FakeRealtimeServer::send(const QString &text)
{
    if (auto connection = last(); connection && connection->socket)
        connection->socket->sendTextMessage(text);
}

void FakeRealtimeServer::sendBinary(const QByteArray &bytes)
{
    if (auto connection = last(); connection && connection->socket)
        connection->socket->sendBinaryMessage(bytes);
}

void FakeRealtimeServer::closeLast()
{
    // `closed` is set by the disconnected handler, not here, so a test should wait for it.
    if (auto connection = last(); connection && connection->socket)
        connection->socket->close();
}
