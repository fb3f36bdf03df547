#pragma once

#include <QMutex>
#include <QStringList>
#include <QThread>

// org.freedesktop.FileManager1 on the session bus, served from a thread of its own so that a
// blocking call from the test's main thread gets its answer. Records the items it is asked to
// show.
class FakeFileManager : public QThread
{
    Q_OBJECT

public:
    FakeFileManager();
    ~FakeFileManager() override;

    // Starts serving; false when the bus or the name is not available.
    bool start();
    QStringList shownItems() const;

protected:
    void run() override;

private:
    friend class FakeFileManagerObject;
    mutable QMutex m_mutex;
    QStringList m_shown;
    bool m_ready = false;
    bool m_registered = false;
};
