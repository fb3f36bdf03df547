#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>

// A real WebSocket server on loopback standing in for a real-time speech service. Every
// connection is recorded (URL, headers, frames in order); a script answers the client's text
// frames, and the test pushes server messages whenever it likes.
class FakeRealtimeServer : public QObject
{
    Q_OBJECT

public:
    struct Connection {
        QUrl requestUrl;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QStringList texts;
        QList<QByteArray> binaries;
        QStringList order; // "text:<frame>" / "binary:<size>" / "closed", as they came
        bool closed = false;
        QPointer<QWebSocket> socket;
    };

    explicit FakeRealtimeServer(QObject *parent = nullptr);
    ~FakeRealtimeServer() override;

    QUrl url() const; // ws://127.0.0.1:<port>/v3/ws

    // Sent on every new connection, if not empty (the service's "begin").
    QString greeting = QStringLiteral("{\"type\":\"Begin\",\"id\":\"s1\"}");
    // Answers a client text frame; may send on the socket.
    std::function<void(QWebSocket *socket, const QString &text)> onText;

    QList<std::shared_ptr<Connection>> connections;
    std::shared_ptr<Connection> last() const { return connections.isEmpty() ? nullptr : connections.last(); }
    void send(const QString &text);
    void sendBinary(const QByteArray &bytes);
    void closeLast();

private:
    QWebSocketServer m_server;
};
