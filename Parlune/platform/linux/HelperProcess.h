#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// One of the app's helper programs (parlune-sphinx, parlune-ocr): started with one end of a
// socket pair as its descriptor 3, the null device as its input and output, no signal blocked and
// every signal at its default, whichever thread of the app starts it. Ended with SIGKILL and
// reaped, so no zombie is left; a helper whose socket closes (the app ended) ends on its own.
// Not thread-safe: its owner serialises the calls.
class HelperProcess
{
public:
    static constexpr int socketDescriptor = 3;

    // `variable` from the environment, else `name` beside the running program, else beside the
    // library this code is in (the build folder, for a test program).
    static QString locate(const QString &name, const char *variable);

    HelperProcess() = default;
    ~HelperProcess();
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    // Starts `program`; the system's reason on failure, empty on success. A running one is ended first.
    QString start(const QString &program, const QStringList &arguments);
    void stop();
    bool running() const { return m_socket >= 0; }
    int socket() const { return m_socket; }
    pid_t pid() const { return m_process; }

private:
    pid_t m_process = -1;
    int m_socket = -1;
};
