#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The application whose window is active, and the moments another application comes forward.
class FrontmostApplication : public QObject
{
    Q_OBJECT

public:
    struct App {
        QString name;             // for people, e.g. "Firefox"; may be empty
        QString bundleIdentifier; // stable identifier; may be empty
        qint64 pid = 0;           // 0 when unknown
        bool isDesktop = false;   // the active window is the desktop itself
        quint64 window = 0;       // the active window (the one a panel stood in for); 0 when unknown
    };

    using QObject::QObject;
    ~FrontmostApplication() override = default;
    // Nothing when no window is active.
    virtual std::optional<App> frontmost() const = 0;
    // While one of our panels holds the keyboard focus it is no application of its own: the
    // window it took the focus from stays the frontmost one. 0 ends it.
    virtual void setStandIn(quint64 window) { Q_UNUSED(window); }
    // The active window's title where the source knows it without asking the window's process
    // (a compositor's list of windows names it); empty otherwise.
    virtual QString activeWindowTitle() const { return {}; }
    // False where some programs' windows are out of its sight (native programs on a Wayland
    // desktop whose compositor lists its windows to no one): nothing in front then does not mean
    // the desktop is.
    virtual bool seesEveryWindow() const { return true; }

    // The process-wide source: the one installed at launch, or one that reports nothing.
    static FrontmostApplication &shared();
    static void install(FrontmostApplication *source);

Q_SIGNALS:
    // Another application (another process or identifier) became active; a switch between
    // windows of one application is not an activation.
    void activated(const FrontmostApplication::App &app);
};
