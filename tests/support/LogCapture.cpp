#include "support/LogCapture.h"

namespace {
// Other threads log while a capture goes away (a test's objects still stopping): the capture is
// only used under this lock, which its destructor takes too.
QMutex activeLock;
LogCapture *active = nullptr;
}

LogCapture::LogCapture()
{
    QMutexLocker lock(&activeLock);
    active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&activeLock);
    qInstallMessageHandler(m_previous);
    active = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&activeLock);
        LogCapture *capture = active;
        if (!capture)
            return;
        {
            QMutexLocker lines(&capture->m_mutex);
            capture->m_lines << message;
        }
        previous = capture->m_previous;
    }
    if (previous)
        previous(type, context, message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::startingWith(const QString &prefix) const
{
    QStringList out;
    for (const QString &line : lines()) {
        if (line.startsWith(prefix))
            out << line;
    }
    return out;
}
