#pragma once

#include "platform/DesktopDialogParent.h"

#include <QImage>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>

class QScreen;

// Still images of a screen with chosen windows of our own left out.
class ScreenGrabber
{
public:
    struct Window {
        quint64 id = 0;
        QString title; // empty when the window has none
        bool own = false; // one of this process's windows
        // One of ours that floats above the other programs' windows (panels, overlays, popups):
        // what a screenshot of the user's screen leaves out.
        bool floating = false;
    };

    // `refused` tells a denied access to the screen from any other failure.
    class GrabError : public std::runtime_error
    {
    public:
        GrabError(bool refused, const QString &message)
            : std::runtime_error(message.toStdString())
            , m_refused(refused)
            , m_message(message)
        {
        }
        bool refused() const { return m_refused; }
        const QString &message() const { return m_message; }

    private:
        bool m_refused;
        QString m_message;
    };

    // What the desktop said about Parlune's screenshots.
    enum class Access { Granted, Denied, NotAsked };

    virtual ~ScreenGrabber() = default;

    // Tests access without asking for it; false when screenshots are refused here.
    virtual bool preflight() = 0;
    // Whether the desktop lets Parlune take screenshots, without asking. Where any program may
    // (X11, a compositor's screen copy) that is the preflight; a desktop that asks the user is
    // granted only once the user said yes.
    virtual Access access() { return preflight() ? Access::Granted : Access::Denied; }
    // The desktop asks the user (in its own dialog) when Parlune asks it.
    virtual bool canAskAccess() { return false; }
    // Asks the desktop with a real request, as a screen turn would, and keeps its answer; `from` is
    // the window the user asked from, over which the desktop shows its dialog.
    virtual QCoro::Task<Access> requestAccess(DesktopDialogParent) { co_return access(); }
    // The windows on the screens, bottom to top. Throws GrabError.
    virtual QList<Window> windows() = 0;
    // The whole of `screen` at its own pixel size, without the `excluded` windows (which must be
    // our own). Call on the GUI thread. Throws GrabError.
    virtual QCoro::Task<QImage> grab(QScreen *screen, QList<quint64> excluded) = 0;

    // The grabber of the process (none until the application installs one). Main thread only.
    static void setShared(ScreenGrabber *grabber);
    static ScreenGrabber *shared();
};
