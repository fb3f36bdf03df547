#pragma once

#include <QIcon>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class ClickSource;
class CompanionManager;
class CompanionPanelModel;
class PanelWindowSystem;
class QQuickView;
class QSystemTrayIcon;
class TrayHost;

// The companion's own status-bar item: a small triangle whose click opens or closes the
// companion panel just below it. The panel closes on a click elsewhere and on
// "pindleDismissPanel".
class MenuBarPanelManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int panelWidth = 320;
    static constexpr int panelHeight = 380;

    // `clicks` reports presses anywhere on the desktop (none: outside clicks are not seen);
    // `windows` keeps the panel out of task bars (none: the window manager decides); `tray` says
    // whether a tray shows icons now, and the status item waits for one (none: made at once).
    MenuBarPanelManager(CompanionManager *companion, CompanionPanelModel *model, ClickSource *clicks = nullptr,
                        PanelWindowSystem *windows = nullptr, TrayHost *tray = nullptr, QObject *parent = nullptr);
    ~MenuBarPanelManager() override;

    void showPanelOnLaunch();
    void showPanel();
    void hidePanel();
    void statusItemClicked();

    bool isPanelVisible() const;
    QQuickView *panel() const { return m_panel.get(); }
    // Null while no tray shows icons.
    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    bool hasClickOutsideMonitor() const { return bool(m_clickOutsideMonitor); }
    // The screen area of the status item; tests and desktops without one hand it in.
    std::function<QRect()> statusItemGeometry;

    // An 18 × 18 template image of the filled triangle.
    static QIcon makePindleMenuBarIcon();

private:
    void createStatusItem();
    void createPanel();
    void positionPanelBelowStatusItem();
    void installClickOutsideMonitor();
    void removeClickOutsideMonitor();

    QPointer<CompanionManager> m_companion;
    CompanionPanelModel *m_model;
    QPointer<ClickSource> m_clicks;
    PanelWindowSystem *m_windows = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<QQuickView> m_panel;
    QMetaObject::Connection m_clickOutsideMonitor;
    QMetaObject::Connection m_dismissPanelObserver;
};
