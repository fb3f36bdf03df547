#pragma once

#include "platform/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QNetworkAccessManager;

// The companion's own client for one streamed multimodal question: screenshots with a label
// each, a system prompt, earlier exchanges and the spoken request, sent as one Messages request
// to the proxy's chat endpoint without any identifying header. Failures are CompanionError
// ("ClaudeAPI"), NetworkError for the transport, or CompanionCancelled.
class ClaudeAPI : public QObject
{
    Q_OBJECT

public:
    struct Image {
        QByteArray data; // JPEG or PNG
        QString label;
    };
    struct Exchange {
        QString userPlaceholder;
        QString assistantResponse;
    };
    struct Result {
        QString text;
        double duration = 0; // seconds, from the call to the end of the stream
    };
    using TextChunk = std::function<void(const QString &accumulated)>;

    static inline const QString errorDomain = QStringLiteral("ClaudeAPI");

    // Opens the connection to the endpoint's host once per process (a HEAD to "/").
    ClaudeAPI(const QString &proxyURL, QString model, QObject *parent = nullptr);
    ~ClaudeAPI() override;

    QString model() const { return m_model; }
    void setModel(const QString &model) { m_model = model; }
    QUrl apiURL() const { return m_apiURL; }

    // `onTextChunk` gets the whole text received so far after every piece, on this thread.
    QCoro::Task<Result> analyzeImageStreaming(QList<Image> images, QString systemPrompt,
                                              QList<Exchange> conversationHistory, QString userPrompt,
                                              TextChunk onTextChunk, CancellationToken cancel = {});
    QCoro::Task<Result> analyzeImage(QList<Image> images, QString systemPrompt, QList<Exchange> conversationHistory,
                                     QString userPrompt, CancellationToken cancel = {});

    // "image/png" for data that starts with the PNG signature's first four bytes, else "image/jpeg".
    static QString detectImageMediaType(const QByteArray &data);

private:
    void warmUpTLSConnectionIfNeeded();

    QUrl m_apiURL;
    QString m_model;
    std::unique_ptr<QNetworkAccessManager> m_session;
};
