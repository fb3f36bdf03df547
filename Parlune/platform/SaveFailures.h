#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// Where the stores' writers report a file they could not save, so that the user hears of it once
// (not once per store and write) while each store keeps logging its own failure.
class SaveFailures : public QObject
{
    Q_OBJECT

public:
    static SaveFailures &shared();

    // What the user is told for an errno of a failed write of `path`, and what to do about it.
    static QString messageFor(int errorNumber, const QString &path = {});
    static QString adviceFor(int errorNumber);

    // Safe from any thread. `problem` is emitted at the first failure after a success (or after
    // launch); later failures stay quiet until a write succeeds again.
    void failed(const QString &path, int errorNumber);
    void succeeded();

Q_SIGNALS:
    void problem(const QString &message, const QString &advice);

private:
    SaveFailures();
    std::atomic<bool> m_failing{false};
};
