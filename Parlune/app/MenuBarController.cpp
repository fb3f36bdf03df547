#include "app/MenuBarController.h"

#include "BuildConfig.h"
#include "pill-ui/NotchWindowController.h"
#include "pill/PillPresenter.h"
#include "platform/Log.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>

PARLUNE_LOGGING_CATEGORY(lcMenuBarController, "MenuBarController")

MenuBarController::MenuBarController(PillPresenter *pill, QObject *parent)
    : QObject(parent)
    , m_statusItem(new QSystemTrayIcon(this))
    , m_pill(pill)
{
    configure();
}

MenuBarController::~MenuBarController()
{
    delete m_menu;
}

QString MenuBarController::versionLabel(const QString &shortVersion)
{
    return shortVersion.isEmpty() ? QStringLiteral("Parlune") : QStringLiteral("Parlune ") + shortVersion;
}

QString MenuBarController::versionLabel() const
{
    return versionLabel(QString::fromUtf8(BuildConfig::shortVersion));
}

void MenuBarController::configure()
{
    const QString icon = QDir(QString::fromUtf8(BuildConfig::resourcesDir)).filePath(QStringLiteral("icons/sparkle-magnifyingglass.svg"));
    m_statusItem->setIcon(QIcon(icon));
    m_statusItem->setToolTip(versionLabel());
    m_menu = buildMenu();
    m_statusItem->setContextMenu(m_menu);
    m_statusItem->show();
}

QMenu *MenuBarController::buildMenu()
{
    auto *menu = new QMenu;
    QAction *version = menu->addAction(versionLabel());
    version->setEnabled(false);
    menu->addSeparator();
    // The same chord as the global hot key; Command is the Super key on this desktop.
    menu->addAction(QStringLiteral("Open Pill"), QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_Space), this, &MenuBarController::openPill);
    menu->addAction(QStringLiteral("Open Dashboard…"), QKeySequence(Qt::CTRL | Qt::Key_D), this, &MenuBarController::openDashboard);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit Parlune"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &MenuBarController::quit);
    return menu;
}

void MenuBarController::openPill()
{
    Log::line(lcMenuBarController(), QStringLiteral("Brenvoll MenuBar: openPill clicked"));
    if (m_pill)
        m_pill->show();
}

void MenuBarController::openDashboard()
{
    Log::line(lcMenuBarController(), QStringLiteral("Parlune MenuBar: openDashboard → expanding notch"));
    NotchWindowController::shared().setState(NotchState::Open);
}

void MenuBarController::quit()
{
    QCoreApplication::quit();
}
