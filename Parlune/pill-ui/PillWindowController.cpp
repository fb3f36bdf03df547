#include "pill-ui/PillWindowController.h"

#include "companion/OverlayWindowController.h"
#include "pill-ui/PillPlacement.h"
#include "pill-ui/SceneGraphBackend.h"
#include "pill-ui/UiModule.h"
#include "pill-ui/kit/CarriedKeyFilter.h"
#include "pill/PillModel.h"
#include "platform/CompositorShadowReset.h"
#include "platform/FreedMemory.h"
#include "platform/FrontmostApplication.h"
#include "platform/Log.h"
#include "platform/PanelWindowSystem.h"
#include "platform/StealthSetting.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

PARLUNE_LOGGING_CATEGORY(lcPillWindow, "PillWindowController")

namespace {
QEasingCurve bezier(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QList<PillPlacement::Screen> screenAreas(int *primary)
{
    QList<PillPlacement::Screen> areas;
    const QList<QScreen *> screens = QGuiApplication::screens();
    *primary = int(screens.indexOf(QGuiApplication::primaryScreen()));
    for (QScreen *screen : screens)
        areas.append({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    return areas;
}
} // namespace

PillWindowController::PillWindowController(OverlayWindowController *overlay, ConversationStore *store,
                                           PanelWindowSystem *windows, QObject *parent)
    : PillWindowController(PillModel::Services{}, overlay, store, windows, parent)
{
}

PillWindowController::PillWindowController(PillModel::Services services, OverlayWindowController *overlay,
                                           ConversationStore *store, PanelWindowSystem *windows, QObject *parent)
    : PillPresenter(parent)
    , m_overlayController(overlay)
    , m_windows(windows)
    , m_model(new PillModel(std::move(services), overlay, store, this))
    , m_panel(new QQuickView)
    , m_carriedKeys(new CarriedKeyFilter(m_panel))
{
    UiModule::addTo(*m_panel->engine());
    m_panel->setObjectName(panelIdentifier);
    SceneGraphBackend::releaseWhenHidden(m_panel);
    m_panel->setTitle(QStringLiteral("Parlune Pill"));
    m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model)},
                                   {QStringLiteral("controller"), QVariant::fromValue(this)}});
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    // The pill's own key, still held as the pill takes the keys, types nothing into it.
    m_panel->installEventFilter(m_carriedKeys);
    m_panel->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/pill-ui/PillView.qml")));
    configure();
    bind();
}

PillWindowController::~PillWindowController()
{
    if (m_windows && m_watchesFocus)
        m_windows->onFocusArrived(m_panel->winId(), {});
    FrontmostApplication::shared().setStandIn(0);
    delete m_panel;
}

void PillWindowController::configure()
{
    // Takes keys, so never WindowDoesNotAcceptFocus.
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QSurfaceFormat format = m_panel->format();
    format.setAlphaBufferSize(8);
    m_panel->setFormat(format);
    m_panel->setColor(Qt::transparent);
    m_panel->setMinimumSize(PillPlacement::minimumSize);
    m_panel->setMaximumSize(QSize(1100, 1400));
    m_panel->resize(PillPlacement::openingSize);
    CompositorShadowReset::watch(m_panel);
    m_fade = new QPropertyAnimation(this);
    m_fade->setTargetObject(m_panel->rootObject());
    m_fade->setPropertyName("opacity");
    m_stealth = StealthSetting::windowExcluded();
}

void PillWindowController::bind()
{
    connect(m_model, &PillModel::dismissRequest, this, &PillWindowController::hide);
    // The stored setting is read again whenever an interview starts or stops.
    auto interviewChanged = [this] {
        const bool running = m_model->interview()->isRunning();
        if (m_interviewRunning == running)
            return;
        m_interviewRunning = running;
        setStealth(StealthSetting::windowExcluded());
    };
    connect(m_model->interview(), &InterviewSession::changed, this, interviewChanged);
    interviewChanged();
}

bool PillWindowController::isVisible() const
{
    return m_shown;
}

bool PillWindowController::isKeyWindow() const
{
    return m_shown && m_panel->isActive();
}

bool PillWindowController::hasTheKeys() const
{
    if (!m_shown)
        return false;
    // The window manager's word outlasts a keyboard grab, which takes the toolkit's focus away
    // for as long as the pill's own key is down.
    if (m_windows) {
        if (const quint64 active = m_windows->activeWindow())
            return active == m_panel->winId();
    }
    return m_panel->isActive();
}

void PillWindowController::bringForward()
{
    if (!m_shown) {
        show();
        return;
    }
    Log::line(lcPillWindow(), QStringLiteral("Brenvoll PillWindow: brought forward"));
    if (m_windows) {
        const quint64 active = m_windows->activeWindow();
        if (active && active != m_panel->winId())
            m_previousActive = active;
    }
    m_panel->raise();
    activate();
    Q_EMIT m_model->requestFocus();
}

void PillWindowController::setStealth(bool on)
{
    Log::line(lcPillWindow(), QStringLiteral("Brenvoll PillWindow: stealth=") + (on ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_stealth == on)
        return;
    m_stealth = on;
    Q_EMIT stealthChanged();
}

void PillWindowController::show()
{
    m_shown = true;
    const quint64 generation = ++m_generation;
    const QSize size = PillPlacement::showSize(m_hasShownOnce, m_panel->size());
    m_hasShownOnce = true;
    if (size != m_panel->size())
        m_panel->resize(size);
    positionAtCursor(size);
    m_fade->stop();
    if (QQuickItem *root = m_panel->rootObject())
        root->setOpacity(0);
    m_model->setShowCounter(m_model->showCounter() + 1);
    m_model->regenerateSuggestions();
    m_model->startStagger();
    QTimer::singleShot(0, this, [this, generation] { present(generation); });
}

void PillWindowController::present(quint64 generation)
{
    if (generation != m_generation)
        return;
    if (m_windows) {
        const quint64 active = m_windows->activeWindow();
        if (active && active != m_panel->winId())
            m_previousActive = active;
    }
    if (!m_panel->isVisible()) {
        // The tests' stand-in for a loaded machine, on which the first showing takes seconds: the
        // GUI thread does not turn meanwhile.
        static int firstMapDelayMs = qEnvironmentVariableIntValue("PARLUNE_TEST_DELAY_FIRST_PILL_MS");
        if (firstMapDelayMs > 0)
            QThread::msleep(ulong(std::exchange(firstMapDelayMs, 0)));
        // The window manager forgets the states when the window is withdrawn: set them before every map.
        if (m_windows)
            m_windows->preparePanel(m_panel->winId());
        if (m_windows && !std::exchange(m_watchesFocus, true))
            m_windows->onFocusArrived(m_panel->winId(), [this] { Q_EMIT focusArrived(); });
        m_panel->show();
    }
    m_panel->raise();
    activate();
    playDropAnimation();
    if (m_overlayController)
        m_overlayController->startFollow();
    Q_EMIT m_model->requestFocus();
}

void PillWindowController::activate()
{
    if (!m_windows) {
        m_panel->requestActivate();
        return;
    }
    // Taken from no X window (a native Wayland one, or none): the panel stands for itself and the
    // compositor's list says what was in front.
    FrontmostApplication::shared().setStandIn(m_previousActive ? m_previousActive : quint64(m_panel->winId()));
    // The window manager acts on activation only once it manages the window, which it does
    // before the first expose.
    auto request = [this, generation = m_generation] {
        if (generation == m_generation && m_shown)
            m_windows->activate(m_panel->winId(), m_windows->activeWindow());
    };
    if (m_panel->isExposed())
        request();
    else
        connect(m_panel, &QQuickWindow::frameSwapped, this, request, Qt::SingleShotConnection);
}

void PillWindowController::hide()
{
    if (m_shown)
        Log::line(lcPillWindow(), QStringLiteral("Brenvoll PillWindow: hide"));
    m_shown = false;
    const quint64 generation = ++m_generation;
    if (m_overlayController)
        m_overlayController->stopFollow();
    // The keys go back to the program as the pill starts to fade, not once it is gone: what is
    // typed after the Escape is the program's, and no moment passes in which no window has them.
    if (!handFocusBack() && m_panel->isActive()) {
        // Only the compositor knows which window had them (a native Wayland one), and it gives
        // them back once the pill is gone: the pill goes at once, without its fade.
        m_fade->stop();
        disconnect(m_fade, &QPropertyAnimation::finished, this, nullptr);
        if (QQuickItem *root = m_panel->rootObject())
            root->setOpacity(0);
        orderOut();
        return;
    }
    playDismissAnimation(generation);
}

bool PillWindowController::handFocusBack()
{
    if (!m_windows || !m_previousActive || m_windows->activeWindow() != m_panel->winId())
        return false;
    m_windows->giveFocusTo(m_previousActive);
    return true;
}

void PillWindowController::playDropAnimation()
{
    m_fade->stop();
    disconnect(m_fade, &QPropertyAnimation::finished, this, nullptr);
    m_fade->setDuration(dropAnimationMs);
    m_fade->setEasingCurve(bezier(0, 0, 0.58, 1));
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->start();
}

void PillWindowController::playDismissAnimation(quint64 generation)
{
    m_fade->stop();
    disconnect(m_fade, &QPropertyAnimation::finished, this, nullptr);
    m_fade->setDuration(dismissAnimationMs);
    m_fade->setEasingCurve(bezier(0.42, 0, 1, 1));
    const QQuickItem *root = m_panel->rootObject();
    m_fade->setStartValue(root ? root->opacity() : 1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this, generation] {
        if (generation != m_generation)
            return;
        orderOut();
    }, Qt::SingleShotConnection);
    m_fade->start();
}

void PillWindowController::orderOut()
{
    // Given back before the unmap as well, should the pill have taken the keys while it faded.
    handFocusBack();
    m_panel->hide();
    FrontmostApplication::shared().setStandIn(0);
    m_previousActive = 0;
    // A chat's screenshots, recognised text and replies were freed along the way; once the pill
    // is gone the allocator gives those pages back instead of keeping them.
    FreedMemory::returnToSystem();
}

void PillWindowController::positionAtCursor(QSize panelSize)
{
    int primary = -1;
    const auto area = PillPlacement::area(QCursor::pos(), screenAreas(&primary), primary);
    if (!area)
        return;
    QList<QRectF> keepClear;
    if (m_keepClear) {
        for (const QRect &control : m_keepClear())
            keepClear.append(control);
    }
    const QPoint origin = PillPlacement::origin(QCursor::pos(), panelSize, *area, keepClear).toPoint();
    m_panel->setPosition(origin);
    PanelWindowSystem::setIntendedPosition(m_panel, origin);
}

void PillWindowController::keepControlsClear()
{
    if (!m_keepClear || !isVisible())
        return;
    const QRect frame = m_panel->geometry();
    QList<QRectF> controls;
    for (const QRect &control : m_keepClear())
        controls.append(control);
    const auto clear = [&](QPointF at) {
        const QRectF pill(at, frame.size());
        return std::none_of(controls.cbegin(), controls.cend(), [&](const QRectF &control) { return pill.intersects(control); });
    };
    if (clear(frame.topLeft()))
        return;
    int primary = -1;
    const auto area = PillPlacement::area(frame.center(), screenAreas(&primary), primary);
    if (!area)
        return;
    // Beside the pointer as it would open now; else straight above or below the controls, where it stands.
    qreal top = area->bottom();
    qreal bottom = area->top();
    for (const QRectF &control : controls) {
        top = std::min(top, control.top());
        bottom = std::max(bottom, control.bottom());
    }
    const qreal left = std::clamp<qreal>(frame.left(), area->left() + PillPlacement::edgeMargin,
                                         std::max(area->left(), area->right() - PillPlacement::edgeMargin - frame.width()));
    const QList<QPointF> candidates{PillPlacement::origin(QCursor::pos(), frame.size(), *area, controls),
                                    QPointF(left, top - PillPlacement::pointerGap - frame.height()),
                                    QPointF(left, bottom + PillPlacement::pointerGap)};
    for (const QPointF at : candidates) {
        if (!clear(at) || !area->contains(QRectF(at, frame.size())))
            continue;
        m_panel->setPosition(at.toPoint());
        PanelWindowSystem::setIntendedPosition(m_panel, at.toPoint());
        return;
    }
}

void PillWindowController::appendDictation(const QString &text)
{
    if (text.isEmpty())
        return;
    const QString query = m_model->query();
    const bool separate = !query.isEmpty() && !query.back().isSpace();
    m_model->setQuery(query + (separate ? QStringLiteral(" ") : QString()) + text);
    Q_EMIT m_model->requestFocus();
}
