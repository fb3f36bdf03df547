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
    // The Xvfb process, 0 when none runs.
    qint64 serverPid() const { return m_xvfb ? m_xvfb->processId() : 0; }

    // Runs an X client to completion on this server (xrandr, xdotool …); its exit code, or -1.
    int run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    // The environment of a child process that should use this server.
    QProcessEnvironment environment() const;
    // Runs the tests of this executable that match `filter` in a child process on this server,
    // with `marker` set in its environment (the application of this process has already connected
    // to its own display). The child's exit code, or -1; its merged output in `output`.
    int runTests(const QString &filter, const QString &marker, QByteArray *output, int timeoutMs = 300000);

private:
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_windowManager;
    QString m_display;
    QString m_error;
};
