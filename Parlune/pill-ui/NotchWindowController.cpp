#include "pill-ui/NotchWindowController.h"

#include "app/account/AuthSession.h"
#include "dashboard/DashboardNav.h"
#include "pill-ui/NotchHoverBand.h"
#include "pill-ui/PillWindowController.h"
#include "pill-ui/UiModule.h"
#include "pill-ui/kit/HeldKeyFilter.h"
#include "pill/PillModel.h"
#include "platform/CompositorPointer.h"
#include "platform/CompositorShadowReset.h"
#include "platform/DesktopDialogParent.h"
#include "platform/FreedMemory.h"
#include "platform/Log.h"
#include "platform/PanelWindowSystem.h"
#include "platform/PointerTracker.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"
#include "platform/WindowStackWatcher.h"

#include <QDynamicPropertyChangeEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <QCoro/QCoroTask>

PARLUNE_LOGGING_CATEGORY(lcNotch, "NotchWindowController")

namespace {
// The interview reports its own failures; nothing may escape into the event loop.
QCoro::Task<void> detach(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

std::optional<NotchPlacement::Screen> primaryScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || QGuiApplication::screens().isEmpty())
        return std::nullopt;
    return NotchPlacement::Screen{screen->geometry(), screen->availableGeometry()};
}
} // namespace

NotchWindowController &NotchWindowController::shared()
{
    static NotchWindowController *instance = new NotchWindowController;
    return *instance;
}

NotchWindowController::NotchWindowController()
    : NotchWindowController(Services{})
{
}

NotchWindowController::NotchWindowController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    for (QTimer *timer : {&m_pendingShrink, &m_hoverOpen, &m_hoverClose, &m_screensChanged, &m_keysElsewhere})
        timer->setSingleShot(true);
    // Precise: a coarse timer may fire up to 5 % early, and the pauses are the rule here.
    m_hoverOpen.setTimerType(Qt::PreciseTimer);
    m_hoverClose.setTimerType(Qt::PreciseTimer);
    m_pendingShrink.setInterval(shrinkDelayMs);
    m_hoverOpen.setInterval(hoverOpenDelayMs);
    m_hoverClose.setInterval(hoverCloseDelayMs);
    connect(&m_pendingShrink, &QTimer::timeout, this, &NotchWindowController::finishShrink);
    connect(&m_hoverOpen, &QTimer::timeout, this, [this] {
        if (!m_model.isOpen())
            open(Opener::Hover);
    });
    connect(&m_hoverClose, &QTimer::timeout, this, [this] {
        if (m_model.isOpen())
            close(QStringLiteral("pointer left"));
    });
    // The keys leave for a moment as windows are mapped and the desktop settles focus; the panel
    // closes only when they stay with another window.
    m_keysElsewhere.setInterval(keysElsewhereDelayMs);
    connect(&m_keysElsewhere, &QTimer::timeout, this, [this] {
        if (m_model.isOpen() && !panelHasKeys() && keysWentToAnotherWindow())
            close(QStringLiteral("keys elsewhere"));
    });
    // Screens come and go in bursts; the panel moves once they have settled.
    connect(&m_screensChanged, &QTimer::timeout, this, &NotchWindowController::rebuildWindow);
}

bool NotchWindowController::hasKeys() const
{
    return m_panel && m_model.isOpen() && m_panel->isActive();
}

bool NotchWindowController::panelHasKeys() const
{
    return m_windows ? m_windows->activeWindow() == m_panel->winId() : m_panel->isActive();
}

bool NotchWindowController::keysWentToAnotherWindow() const
{
    if (DesktopDialogParent::isSteppedAside(m_panel))
        return false;
    // A dialog of the dashboard's own (a file to import) is still the dashboard's.
    if (const QWindow *focus = QGuiApplication::focusWindow(); focus && focus->transientParent() == m_panel)
        return false;
    // No active window at all is the desktop's own prompt or shell in front, which gives the keys
    // back when it goes.
    if (!m_windows)
        return QGuiApplication::focusWindow() == nullptr;
    const quint64 active = m_windows->activeWindow();
    return active != 0 && active != m_panel->winId();
}

NotchWindowController::~NotchWindowController()
{
    delete m_band;
    delete m_panel;
}

void NotchWindowController::install(PillWindowController *pill, PanelWindowSystem *windows)
{
    m_pill = pill;
    m_windows = windows;
    wireModel();
    PointerTracker *pointer = m_services.pointer ? m_services.pointer : &PointerTracker::shared();
    if (!m_panel) {
        if (!pointer->seesWholeDesktop())
            createHoverBand();
        watchScreens();
        rebuildWindow();
    }
    if (!m_following) {
        m_following = true;
        connect(pointer, &PointerTracker::ticked, this, &NotchWindowController::pointerMoved);
    }
}

void NotchWindowController::setCompositorPointer(CompositorPointer *pointer)
{
    if (m_compositorPointer)
        disconnect(m_compositorPointer, nullptr, this, nullptr);
    m_compositorPointer = pointer;
    if (pointer)
        connect(pointer, &CompositorPointer::moved, this, &NotchWindowController::compositorPointerMoved);
}

void NotchWindowController::compositorPointerMoved(QPoint position)
{
    const std::optional<NotchPlacement::Screen> screen = mainScreen();
    if (!m_band || !m_panel || !screen)
        return;
    const QRect zone = NotchPlacement::hotZone(*screen);
    m_lastPointer = position;
    if (!m_model.isOpen()) {
        if (!m_confirmingRest)
            return;
        m_overBand = zone.contains(position);
        if (!m_overBand) {
            m_confirmingRest = false;
            m_compositorPointer->stop();
        }
        evaluateHover(position);
        return;
    }
    m_overPanel = m_panel->geometry().contains(position) || zone.contains(position);
    evaluateHover(position);
}

void NotchWindowController::createHoverBand()
{
    m_band = new NotchHoverBand;
    connect(m_band, &NotchHoverBand::pointerMoved, this, [this](QPoint position) {
        if (m_compositorPointer && m_compositorPointer->hasReported() && !m_model.isOpen()) {
            if (!m_confirmingRest) {
                m_confirmingRest = true;
                m_compositorPointer->start();
            }
            return;
        }
        m_overBand = true;
        // A crossing into the band or a move inside it is news even at the place heard last: the
        // pointer comes back to the spot where it rested before, unheard over the programs between.
        m_lastPointer = position;
        evaluateHover(position);
    });
    connect(m_band, &NotchHoverBand::pointerLeft, this, [this] {
        if (m_confirmingRest)
            return;
        m_overBand = false;
        // Hidden under the pointer as the panel opens over it: the panel's crossings count then.
        if (!m_model.isOpen() && m_lastPointer)
            evaluateHover(*m_lastPointer);
    });
}

void NotchWindowController::showHoverBand(bool shown)
{
    if (!m_band)
        return;
    if (!shown)
        m_overBand = false;
    m_band->setVisible(shown);
    if (shown)
        m_band->raise();
}

void NotchWindowController::pointerMoved(QPoint position)
{
    // The tracker ticks on while the pointer settles; only a new position counts as a move, so
    // that a pause restarts nothing.
    if (m_lastPointer == position)
        return;
    m_lastPointer = position;
    evaluateHover(position);
}

void NotchWindowController::wireModel()
{
    QPointer<NotchWindowController> self(this);
    QPointer<PillWindowController> pill(m_pill);
    m_model.open = [self] {
        if (self)
            self->setState(NotchState::Open);
    };
    m_model.close = [self] {
        if (self && self->m_model.isOpen())
            self->close(QStringLiteral("close button"), Closer::User);
    };
    m_model.openPill = [pill] {
        if (pill)
            pill->show();
    };
    m_model.toggleInterview = [pill] {
        if (!pill)
            return;
        pill->show();
        QTimer::singleShot(0, pill, [pill] {
            if (pill)
                detach(pill->model()->toggleInterview());
        });
    };
    m_model.toggleStealth = [pill] {
        UserDefaults &defaults = UserDefaults::standard();
        const bool on = !defaults.boolValue(StealthSetting::defaultsKey);
        defaults.setValue(StealthSetting::defaultsKey, on);
        if (pill)
            pill->setStealth(on);
    };
    m_model.setInterview(pill ? pill->model()->interview() : nullptr);
}

void NotchWindowController::watchScreens()
{
    if (m_services.mainScreen)
        return;
    auto changed = [this] { m_screensChanged.start(0); };
    auto watch = [this, changed](QScreen *screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
        connect(screen, &QScreen::availableGeometryChanged, this, changed);
    };
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens)
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, changed](QScreen *screen) {
        watch(screen);
        changed();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, changed);
}

std::optional<NotchPlacement::Screen> NotchWindowController::mainScreen() const
{
    return m_services.mainScreen ? m_services.mainScreen() : primaryScreen();
}

void NotchWindowController::rebuildWindow()
{
    const std::optional<NotchPlacement::Screen> screen = mainScreen();
    if (!screen)
        return;
    const QRect frame = NotchPlacement::frame(*screen, m_model.state());
    const bool notch = NotchPlacement::hasHardwareNotch(*screen);
    if (m_band)
        m_band->setGeometry(NotchPlacement::hotZone(*screen) & screen->frame);
    if (m_panel) {
        m_panel->setGeometry(frame);
        PanelWindowSystem::setIntendedPosition(m_panel, frame.topLeft());
        if (QQuickItem *root = m_panel->rootObject())
            root->setProperty("hasHardwareNotch", notch);
    } else {
        createPanel(frame, notch);
    }
    if (m_model.isOpen()) {
        orderFront(false);
    } else {
        m_panel->hide();
        showHoverBand(true);
    }
}

void NotchWindowController::createPanel(const QRect &frame, bool hasHardwareNotch)
{
    m_panel = new QQuickView;
    UiModule::addTo(*m_panel->engine());
    // (Closed, its window is destroyed, which gives back all the renderer held for it.)
    m_panel->setObjectName(QStringLiteral("com.tovrine.brenvoll.notch"));
    m_panel->setTitle(QStringLiteral("Parlune Dashboard"));
    // Takes keys when asked to, so never WindowDoesNotAcceptFocus.
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QSurfaceFormat format = m_panel->format();
    format.setAlphaBufferSize(8);
    m_panel->setFormat(format);
    m_panel->setColor(Qt::transparent);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&m_model)},
                                   {QStringLiteral("hasHardwareNotch"), hasHardwareNotch},
                                   {QStringLiteral("nav"), QVariant::fromValue<QObject *>(&DashboardNav::shared())},
                                   {QStringLiteral("auth"), QVariant::fromValue<QObject *>(&AuthSession::shared())}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/pill-ui/NotchShellView.qml")));
    for (const QQmlError &error : m_panel->errors())
        Log::warning(lcNotch(), error.toString());
    m_panel->setGeometry(frame);
    PanelWindowSystem::setIntendedPosition(m_panel, frame.topLeft());
    m_panel->installEventFilter(this);
    connect(m_panel, &QWindow::activeChanged, this, [this] {
        if (m_panel->isActive())
            m_keysElsewhere.stop();
        else if (m_model.isOpen() && m_openedByRequest)
            m_keysElsewhere.start();
    });
    // A held Space or Return presses the dashboard's focused button once, not at every repeat.
    m_panel->installEventFilter(new HeldKeyFilter(m_panel));
    CompositorShadowReset::watch(m_panel);
}

void NotchWindowController::applyWindowSize(NotchState state)
{
    if (!m_panel)
        return;
    const std::optional<NotchPlacement::Screen> screen = mainScreen();
    if (!screen)
        return;
    const QRect frame = NotchPlacement::frame(*screen, state);
    PanelWindowSystem::setIntendedPosition(m_panel, frame.topLeft());
    if (m_panel->geometry() != frame)
        m_panel->setGeometry(frame);
}

void NotchWindowController::setState(NotchState state)
{
    if (state == m_model.state())
        return;
    if (state == NotchState::Open)
        open(Opener::Request);
    else
        close(QStringLiteral("request"));
}

void NotchWindowController::toggle()
{
    setState(m_model.isOpen() ? NotchState::Closed : NotchState::Open);
}

void NotchWindowController::open(Opener opener)
{
    m_pendingShrink.stop();
    m_hoverOpen.stop();
    m_hoverClose.stop();
    m_hoverCloseArmed = opener == Opener::Hover;
    m_openedByRequest = opener == Opener::Request;
    applyWindowSize(NotchState::Open);
    if (m_panel)
        m_panel->setMask(WindowStackWatcher::shared().hasCompositor() ? QRegion() : NotchPlacement::openSilhouette());
    if (m_panel && m_windows) {
        const quint64 active = m_windows->activeWindow();
        if (active && active != m_panel->winId())
            m_previousActive = active;
    }
    orderFront(opener == Opener::Request);
    // Opened by a rest in the band, the pointer is over the panel that now covers it.
    m_overPanel = opener == Opener::Hover;
    showHoverBand(false);
    m_confirmingRest = false;
    if (m_band && m_compositorPointer)
        m_compositorPointer->start();
    // The panel is full size before the shell starts to grow into it.
    m_model.setState(NotchState::Open);
    Log::line(lcNotch(), QStringLiteral("Brenvoll Notch: open (") + (opener == Opener::Hover ? QStringLiteral("hover") : QStringLiteral("request"))
                             + QStringLiteral(")"));
}

void NotchWindowController::close(const QString &reason, Closer closer)
{
    // The shell animates closed inside the still full-size panel, which goes once that is over.
    // Without a compositor the panel is opaque, so the shell would shrink inside a box: the
    // panel goes at once, before it draws the shell closed.
    const bool atOnce = !WindowStackWatcher::shared().hasCompositor();
    m_focusWanted = false;
    if (atOnce && m_panel) {
        handFocusBack();
        m_panel->hide();
    }
    m_model.setState(NotchState::Closed);
    m_overPanel = false;
    m_confirmingRest = false;
    if (m_compositorPointer)
        m_compositorPointer->stop();
    showHoverBand(true);
    handFocusBack();
    m_hoverOpen.stop();
    m_hoverClose.stop();
    m_keysElsewhere.stop();
    if (atOnce)
        finishShrink();
    else
        m_pendingShrink.start();
    Log::line(lcNotch(), QStringLiteral("Brenvoll Notch: closed (") + reason + QStringLiteral(")"));
    if (closer == Closer::User)
        Q_EMIT m_model.closedByUser();
}

void NotchWindowController::orderFront(bool focus)
{
    if (!m_panel)
        return;
    bool mapped = false;
    if (!m_panel->isVisible()) {
        // A panel mapped without the focus must not be given it by the window manager either
        // (user time 0); the states are set before every map because the window manager forgets
        // them when the window is withdrawn.
        m_panel->setProperty("_q_showWithoutActivating", !focus);
        if (m_windows)
            m_windows->preparePanel(m_panel->winId());
        m_panel->show();
        mapped = true;
    }
    m_panel->raise();
    if (focus)
        takeFocus(mapped);
}

void NotchWindowController::takeFocus(bool justMapped)
{
    if (!m_windows) {
        m_panel->requestActivate();
        return;
    }
    // The window manager acts on activation only once it manages the window, which it does
    // before the first expose. A panel mapped again soon after it was hidden can still count as
    // exposed from before (its unmap not yet read), so one just mapped waits for its next frame.
    // The wish outlives the wait, not the panel's state: opening asks for the keys before the
    // model says it is open, and a close in between cancels it.
    m_focusWanted = true;
    auto request = [this] {
        if (!m_focusWanted || !m_panel->isVisible())
            return;
        m_focusWanted = false;
        m_windows->activate(m_panel->winId(), m_windows->activeWindow());
    };
    if (m_panel->isExposed() && !justMapped)
        request();
    else
        connect(m_panel, &QQuickWindow::frameSwapped, this, request, Qt::SingleShotConnection);
}

void NotchWindowController::handFocusBack()
{
    if (m_panel && m_windows && m_previousActive && m_windows->activeWindow() == m_panel->winId())
        m_windows->giveFocusTo(m_previousActive);
    m_previousActive = 0;
}

void NotchWindowController::finishShrink()
{
    if (m_model.isOpen() || !m_panel)
        return;
    m_panel->hide();
    // mutter holds back Xwayland's frames of a window withdrawn and mapped again (its
    // _XWAYLAND_ALLOW_COMMITS stays 0): focused, it never shows. Each opening maps a new window.
    m_panel->destroy();
    applyWindowSize(NotchState::Closed);
    // The closed dashboard let its page go: once that is deleted, the components nothing uses
    // any more and the memory the page held go back too.
    QTimer::singleShot(0, m_panel, [panel = QPointer<QQuickView>(m_panel), this] {
        if (!panel || m_model.isOpen())
            return;
        panel->engine()->collectGarbage();
        panel->engine()->trimComponentCache();
        FreedMemory::returnToSystem();
    });
}

bool NotchWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_panel)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // A sheet or menu of the dashboard closes first, one per Escape, then the page steps
        // back (a conversation to the list); the panel last.
        if (closeInnermostPopup() || stepBackInPage())
            return true;
        if (m_model.isOpen())
            close(QStringLiteral("escape"), Closer::User);
        return true;
    }
    // While a desktop dialog asked from the dashboard is up, the pointer goes to it: that is no
    // leaving. Back from it, the dashboard closes on leaving once the pointer came by again.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == DesktopDialogParent::steppedAsideProperty) {
        if (DesktopDialogParent::isSteppedAside(m_panel))
            m_hoverClose.stop();
        else
            m_hoverCloseArmed = false;
    }
    // With a band, what the X server says of the pointer holds only over our windows. A compositor
    // that places floating windows itself (sway centres them) shows the panel elsewhere first and
    // then moves it where it belongs: crossings there are kept, and acted on once it stands there.
    const QEvent::Type type = event->type();
    if (m_band && m_model.isOpen() && (type == QEvent::Enter || type == QEvent::Leave || type == QEvent::Move)) {
        if (type == QEvent::Enter) {
            m_overPanel = true;
            m_lastPointer = static_cast<QEnterEvent *>(event)->globalPosition().toPoint();
        } else if (type == QEvent::Leave) {
            m_overPanel = false;
        }
        const QVariant intended = m_panel->property(PanelWindowSystem::intendedPositionProperty);
        if (m_lastPointer && m_panel->position() == intended.toPoint())
            evaluateHover(*m_lastPointer);
    }
    // A panel opened by hover has no keys until the user clicks into it.
    if (event->type() == QEvent::MouseButtonPress && m_model.isOpen()) {
        if (!panelHasKeys())
            takeFocus();
    }
    return QObject::eventFilter(watched, event);
}

bool NotchWindowController::closeInnermostPopup()
{
    if (!m_panel || !m_panel->rootObject())
        return false;
    // Open popups draw in the window's overlay; the one drawn last is the innermost.
    QObject *innermost = nullptr;
    qsizetype innermostIndex = -1;
    const QList<QObject *> objects = m_panel->rootObject()->findChildren<QObject *>();
    for (QObject *object : objects) {
        if (!object->inherits("QQuickPopup") || !object->property("opened").toBool())
            continue;
        const auto *popupItem = object->property("contentItem").value<QQuickItem *>();
        QQuickItem *host = popupItem ? popupItem->parentItem() : nullptr;
        QQuickItem *overlay = host ? host->parentItem() : nullptr;
        const qsizetype index = overlay ? overlay->childItems().indexOf(host) : 0;
        if (index >= innermostIndex) {
            innermost = object;
            innermostIndex = index;
        }
    }
    if (!innermost)
        return false;
    // A dialog is rejected, as its own Escape does, so that what waits for its answer hears one
    // (a file dialog that was only closed would still count itself as open).
    if (innermost->inherits("QQuickDialog"))
        QMetaObject::invokeMethod(innermost, "reject");
    else
        QMetaObject::invokeMethod(innermost, "close");
    return true;
}

bool NotchWindowController::stepBackInPage()
{
    QQuickItem *root = m_panel ? m_panel->rootObject() : nullptr;
    if (!root || !m_model.isOpen())
        return false;
    QVariant stepped;
    if (root->metaObject()->indexOfMethod("stepBack()") < 0
        || !QMetaObject::invokeMethod(root, "stepBack", Q_RETURN_ARG(QVariant, stepped)))
        return false;
    return stepped.toBool();
}

void NotchWindowController::evaluateHover(QPoint pointer)
{
    const std::optional<NotchPlacement::Screen> screen = mainScreen();
    if (!screen || !m_panel)
        return;
    const QRect zone = NotchPlacement::hotZone(*screen);
    if (m_model.isOpen()) {
        // Opened by its key and holding the keys, the dashboard is the user's until they close it
        // or type elsewhere: a pointer crossing it on its way is no leaving.
        if (m_openedByRequest && panelHasKeys()) {
            m_hoverClose.stop();
            return;
        }
        if (heardInside() && (m_panel->geometry().contains(pointer) || zone.contains(pointer))) {
            m_hoverCloseArmed = true;
            m_hoverClose.stop();
        } else if (m_hoverCloseArmed) {
            mouseExited();
        }
        return;
    }
    if (heardInside() && zone.contains(pointer))
        mouseEntered();
    else
        m_hoverOpen.stop();
}

bool NotchWindowController::heardInside() const
{
    return !m_band || m_overBand || m_overPanel;
}

void NotchWindowController::mouseEntered()
{
    m_hoverClose.stop();
    if (m_model.isOpen())
        return;
    m_hoverOpen.start();
}

void NotchWindowController::mouseExited()
{
    m_hoverOpen.stop();
    if (!m_model.isOpen() || DesktopDialogParent::isSteppedAside(m_panel))
        return;
    m_hoverClose.start();
}
