#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

// An X server of a test's own (Xvfb, -noreset) with openbox, for tests that change the screen
// layout or whose pixels no other test's window may spoil. Stopped when it goes out of scope.
class PrivateXServer
{
public:
    explicit PrivateXServer(QSize rootSize);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    bool isRunning() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":N"
    QString error() const { return m_error; }

    // Runs an X client to completion on this server (xrandr, xdotool …); its exit code, or -1.
    int run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    // The environment of a child process that should use this server.
    QProcessEnvironment environment() const;

    // This test program run again on this server with `variable` set, limited to the tests that
    // `filter` names: for checks that need the whole application on this display.
    struct ChildRun {
        int exitCode = -1; // -1 when it did not finish in time
        QByteArray output; // standard output and error together
    };
    ChildRun runTestsInChild(const QString &filter, const char *variable, int timeoutMs = 90000);

private:
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_display;
    QString m_error;
};
