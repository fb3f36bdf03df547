#include "companion/panel/MenuBarPanelManager.h"

#include "companion/CompanionManager.h"
#include "companion/panel/CompanionPanelModel.h"
#include "pill-ui/UiModule.h"
#include "platform/ClickSource.h"
#include "platform/CompositorShadowReset.h"
#include "platform/NotificationCenter.h"
#include "platform/Log.h"
#include "platform/PanelWindowSystem.h"
#include "platform/TrayHost.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcMenuBarPanel, "MenuBarPanelManager")

MenuBarPanelManager::MenuBarPanelManager(CompanionManager *companion, CompanionPanelModel *model, ClickSource *clicks,
                                         PanelWindowSystem *windows, TrayHost *tray, QObject *parent)
    : QObject(parent)
    , m_companion(companion)
    , m_model(model)
    , m_clicks(clicks)
    , m_windows(windows)
{
    // A tray that starts after Parlune (at login) would never show an icon made before it: the
    // icon waits for it.
    if (!tray || tray->isPresent()) {
        createStatusItem();
    } else {
        Log::line(lcMenuBarPanel(), QStringLiteral("🎯 Pindle: no tray yet, the icon waits for one"));
        connect(tray, &TrayHost::appeared, this, [this] {
            if (!m_statusItem)
                createStatusItem();
        });
    }
    m_dismissPanelObserver = NotificationCenter::defaultCenter().observe(
        CompanionManager::dismissPanelNotification, this, [this](const QVariantMap &) { hidePanel(); });
    // A failed voice turn says why where the user can read it.
    if (m_companion) {
        connect(m_companion, &CompanionManager::voiceTurnErrorChanged, this, [this] {
            if (m_companion && !m_companion->voiceTurnError().isEmpty())
                showPanel();
        });
    }
}

MenuBarPanelManager::~MenuBarPanelManager()
{
    removeClickOutsideMonitor();
    disconnect(m_dismissPanelObserver);
}

QIcon MenuBarPanelManager::makePindleMenuBarIcon()
{
    // The corners in a bottom-left-origin 18-point square, flipped once for the painter.
    const QPointF corners[] = {{4.827453174905907, 14.959014431296268},
                               {5.925615533526399, 2.4069612353402756},
                               {16.246931291567694, 9.634024333363456}};
    QPixmap image(18, 18);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(corners[0].x(), 18 - corners[0].y());
    path.lineTo(corners[1].x(), 18 - corners[1].y());
    path.lineTo(corners[2].x(), 18 - corners[2].y());
    path.closeSubpath();
    painter.fillPath(path, Qt::black);
    painter.end();
    QIcon icon(image);
    icon.setIsMask(true);
    return icon;
}

void MenuBarPanelManager::createStatusItem()
{
    m_statusItem = std::make_unique<QSystemTrayIcon>(makePindleMenuBarIcon());
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            statusItemClicked();
    });
    m_statusItem->show();
}

void MenuBarPanelManager::createPanel()
{
    m_panel = std::make_unique<QQuickView>();
    UiModule::addTo(*m_panel->engine());
    m_panel->setTitle(QStringLiteral("Parlune Companion"));
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QSurfaceFormat format = m_panel->format();
    format.setAlphaBufferSize(8);
    m_panel->setFormat(format);
    m_panel->setColor(Qt::transparent);
    m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model)}});
    m_panel->setResizeMode(QQuickView::SizeViewToRootObject);
    m_panel->resize(panelWidth, panelHeight);
    m_panel->setSource(QUrl(QStringLiteral("qrc:/Parlune/Ui/companion/panel/CompanionPanelView.qml")));
    CompositorShadowReset::watch(m_panel.get());
    // The panel follows the height its content wants. The content settles its height only once
    // it is shown, and the view takes that height on its own: each time, the frame is placed
    // again so that it stays whole on the screen.
    const auto follow = [this] {
        if (isPanelVisible())
            positionPanelBelowStatusItem();
    };
    if (QQuickItem *root = m_panel->rootObject())
        connect(root, &QQuickItem::implicitHeightChanged, this, follow);
    connect(m_panel.get(), &QWindow::heightChanged, this, follow);
}

void MenuBarPanelManager::positionPanelBelowStatusItem()
{
    if (!m_panel)
        return;
    QRect icon = statusItemGeometry ? statusItemGeometry() : m_statusItem ? m_statusItem->geometry() : QRect();
    if (icon.isEmpty()) {
        // Some trays report no geometry: the panel then hangs from the primary screen's top right.
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        icon = QRect(area.right() - panelWidth / 2 - 8, area.top() - 1, 1, 1);
    }
    const QQuickItem *root = m_panel->rootObject();
    int height = root ? qRound(root->implicitHeight()) : panelHeight;
    QRect frame(icon.center().x() - panelWidth / 2, icon.bottom() + 1 + 4, panelWidth, height);
    // Kept whole on the icon's screen, its buttons within reach: a tray at the bottom or at a
    // screen's edge would otherwise put part of the panel off the screen.
    const QScreen *screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (frame.bottom() > area.bottom() && icon.top() - 4 - height >= area.top())
            frame.moveBottom(icon.top() - 1 - 4);
        frame.setHeight(std::min(frame.height(), area.height()));
        frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
        frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
    }
    m_panel->setGeometry(frame);
}

bool MenuBarPanelManager::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void MenuBarPanelManager::showPanel()
{
    if (!m_panel)
        createPanel();
    // A hidden view lays nothing out: what changed meanwhile is laid out now, innermost first, so
    // that the frame is placed at its real height before the window maps (a move asked for while
    // the window manager is still mapping it can be lost).
    if (QQuickItem *root = m_panel->rootObject()) {
        const QList<QQuickItem *> items = root->findChildren<QQuickItem *>();
        for (auto item = items.crbegin(); item != items.crend(); ++item)
            (*item)->ensurePolished();
        root->ensurePolished();
    }
    positionPanelBelowStatusItem();
    // A panel of the tray, not a window of its own: out of task bars and pagers. The window
    // manager forgets the states when the window is withdrawn, so they are set before every map.
    if (m_windows && !m_panel->isVisible())
        m_windows->preparePanel(m_panel->winId());
    m_panel->show();
    m_panel->raise();
    m_panel->requestActivate();
    removeClickOutsideMonitor();
    installClickOutsideMonitor();
}

void MenuBarPanelManager::showPanelOnLaunch()
{
    QTimer::singleShot(300, this, &MenuBarPanelManager::showPanel);
}

void MenuBarPanelManager::hidePanel()
{
    if (m_panel)
        m_panel->hide();
    removeClickOutsideMonitor();
}

void MenuBarPanelManager::statusItemClicked()
{
    if (isPanelVisible())
        hidePanel();
    else
        showPanel();
}

void MenuBarPanelManager::installClickOutsideMonitor()
{
    if (!m_clicks)
        return;
    QPointer<MenuBarPanelManager> self(this);
    m_clickOutsideMonitor = connect(m_clicks, &ClickSource::pressed, this, [self](int button, QPointF position) {
        if (!self || !self->m_panel || (button != 1 && button != 3))
            return;
        if (self->m_panel->geometry().contains(position.toPoint()))
            return;
        QTimer::singleShot(300, self, [self] {
            if (!self || !self->isPanelVisible())
                return;
            // While setup is unfinished the user is busy in other programs' settings.
            const bool setupDone = self->m_companion && self->m_companion->allPermissionsGranted();
            if (!setupDone && QGuiApplication::applicationState() != Qt::ApplicationActive)
                return;
            self->hidePanel();
        });
    });
}

void MenuBarPanelManager::removeClickOutsideMonitor()
{
    disconnect(m_clickOutsideMonitor);
    m_clickOutsideMonitor = {};
}
