#pragma once

#include <QPointer>
#include <QString>
#include <QWindow>

// The Parlune window from which the user asked the desktop for something it answers in a dialog
// of its own (a portal's consent, its shortcut dialog). The desktop puts that dialog over the
// window it names (GNOME shows a screenshot consent only for a request that names the window in
// front), and while the dialog is up a window that keeps itself above others steps aside, so that
// the dialog never opens under it. An empty one is a request no window asked for.
class DesktopDialogParent
{
public:
    DesktopDialogParent() = default;
    explicit DesktopDialogParent(QWindow *window);

    QWindow *window() const { return m_window; }
    bool isEmpty() const { return m_window.isNull(); }
    // The portal's parent_window: "x11:<the X window id in hex>" for a window on the X server (or
    // Xwayland); "" when there is none.
    QString portalHandle() const;

    // While it lives, the window no longer keeps itself above others and lies below them; then it
    // keeps itself above again and comes back to the front, as it was. A window that was not kept
    // above is left alone.
    class StepAside
    {
    public:
        StepAside() = default;
        explicit StepAside(QWindow *window);
        ~StepAside();
        StepAside(StepAside &&other) noexcept;
        StepAside &operator=(StepAside &&other) noexcept;
        StepAside(const StepAside &) = delete;
        StepAside &operator=(const StepAside &) = delete;

    private:
        void comeBack();
        QPointer<QWindow> m_window;
    };
    StepAside stepAside() const { return StepAside(m_window); }

    // The window's dynamic property that counts the dialogs it stepped aside for; set while it does
    // (the window hears QDynamicPropertyChangeEvent as it changes).
    static constexpr const char *steppedAsideProperty = "parluneStepsAsideFor";
    static bool isSteppedAside(const QWindow *window);

private:
    QPointer<QWindow> m_window;
};
