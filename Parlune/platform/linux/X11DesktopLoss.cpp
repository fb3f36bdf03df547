#include "platform/linux/X11DesktopLoss.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
std::function<void()> *saver = nullptr; // never destroyed: it runs where the teardown is skipped
QtMessageHandler previousHandler = nullptr;
std::atomic<bool> ending{false};

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

[[noreturn]] void endNow()
{
    std::fflush(nullptr);
    ::_exit(1);
}

// On the main thread: saves (unless this is a second notice from inside the save) and ends.
[[noreturn]] void endOnMainThread()
{
    if (!ending.exchange(true)) {
        std::fputs("Brenvoll: the desktop went away; Parlune saves and ends\n", stderr);
        if (saver && *saver)
            (*saver)();
    }
    endNow();
}

// Elsewhere: the main thread is asked to end, and this thread waits for it (an Xlib handler may
// not return). A main thread that does not come to it within 10 s is not waited for.
[[noreturn]] void noticed()
{
    if (onMainThread())
        endOnMainThread();
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { endOnMainThread(); }, Qt::QueuedConnection);
    for (int waited = 0; waited < 100; ++waited)
        QThread::msleep(100);
    endNow();
}

int onIoError(Display *)
{
    noticed();
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
    // Qt's X11 platform says this on the main thread just before it calls exit().
    if (message.startsWith(QLatin1String("The X11 connection broke")))
        noticed();
}
} // namespace

namespace X11DesktopLoss {

void install(std::function<void()> save)
{
    if (!saver)
        saver = new std::function<void()>(std::move(save));
    else
        *saver = std::move(save);
    XSetIOErrorHandler(onIoError);
    previousHandler = qInstallMessageHandler(onMessage);
}

} // namespace X11DesktopLoss
