#pragma once

#include "app/cloud/ReplyStream.h"
#include "app/cloud/SseLineParser.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <functional>

// Reads one streamed HTTP reply into a ReplyStream: a status of 400 or more collects the whole
// body for the client's error; otherwise each line goes to the client's handler as it arrives.
// Lives as long as the reply; a reply torn down early ends the stream with an error.
class SseReplyReader : public QObject
{
    Q_OBJECT

public:
    enum class Verdict { Continue, Complete };
    struct Hooks {
        // One non-empty line of a 2xx/3xx reply; may append to the stream, return Complete or throw.
        std::function<Verdict(const QByteArray &line, int status, ReplyStream &stream)> onLine;
        // The client's error for a status of 400 or more and the whole body.
        std::function<std::exception_ptr(int status, const QByteArray &body)> httpError;
        // The client's error for a body that ended before the reply was complete.
        std::function<std::exception_ptr()> incomplete;
    };

    // Takes over `reply` (deleted with the reader).
    static void start(QNetworkReply *reply, ReplyStreamPtr stream, Hooks hooks);

    ~SseReplyReader() override;

private:
    SseReplyReader(QNetworkReply *reply, ReplyStreamPtr stream, Hooks hooks);
    void onReadyRead();
    void onFinished();
    bool handleLines(QList<QByteArray> &lines);
    void end(std::exception_ptr error);
    void keepErrorBody(QByteArrayView bytes);

    QNetworkReply *m_reply;
    ReplyStreamPtr m_stream;
    Hooks m_hooks;
    SseLineParser m_parser;
    QList<QByteArray> m_lines;
    QByteArray m_errorBody;
    int m_status = 0;
    bool m_done = false;
};
