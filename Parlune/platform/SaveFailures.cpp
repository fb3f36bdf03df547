#include "platform/SaveFailures.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <cstring>

PARLUNE_LOGGING_CATEGORY(lcSaveFailures, "SaveFailures")

SaveFailures::SaveFailures()
{
    // Writers run on worker threads too; the signal is delivered on the main thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

SaveFailures &SaveFailures::shared()
{
    static SaveFailures *instance = new SaveFailures;
    return *instance;
}

QString SaveFailures::messageFor(int errorNumber)
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return QStringLiteral("Parlune could not save: the disk is full");
    return QStringLiteral("Parlune could not save: ") + QString::fromLocal8Bit(std::strerror(errorNumber));
}

void SaveFailures::failed(const QString &path, int errorNumber)
{
    Log::warning(lcSaveFailures(), QStringLiteral("could not save %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber))));
    if (m_failing.exchange(true))
        return;
    Q_EMIT problem(messageFor(errorNumber));
}

void SaveFailures::succeeded()
{
    m_failing.store(false);
}
