#include "platform/wayland/WaylandScreenGrabber.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/wayland/KWinScreenShot.h"
#include "platform/wayland/ScreenCopy.h"
#include "platform/wayland/ScreenshotPortal.h"
#include "platform/wayland/SwayWindowHider.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>

PARLUNE_LOGGING_CATEGORY(lcWaylandScreenGrabber, "WaylandScreenGrabber")

namespace {
// Restores hidden windows however the grab ends.
struct RestoreOnExit {
    X11WindowHider &hider;
    SwayWindowHider *sway;
    ~RestoreOnExit()
    {
        hider.restore();
        if (sway)
            sway->restore();
    }
};

// The part of a picture of the whole desktop that `screen` shows, at the picture's scale.
QImage cropToScreen(const QImage &desktop, const QScreen *screen)
{
    QRect bounds;
    for (const QScreen *each : QGuiApplication::screens())
        bounds |= each->geometry();
    if (bounds.isEmpty() || desktop.isNull())
        return desktop;
    const double sx = double(desktop.width()) / bounds.width();
    const double sy = double(desktop.height()) / bounds.height();
    const QRect area = screen->geometry().translated(-bounds.topLeft());
    return desktop.copy(QRect(int(area.x() * sx), int(area.y() * sy), int(area.width() * sx), int(area.height() * sy)));
}
} // namespace

WaylandScreenGrabber::WaylandScreenGrabber(QDBusConnection bus, std::function<bool()> ownWindowInFront)
    : m_bus(std::move(bus))
    , m_ownWindowInFront(std::move(ownWindowInFront))
    , m_copy(std::make_shared<ScreenCopy>())
{
    if (const QString socket = qEnvironmentVariable("SWAYSOCK"); !socket.isEmpty())
        m_sway = std::make_unique<SwayWindowHider>(socket);
    if (!m_ownWindowInFront)
        m_ownWindowInFront = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

WaylandScreenGrabber::~WaylandScreenGrabber() = default;

WaylandScreenGrabber::Road WaylandScreenGrabber::chooseRoad()
{
    if (m_road != Road::Unknown)
        return m_road;
    if (m_copy->isOffered()) {
        m_road = Road::ScreenCopy;
    } else {
        if (!m_kwin)
            m_kwin = std::make_unique<KWinScreenShot>(m_bus);
        if (!m_kwinRefused && m_kwin->isOffered()) {
            m_road = Road::KWin;
        } else {
            if (!m_portal)
                m_portal = std::make_unique<ScreenshotPortal>(m_bus);
            if (m_portal->isOffered())
                m_road = Road::Portal;
        }
    }
    if (m_road != Road::Unknown)
        Log::line(lcWaylandScreenGrabber(), QStringLiteral("Brenvoll WaylandScreenGrabber: screenshots through the ") + road());
    return m_road;
}

QString WaylandScreenGrabber::road() const
{
    switch (m_road) {
    case Road::ScreenCopy:
        return QStringLiteral("screen copy");
    case Road::KWin:
        return QStringLiteral("KWin");
    case Road::Portal:
        return QStringLiteral("portal");
    case Road::Unknown:
        break;
    }
    return QStringLiteral("none");
}

bool WaylandScreenGrabber::preflight()
{
    // A compositor restarted without screen copy, or a portal that went away, is found again.
    if (m_road == Road::ScreenCopy && !m_copy->isOffered())
        m_road = Road::Unknown;
    return chooseRoad() != Road::Unknown;
}

ScreenGrabber::Access WaylandScreenGrabber::access()
{
    switch (chooseRoad()) {
    case Road::Unknown: return Access::Denied;
    case Road::ScreenCopy: return Access::Granted; // the compositor shows its outputs to any client
    case Road::KWin:
    case Road::Portal: break;
    }
    if (m_road == Road::Portal) {
        if (const std::optional<ScreenshotPortal::KeptAnswer> kept = m_portal->keptAnswer(QGuiApplication::desktopFileName())) {
            switch (*kept) {
            case ScreenshotPortal::KeptAnswer::Yes: return Access::Granted;
            case ScreenshotPortal::KeptAnswer::No: return Access::Denied;
            // Whatever the user said last time, the next picture waits on the desktop's question.
            case ScreenshotPortal::KeptAnswer::Ask: return Access::NotAsked;
            }
        }
    }
    const QString answer = UserDefaults::standard().string(accessKey).value_or(QString());
    if (answer == QLatin1String("granted"))
        return Access::Granted;
    if (answer == QLatin1String("denied"))
        return Access::Denied;
    return Access::NotAsked;
}

bool WaylandScreenGrabber::canAskAccess()
{
    const Road road = chooseRoad();
    return road == Road::KWin || road == Road::Portal;
}

QCoro::Task<ScreenGrabber::Access> WaylandScreenGrabber::requestAccess(DesktopDialogParent from)
{
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        try {
            co_await take(screen, {}, true, from);
            Log::line(lcWaylandScreenGrabber(), QStringLiteral("Brenvoll WaylandScreenGrabber: asked for screenshots: the desktop took one"));
        } catch (const GrabError &error) {
            Log::line(lcWaylandScreenGrabber(), QStringLiteral("Brenvoll WaylandScreenGrabber: asked for screenshots: ") + error.message());
        }
    }
    co_return access();
}

void WaylandScreenGrabber::keepAnswer(Access answer)
{
    if (m_road != Road::KWin && m_road != Road::Portal)
        return;
    const QString text = answer == Access::Granted ? QStringLiteral("granted") : QStringLiteral("denied");
    if (UserDefaults::standard().string(accessKey) != text)
        UserDefaults::standard().setValue(accessKey, text);
}

void WaylandScreenGrabber::refuseToAskUnseen(bool asking, bool hidesOwnWindows)
{
    // No consent dialog where the user cannot see it over Parlune's window: the picture goes
    // without at once, instead of after the 25 s GNOME lets such a request wait before it gives
    // up. Parlune's window is not in front when another program is, nor when the shot hides it
    // (the pill asking about the screen), which would leave the pill gone all that time.
    if (asking)
        return;
    const Access now = access();
    if (now == Access::Granted)
        return;
    if (hidesOwnWindows) {
        Log::line(lcWaylandScreenGrabber(),
                  QStringLiteral("Brenvoll WaylandScreenGrabber: screenshots not allowed yet, the desktop not asked for a shot that hides Parlune's windows"));
        throw GrabError(false, notAllowedYet);
    }
    if (now != Access::NotAsked || m_ownWindowInFront())
        return;
    Log::line(lcWaylandScreenGrabber(),
              QStringLiteral("Brenvoll WaylandScreenGrabber: screenshots not allowed yet, the desktop not asked over another program"));
    throw GrabError(false, notAllowedYet);
}

QList<ScreenGrabber::Window> WaylandScreenGrabber::windows()
{
    return m_xwayland.windows();
}

QCoro::Task<QImage> WaylandScreenGrabber::grab(QScreen *screen, QList<quint64> excluded)
{
    // A turn that goes without the screen says why here: the desktop's failures (a portal that
    // gave up or never answered, a compositor without a picture) are heard nowhere else.
    try {
        co_return co_await take(screen, std::move(excluded), false);
    } catch (const GrabError &error) {
        if (error.message() != notAllowedYet) // said already, with its reason
            Log::line(lcWaylandScreenGrabber(), QStringLiteral("Brenvoll WaylandScreenGrabber: no screenshot: ") + error.message());
        throw;
    }
}

QCoro::Task<QImage> WaylandScreenGrabber::take(QScreen *screen, QList<quint64> excluded, bool asking, DesktopDialogParent from)
{
    QPointer<QScreen> target(screen);
    const Road road = chooseRoad();
    if (road == Road::Unknown) {
        throw GrabError(true, QStringLiteral("this Wayland desktop offers neither a screen copy nor a screenshot portal"));
    }
    if (road == Road::Portal)
        refuseToAskUnseen(asking, !excluded.isEmpty());
    RestoreOnExit restore{m_hider, m_sway.get()};
    const bool hiddenOnX = !m_hider.hide(excluded).isEmpty();
    if ((m_sway && m_sway->hide(excluded)) || hiddenOnX) {
        // Xwayland hands the changed windows to the compositor on its next flush; the compositor
        // draws them at its next frame.
        QTimer settle;
        settle.setSingleShot(true);
        settle.start(kHiddenSettleMs);
        co_await settle;
    }
    if (!target)
        throw GrabError(false, QStringLiteral("the screen went away"));
    const QRect area = target->geometry();

    if (road == Road::ScreenCopy) {
        std::shared_ptr<ScreenCopy> copy = m_copy;
        QFuture<std::pair<QImage, QString>> copying = QtConcurrent::run([copy, area] {
            QImage image = copy->capture(area);
            return std::pair(image, image.isNull() ? copy->error() : QString());
        });
        const auto [image, error] = co_await copying;
        if (image.isNull())
            throw GrabError(false, error);
        co_return image;
    }

    if (road == Road::KWin) {
        KWinScreenShot::Result shot = co_await m_kwin->capture(area);
        if (!shot.image.isNull()) {
            keepAnswer(Access::Granted);
            co_return shot.image;
        }
        if (!shot.refused)
            throw GrabError(false, shot.error);
        // KWin serves only programs installed to use it; the portal asks the user instead.
        m_kwinRefused = true;
        m_road = Road::Unknown;
        Log::line(lcWaylandScreenGrabber(), QStringLiteral("Brenvoll WaylandScreenGrabber: ") + shot.error);
        if (chooseRoad() != Road::Portal) {
            keepAnswer(Access::Denied);
            throw GrabError(true, shot.error);
        }
        refuseToAskUnseen(asking, !excluded.isEmpty());
    }

    QPointer<ScreenshotPortal> portal = m_portal.get();
    const ScreenshotPortal::Result result = co_await portal->take(from);
    if (result.image.isNull()) {
        if (result.refused)
            keepAnswer(Access::Denied);
        throw GrabError(result.refused, result.error);
    }
    keepAnswer(Access::Granted);
    if (!target)
        throw GrabError(false, QStringLiteral("the screen went away"));
    co_return cropToScreen(result.image, target);
}
