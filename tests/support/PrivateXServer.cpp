/*
 * Starts Xvfb, learns its display number from its output, then starts openbox on that display and
 * polls until it manages the screen. Both waits share one 30-second deadline, and a failure leaves
 * m_display empty and the reason in m_error. Helper programs and child test runs get the display
 * through environment(), so they are of use only after a successful start.
 */
#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

PrivateXServer::PrivateXServer(QSize rootSize)
    : m_xvfb(std::make_unique<QProcess>())
    , m_windowManager(std::make_unique<QProcess>())
{
    // -displayfd 1: the server picks a free display and writes its number to standard output.
    m_xvfb->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(rootSize.width()).arg(rootSize.height()), QStringLiteral("-noreset"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // A desktop comes up slowly beside browsers starting on a loaded machine.
    QDeadlineTimer deadline(30000);
    QByteArray number;
    // The number can arrive in pieces, so output is collected until the newline marks it complete.
    // The loop also ends early if the server exits.
    while (!deadline.hasExpired() && !number.contains('\n') && m_xvfb->state() != QProcess::NotRunning) {
        m_xvfb->waitForReadyRead(100);
        number += m_xvfb->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_xvfb->readAllStandardError());
        return;
    }
    // Output of "99\n" becomes ":99". This has to come before environment() is used below, which
    // copies m_display into DISPLAY.
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    m_windowManager->setProcessEnvironment(environment());
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    while (!deadline.hasExpired()) {
        QString out;
        // A window manager that follows the EWMH standard sets this root property, and xprop
        // prints "window id" only when it is there. A started process alone would not show that
        // openbox is ready.
        if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, &out) == 0
            && out.contains(QLatin1String("window id")))
            return;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("openbox did not start");
    // Without a window manager the server counts as not running, although Xvfb itself stays up
    // until the destructor.
    m_display.clear();
}

PrivateXServer::~PrivateXServer()
{
    // The window manager goes first, while the server it is connected to still exists.
    for (QProcess *process : {m_windowManager.get(), m_xvfb.get()}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000))
            process->kill();
        process->waitForFinished(1000);
    }
}

QProcessEnvironment PrivateXServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    return env;
}

int PrivateXServer::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Covers a program that could not be started as well as one still running after 10 seconds;
    // `output` is left untouched in both cases.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int PrivateXServer::runTests(const QString &filter, const QString &marker, QByteArray *output, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment env = environment();
    env.insert(marker, QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setStandardInputFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    const bool finished = child.waitForFinished(timeoutMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(1000);
    }
    // Filled even after a timeout, so the caller can see how far the killed child got.
    if (output)
        *output = child.readAll();
    // A crash or a timeout gives -1, which keeps it apart from the exit code of failed tests.
    return finished && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}
