#pragma once

#include <QObject>
#include <QPointer>

class PillPresenter;
class QAction;
class QMenu;
class QSystemTrayIcon;
class TrayHost;

// The status-bar item and its fixed menu: open the pill, open the dashboard, quit.
// The icon is made once the desktop has a tray (`tray`; null: at once): the toolkit decides
// once, when the icon is made, whether it goes to a StatusNotifier host or to an X tray, so an
// icon made before a panel's tray came up would stay where no tray shows it.
class MenuBarController : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarController(PillPresenter *pill, TrayHost *tray = nullptr, QObject *parent = nullptr);
    ~MenuBarController() override;

    // "Parlune <version>", or "Parlune" when the build carries no version.
    static QString versionLabel(const QString &shortVersion);
    QString versionLabel() const;

    // Null until a tray appeared.
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *menu() const { return m_menu; }

    void openPill();
    void openDashboard();
    void quit();
    // What a click on the icon does: the menu, opened at the icon.
    void showMenuAtIcon();

private:
    void configure();
    void makeStatusItem();
    QMenu *buildMenu();
    // Prints the pill's key on this desktop beside its item.
    void showPillKey();

    QSystemTrayIcon *m_statusItem = nullptr;
    QPointer<PillPresenter> m_pill;
    QMenu *m_menu = nullptr;
    QAction *m_openPill = nullptr;
};
