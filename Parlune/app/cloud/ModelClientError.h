#pragma once

#include <QString>

#include <exception>
#include <string>

// What a streaming model client throws; each client words the text for its own service.
struct ModelClientError : std::exception {
    enum class Kind {
        Http, // status and the body (also an error the service reports inside a 200 stream)
        NoResponse,
        Incomplete, // the body ended before the service's end marker
    };
    ModelClientError(Kind kind, int status, QString body, QString text)
        : kind(kind)
        , status(status)
        , body(std::move(body))
        , m_text(std::move(text))
        , m_what(m_text.toStdString())
    {
    }

    QString description() const { return m_text; }
    const char *what() const noexcept override { return m_what.c_str(); }

    Kind kind;
    int status;
    QString body;

private:
    QString m_text;
    std::string m_what;
};
