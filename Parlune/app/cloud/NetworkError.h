#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <string>

// A request that failed below HTTP (no connection, time-out, a connection cut mid-body).
// `message` is the network layer's own description.
struct NetworkError : std::exception {
    NetworkError(QNetworkReply::NetworkError code, QString message)
        : code(code)
        , message(std::move(message))
        , m_what(this->message.toStdString())
    {
    }
    const char *what() const noexcept override { return m_what.c_str(); }

    QNetworkReply::NetworkError code;
    QString message;

private:
    std::string m_what;
};
