#pragma once

#include <QObject>
#include <QPointer>

class PillPresenter;
class QMenu;
class QSystemTrayIcon;

// The status-bar item and its fixed menu: open the pill, open the dashboard, quit.
class MenuBarController : public QObject
{
    Q_OBJECT

public:
    explicit MenuBarController(PillPresenter *pill, QObject *parent = nullptr);
    ~MenuBarController() override;

    // "Parlune <version>", or "Parlune" when the build carries no version.
    static QString versionLabel(const QString &shortVersion);
    QString versionLabel() const;

    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *menu() const { return m_menu; }

    void openPill();
    void openDashboard();
    void quit();
    // What a click on the icon does: the menu, opened at the icon.
    void showMenuAtIcon();

private:
    void configure();
    QMenu *buildMenu();

    QSystemTrayIcon *m_statusItem;
    QPointer<PillPresenter> m_pill;
    QMenu *m_menu = nullptr;
};
