#pragma once

#include "companion/CompanionServices.h"
#include "companion/panel/CompanionPanelModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ClickSource;
class LoginItem;
class PanelWindowSystem;
class TrayHost;
class CompanionManager;
class MenuBarPanelManager;

// Runs the cursor companion as the application's whole purpose (the "--companion" mode): the
// companion with its voice turn, its own status item and panel (where the user may turn on its
// login item). The ordinary
// launch never builds it.
class CompanionAppDelegate : public QObject
{
    Q_OBJECT

public:
    struct Services {
        CompanionServices companion;
        CompanionPanelModel::Platform panel;
        ClickSource *clicks = nullptr;
        PanelWindowSystem *windows = nullptr;
        // Whoever shows tray icons, also one that comes after launch; null: the icon is made at once.
        TrayHost *tray = nullptr;
    };
    static Services linuxServices(QObject *owner);

    static inline const QString loginItemFileName = QStringLiteral("parlune-companion.desktop");
    // The login item the panel's switch writes: `folder` empty is $XDG_CONFIG_HOME/autostart.
    static std::shared_ptr<LoginItem> loginItem(const QString &folder, const QString &executable);
    // Whether the app answers on its instance socket (it owns Control+Option then).
    static std::function<bool()> appInstanceCheck(QString socketPath);

    explicit CompanionAppDelegate(Services services, QObject *parent = nullptr);
    ~CompanionAppDelegate() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    CompanionManager *companionManager() const { return m_companionManager; }
    MenuBarPanelManager *menuBarPanelManager() const { return m_menuBarPanelManager; }
    CompanionPanelModel *panelModel() const { return m_panelModel; }

private:
    Services m_services;
    MenuBarPanelManager *m_menuBarPanelManager = nullptr;
    CompanionManager *m_companionManager = nullptr;
    CompanionPanelModel *m_panelModel = nullptr;
};
