#pragma once

#include <QApplication>

class AppDelegate;
class CompanionAppDelegate;
class SingleInstance;

// The application: no main window, so closing the last window never ends it.
class BrenvollApp : public QApplication
{
    Q_OBJECT

public:
    static inline const QString newConversationNotification = QStringLiteral("BrenvollNewConversation");
    // The app's id on the desktop: its desktop file name, and the name of the entry that
    // scripts/install-desktop-entry.sh installs. Desktop portals know a launched program by it,
    // and KDE's reads only reverse-DNS ids of three parts.
    static inline const QString desktopEntryId = QStringLiteral("com.tovrine.parlune");

    BrenvollApp(int &argc, char **argv);
    ~BrenvollApp() override;

    // Becomes the running instance (or hands a parlune:// URL to it and returns 0), launches the
    // delegate and runs the event loop. SIGTERM and SIGINT end the run through the same path as
    // "Quit Parlune".
    int run();

    // Frames that windows ask for are drawn on the event loop's next turn; call before the first
    // window shows (the constructor does).
    static void drawFramesOnTheNextTurn();

    // The log's last line, once the application is gone: "Brenvoll: Parlune quit (status 0)".
    static void sayQuit(int status);

    // The "New Conversation" command: only announces itself.
    static void newConversation();

    AppDelegate *delegate() const { return m_delegate; }

private:
    // Losing the X server ends the app with status 1 once the stores have saved.
    void endWithTheDesktop(QMetaObject::Connection termination);
    static QString urlArgument(const QStringList &arguments);
    void installSignalHandlers();
    // Gives the desktop portal the app id, so that a start from a terminal is the same program to
    // the desktop as one from the menu entry.
    static void registerWithTheDesktopPortal();
    void removeStaleTemporaries();
    void tearDown();

    // With "--companion" the cursor companion runs alone, under its own delegate.
    int runCompanion();

    AppDelegate *m_delegate = nullptr;
    CompanionAppDelegate *m_companionDelegate = nullptr;
    QObject *m_platform = nullptr; // owns the Linux platform services the delegate uses
    SingleInstance *m_instance = nullptr;
};
