#include "companion/overlay/OverlayWindow.h"

#include "companion/CompanionManager.h"
#include "companion/cursor/BlueCursorModel.h"
#include "platform/Log.h"
#include "platform/PointerTracker.h"
#include "platform/UserDefaults.h"
#include "platform/WindowMover.h"

#include <QEasingCurve>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>
#include <QVariantAnimation>

#include <utility>

PARLUNE_LOGGING_CATEGORY(lcOverlayWindow, "OverlayWindow")

namespace {
constexpr auto kStealthKey = "Brenvoll.stealthMode";

// X11 has no way to keep a window out of screen captures; the setting stays for other desktops.
void noteStealth()
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    const std::optional<bool> stored = UserDefaults::standard().boolean(QString::fromLatin1(kStealthKey));
    Log::line(lcOverlayWindow(), QStringLiteral("Brenvoll OverlayWindow: stealth mode (%1) has no effect on X11; the overlay shows in screen captures")
                                     .arg(stored.value_or(true) ? QStringLiteral("on") : QStringLiteral("off")));
}
} // namespace

OverlayWindow::OverlayWindow(QScreen *screen, BlueCursorModel *model, QQmlEngine *engine)
    : m_screen(screen)
    , m_model(model)
    , m_screenGeometry(screen->geometry())
{
    m_model->setParent(this);
    setObjectName(QStringLiteral("ParluneCompanionOverlay"));
    setTitle(QStringLiteral("Parlune Companion"));
    setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
             | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setScreen(screen);
    setGeometry(QRect(m_screenGeometry.topLeft(), QSize(1, 1)));
    noteStealth();

    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Parlune/Ui/companion/overlay/BlueCursorView.qml")));
    QObject *object = component.isError()
        ? nullptr
        : component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model)}});
    m_view = qobject_cast<QQuickItem *>(object);
    if (!m_view) {
        m_errors = component.errorString();
        Log::warning(lcOverlayWindow(), QStringLiteral("Brenvoll OverlayWindow: the cursor view failed: ") + m_errors);
        delete object;
        return;
    }
    m_view->setParent(this);
    m_view->setParentItem(contentItem());
    connect(m_model, &BlueCursorModel::drawnChanged, this, &OverlayWindow::scheduleGeometry);
}

OverlayWindow::~OverlayWindow()
{
    stop();
    // The view goes before the model it binds to, which would otherwise die first as the older
    // child and leave the view's bindings reading a null model.
    delete m_view;
    m_view = nullptr;
}

void OverlayWindow::start()
{
    m_running = true;
    m_model->appear();
    // After the model's own connection: a tick moves the model first, then its window.
    if (PointerTracker *tracker = m_model->tracker()) {
        connect(tracker, &PointerTracker::ticked, this, &OverlayWindow::applyQueuedGeometry, Qt::UniqueConnection);
        connect(tracker, &PointerTracker::tickingChanged, this, &OverlayWindow::applyQueuedGeometry, Qt::UniqueConnection);
    }
    applyGeometry();
}

void OverlayWindow::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_model->disappear();
    if (PointerTracker *tracker = m_model->tracker())
        disconnect(tracker, nullptr, this, nullptr);
    unmap();
}

void OverlayWindow::unmap()
{
    // Qt learns that the window is unmapped only from the server.
    WindowMover::shared().settle(this);
    hide();
}

void OverlayWindow::fadeOut(double seconds, std::function<void()> done)
{
    delete m_fade;
    m_fade = new QVariantAnimation(this);
    m_fade->setStartValue(m_view ? m_view->opacity() : 1.0);
    m_fade->setEndValue(0.0);
    m_fade->setDuration(int(seconds * 1000));
    m_fade->setEasingCurve(QEasingCurve::InQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_view)
            m_view->setOpacity(value.toDouble());
    });
    connect(m_fade, &QVariantAnimation::finished, this, [done = std::move(done)] { done(); });
    m_fade->start();
}

void OverlayWindow::scheduleGeometry()
{
    if (m_geometryQueued || !m_running)
        return;
    m_geometryQueued = true;
    // While the pointer tracker ticks, its next tick (or its stop) applies it: following costs
    // no extra turn of the event loop each frame.
    const PointerTracker *tracker = m_model->tracker();
    if (tracker && tracker->isTicking())
        return;
    QMetaObject::invokeMethod(this, &OverlayWindow::applyQueuedGeometry, Qt::QueuedConnection);
}

void OverlayWindow::applyQueuedGeometry()
{
    if (!std::exchange(m_geometryQueued, false))
        return;
    applyGeometry();
}

void OverlayWindow::applyGeometry()
{
    if (!m_running || !m_view)
        return;
    const QRect local = m_model->drawnWindow();
    QRegion shape;
    if (!local.isEmpty() && !m_model->softEdges())
        shape = m_model->drawnRegion().translated(-local.topLeft()) & QRect(QPoint(), local.size());
    // Nothing to draw here (an empty mask would mean no mask at all): unmapped.
    if (local.isEmpty() || (!m_model->softEdges() && shape.isEmpty())) {
        if (isVisible())
            unmap();
        return;
    }
    const QRect placed(m_screenGeometry.topLeft() + local.topLeft(), local.size());
    // Following only moves the window: one request, nothing for the toolkit to redo.
    if (isVisible() && placed.size() == m_placed.size()) {
        if (placed.topLeft() != m_placed.topLeft())
            WindowMover::shared().move(this, placed.topLeft());
    } else if (geometry() == placed) {
        // Qt may not have heard of the last moves yet, and would take this for no change.
        WindowMover::shared().move(this, placed.topLeft());
    } else {
        WindowMover::shared().settle(this);
        setGeometry(placed);
    }
    m_placed = placed;
    // Following moves the same shape: X is told only when it changes.
    if (shape != m_shape) {
        m_shape = shape;
        setMask(shape);
    }
    if (!isVisible()) {
        show();
        raise();
    }
}
