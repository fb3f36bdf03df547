#include "platform/SaveFailures.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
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

namespace {
bool isReadOnly(int errorNumber)
{
    return errorNumber == EROFS || errorNumber == EACCES || errorNumber == EPERM;
}
} // namespace

QString SaveFailures::messageFor(int errorNumber, const QString &path)
{
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return QStringLiteral("Parlune could not save: the disk is full");
    if (isReadOnly(errorNumber) && !path.isEmpty())
        return QStringLiteral("Parlune cannot save: the folder %1 is read-only").arg(QFileInfo(path).absolutePath());
    return QStringLiteral("Parlune could not save: ") + QString::fromLocal8Bit(std::strerror(errorNumber));
}

QString SaveFailures::adviceFor(int errorNumber)
{
    const QString kept = QStringLiteral("Parlune's files were left as they were. ");
    if (errorNumber == ENOSPC || errorNumber == EDQUOT)
        return kept + QStringLiteral("Free some space and it saves again.");
    if (isReadOnly(errorNumber))
        return kept + QStringLiteral("Once Parlune may write to that folder again, it saves again.");
    return kept + QStringLiteral("It tries again at the next save.");
}

void SaveFailures::failed(const QString &path, int errorNumber)
{
    Log::warning(lcSaveFailures(), QStringLiteral("could not save %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errorNumber))));
    if (m_failing.exchange(true))
        return;
    Q_EMIT problem(messageFor(errorNumber, path), adviceFor(errorNumber));
}

void SaveFailures::succeeded()
{
    m_failing.store(false);
}
