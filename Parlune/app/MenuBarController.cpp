#include "app/MenuBarController.h"

#include "BuildConfig.h"
#include "pill-ui/NotchWindowController.h"
#include "pill/PillPresenter.h"
#include "platform/DesktopShortcutStatus.h"
#include "platform/KeyNameTranslator.h"
#include "platform/Log.h"
#include "platform/TrayHost.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>

PARLUNE_LOGGING_CATEGORY(lcMenuBarController, "MenuBarController")

MenuBarController::MenuBarController(PillPresenter *pill, TrayHost *tray, QObject *parent)
    : QObject(parent)
    , m_pill(pill)
{
    configure();
    if (!tray || tray->isPresent()) {
        makeStatusItem();
        return;
    }
    Log::line(lcMenuBarController(), QStringLiteral("Brenvoll MenuBar: no tray yet, the icon waits for one"));
    connect(tray, &TrayHost::appeared, this, [this] {
        if (m_statusItem)
            return;
        Log::line(lcMenuBarController(), QStringLiteral("Brenvoll MenuBar: a tray appeared, showing the icon"));
        makeStatusItem();
    });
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
    // The menu draws its shortcuts with the desktop's key names (Super, not Meta).
    KeyNameTranslator::installOnce();
    m_menu = buildMenu();
    m_menu->setTitle(versionLabel());
    m_menu->setAccessibleName(versionLabel());
    showPillKey();
    // The desktop's shortcut service answers after launch, and may bind another key.
    connect(&DesktopShortcutStatus::shared(), &DesktopShortcutStatus::changed, this, &MenuBarController::showPillKey);
}

void MenuBarController::showPillKey()
{
    // The desktop's names are the toolkit's, with Super for Meta.
    QString key = DesktopShortcutStatus::shared().pillKey();
    key.replace(QStringLiteral("Super"), QStringLiteral("Meta"));
    m_openPill->setShortcut(QKeySequence::fromString(key, QKeySequence::PortableText));
}

void MenuBarController::makeStatusItem()
{
    m_statusItem = new QSystemTrayIcon(this);
    const QString icon = QDir(QString::fromUtf8(BuildConfig::resourcesDir)).filePath(QStringLiteral("icons/sparkle-magnifyingglass.svg"));
    m_statusItem->setIcon(QIcon(icon));
    // The icon's accessible description: a tray icon has no accessible name of its own, so it
    // travels as the tool tip (the status notifier item's ToolTip, the XEmbed icon's tip) and as
    // the menu's title and accessible name.
    m_statusItem->setToolTip(versionLabel());
    m_statusItem->setContextMenu(m_menu);
    // A click opens the menu, as on the status bar; without this only the right button would.
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showMenuAtIcon();
    });
    m_statusItem->show();
}

void MenuBarController::showMenuAtIcon()
{
    const QRect icon = m_statusItem ? m_statusItem->geometry() : QRect();
    m_menu->popup(icon.isValid() ? icon.bottomLeft() : QCursor::pos());
}

QMenu *MenuBarController::buildMenu()
{
    auto *menu = new QMenu;
    QAction *version = menu->addAction(versionLabel());
    version->setEnabled(false);
    menu->addSeparator();
    // The chord of the global hot key, as this desktop has it (showPillKey()).
    m_openPill = menu->addAction(QStringLiteral("Open Pill"), this, &MenuBarController::openPill);
    // No keys beside these two: a tray menu takes none while it is closed, and printed keys would
    // read as keys that work anywhere, as the pill's does.
    menu->addAction(QStringLiteral("Open Dashboard…"), this, &MenuBarController::openDashboard);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit Parlune"), this, &MenuBarController::quit);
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
