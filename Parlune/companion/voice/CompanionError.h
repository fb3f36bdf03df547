#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the companion's network and capture components: the component's domain
// ("ClaudeAPI", "CompanionScreenCapture", "ElevenLabsTTS"), a code and a readable description.
class CompanionError : public std::exception
{
public:
    CompanionError(QString domain, int code, QString description)
        : m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(description))
        , m_what(QStringLiteral("%1 %2: %3").arg(m_domain).arg(m_code).arg(m_description).toUtf8())
    {
    }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QByteArray m_what;
};

// The work was cancelled by its owner; never reported to the user.
class CompanionCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};
