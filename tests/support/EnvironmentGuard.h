/*
 * Saves a variable's old bytes and whether it was set, then puts that state back on destruction,
 * so nested guards must end in reverse order.
 */
#pragma once

#include <QByteArray>
#include <QString>

// Sets an environment variable for the life of the guard.
class EnvironmentGuard
{
public:
    EnvironmentGuard(const char *name, const QString &value)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_was(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value.toLocal8Bit());
    }
    ~EnvironmentGuard()
    {
        // An unset variable and an empty one both read as empty bytes, so presence is kept
        // separately.
        if (m_was)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_was;
};
