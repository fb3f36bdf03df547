#pragma once

#include "platform/ScreenGrabber.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/X11WindowHider.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

class KWinScreenShot;
class ScreenCopy;
class ScreenshotPortal;
class SwayWindowHider;

// Screenshots on a Wayland session, where Xwayland's root window holds only the X programs. The
// compositor's screen copy where it offers one (wlroots: sway and its kin), which asks the user
// nothing; KWin's own screenshot service on KDE Plasma, which serves installed programs that
// declare it without a dialog; the desktop's Screenshot portal otherwise (GNOME, and KDE for a
// Parlune KWin does not serve), which asks. Our own windows live on Xwayland: they are listed and
// hidden for the shot there, as on X11, and by sway itself, which draws them whatever Xwayland is
// told.
// Until the user said yes, the portal is asked only while one of Parlune's windows is in front and
// stays shown: GNOME shows its consent dialog only for the program in front, and waits in vain for
// an answer to one asked over another program, or while the window that asked is hidden for the
// shot.
class WaylandScreenGrabber final : public ScreenGrabber
{
public:
    // Longest wait for the compositor to show the screen without the hidden windows.
    static constexpr int kHiddenSettleMs = 60;

    // Where the last answer of a desktop that asks is kept (in the user defaults): "granted" or
    // "denied".
    static inline const QString accessKey = QStringLiteral("screenshotAccess");

    // Why a picture the user has not allowed yet was not taken.
    static inline const QString notAllowedYet = QStringLiteral("the desktop has not allowed Parlune's screenshots yet");

    // The desktop's services (KWin, the portal) on `bus`. `ownWindowInFront` tells whether one of
    // Parlune's windows has the focus (empty: the application is active).
    explicit WaylandScreenGrabber(QDBusConnection bus = QDBusConnection::sessionBus(), std::function<bool()> ownWindowInFront = {});
    ~WaylandScreenGrabber() override;

    bool preflight() override;
    Access access() override;
    bool canAskAccess() override;
    QCoro::Task<Access> requestAccess(DesktopDialogParent from) override;
    QList<Window> windows() override;
    QCoro::Task<QImage> grab(QScreen *screen, QList<quint64> excluded) override;

    // Which road the pictures take: "screen copy", "KWin", "portal", or "none" before the first use.
    QString road() const;

private:
    enum class Road { Unknown, ScreenCopy, KWin, Portal };
    Road chooseRoad();
    // Keeps what a desktop that asks answered a real request.
    void keepAnswer(Access answer);
    // Whatever the user allowed so far, the picture itself; `asking` from the user's own request,
    // made from the window `from`.
    QCoro::Task<QImage> take(QScreen *screen, QList<quint64> excluded, bool asking, DesktopDialogParent from = {});
    // Throws GrabError when the portal would ask the user where they cannot answer: over another
    // program, or while the shot hides Parlune's own windows (`hidesOwnWindows`).
    void refuseToAskUnseen(bool asking, bool hidesOwnWindows);

    QDBusConnection m_bus;
    std::function<bool()> m_ownWindowInFront;
    X11ScreenGrabber m_xwayland; // our windows, which live on Xwayland
    X11WindowHider m_hider;
    std::unique_ptr<SwayWindowHider> m_sway; // on sway
    std::shared_ptr<ScreenCopy> m_copy;
    std::unique_ptr<KWinScreenShot> m_kwin;
    std::unique_ptr<ScreenshotPortal> m_portal;
    Road m_road = Road::Unknown;
    bool m_kwinRefused = false; // KWin said Parlune may not use its screenshots
};
