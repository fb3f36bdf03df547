#pragma once

#include "companion/CompanionServices.h"
#include "companion/panel/CompanionPanelModel.h"

#include <QObject>
#include <QString>

class ClickSource;
class CompanionManager;
class MenuBarPanelManager;

// Runs the cursor companion as the application's whole purpose (the "--companion" mode): the
// companion with its voice turn, its own status item and panel, and a login item. The ordinary
// launch never builds it.
class CompanionAppDelegate : public QObject
{
    Q_OBJECT

public:
    struct Services {
        CompanionServices companion;
        CompanionPanelModel::Platform panel;
        ClickSource *clicks = nullptr;
        // Where the login item goes (empty: $XDG_CONFIG_HOME/autostart) and what it starts.
        QString autostartDir;
        QString executable;
    };
    static Services linuxServices(QObject *owner);

    static inline const QString loginItemFileName = QStringLiteral("parlune-companion.desktop");

    explicit CompanionAppDelegate(Services services, QObject *parent = nullptr);
    ~CompanionAppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    CompanionManager *companionManager() const { return m_companionManager; }
    MenuBarPanelManager *menuBarPanelManager() const { return m_menuBarPanelManager; }

private:
    void registerAsLoginItemIfNeeded();

    Services m_services;
    MenuBarPanelManager *m_menuBarPanelManager = nullptr;
    CompanionManager *m_companionManager = nullptr;
    CompanionPanelModel *m_panelModel = nullptr;
};
