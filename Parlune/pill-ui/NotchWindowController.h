#pragma once

#include "pill-ui/NotchModel.h"
#include "pill-ui/NotchPlacement.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class CompositorPointer;
class NotchHoverBand;
class PanelWindowSystem;
class PillWindowController;
class PointerTracker;
class QQuickView;

// Owner of the notch panel: a frameless panel at the top centre of the primary screen that opens
// into the dashboard when the pointer rests in the band at the top centre, or on request, and
// closes on Escape, on its close button or on request. Opened by a rest, it closes when the pointer
// leaves it; opened by request, when the keys go to another window. Closed, it is not mapped at all.
//
// Only an open by request takes the keyboard: one by hover maps the panel without the focus and
// takes it at the first click inside, so keys typed elsewhere never land in the dashboard. A close
// hands the focus back to the window that had it.
//
// Where the pointer is heard only over our own windows (X windows under a Wayland compositor), the
// band is a window of its own (NotchHoverBand) while the notch is closed, and a position counts as
// inside the band or the panel only while the pointer is over one of them: elsewhere the last
// position the X server knows is stale.
class NotchWindowController : public QObject
{
    Q_OBJECT

public:
    static constexpr int shrinkDelayMs = 650;
    static constexpr int hoverOpenDelayMs = 50;
    static constexpr int hoverCloseDelayMs = 100;
    static constexpr int keysElsewhereDelayMs = 250;

    struct Services {
        // The pointer hover follows; null: the process-wide tracker, taken at install.
        PointerTracker *pointer = nullptr;
        // The screen the notch lives on; null: Qt's primary screen, watched for changes.
        std::function<std::optional<NotchPlacement::Screen>()> mainScreen;
    };

    static NotchWindowController &shared();

    NotchWindowController();
    explicit NotchWindowController(Services services, QObject *parent = nullptr);
    ~NotchWindowController() override;

    // Builds the panel (once) and starts following the pointer; `windows` may be null (Qt is then
    // asked for activation and nothing is handed back).
    void install(PillWindowController *pill, PanelWindowSystem *windows = nullptr);
    bool isInstalled() const { return m_panel != nullptr; }
    // Where the compositor tells where its pointer is (KWin): while the panel is open with a band,
    // its word decides whether the pointer left, as the X server may never hear it go.
    void setCompositorPointer(CompositorPointer *pointer);
    // An open or close by request: an open takes the keyboard focus.
    void setState(NotchState state);
    void toggle();
    NotchModel &model() { return m_model; }
    QQuickView *panel() const { return m_panel; }
    // The dashboard is open and has the keyboard focus.
    bool hasKeys() const;
    // The band's own window; null where the pointer is followed over the whole desktop.
    NotchHoverBand *hoverBand() const { return m_band; }

    // Moves the panel to the main screen at the size of the current state; the screen changes
    // run it, and so may anyone whose screens changed without Qt noticing.
    void rebuildWindow();

    bool isShrinkPending() const { return m_pendingShrink.isActive(); }
    bool isHoverOpenPending() const { return m_hoverOpen.isActive(); }
    bool isHoverClosePending() const { return m_hoverClose.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Opener { Hover, Request };

    // Closes the open popup drawn last in the panel (a sheet, a menu); false when none is open.
    bool closeInnermostPopup();
    // Whether the dashboard's page took an Escape to step back within itself.
    bool stepBackInPage();

    void wireModel();
    void watchScreens();
    std::optional<NotchPlacement::Screen> mainScreen() const;
    void createPanel(const QRect &frame, bool hasHardwareNotch);
    void createHoverBand();
    void showHoverBand(bool shown);
    void applyWindowSize(NotchState state);
    void open(Opener opener);
    enum class Closer { User, Other };
    void close(const QString &reason, Closer closer = Closer::Other);
    void orderFront(bool takeFocus);
    void takeFocus(bool justMapped = false);
    void handFocusBack();
    void finishShrink();
    void pointerMoved(QPoint position);
    void evaluateHover(QPoint pointer);
    bool heardInside() const;
    // Whether the panel is the active window, as the window system says where there is one.
    bool panelHasKeys() const;
    // The keyboard is with another program's window, not with a desktop dialog the dashboard asked.
    bool keysWentToAnotherWindow() const;
    void mouseEntered();
    void mouseExited();
    void compositorPointerMoved(QPoint position);

    Services m_services;
    QPointer<CompositorPointer> m_compositorPointer;
    // The band heard the pointer while the notch was closed; the compositor is asked whether it is
    // there: the X server also reports its last, stale position when the band maps again.
    bool m_confirmingRest = false;
    NotchModel m_model;
    QPointer<PillWindowController> m_pill;
    PanelWindowSystem *m_windows = nullptr;
    QQuickView *m_panel = nullptr;
    NotchHoverBand *m_band = nullptr;
    // With a band: whether the pointer is over it, or over the open panel, as their crossings say.
    bool m_overBand = false;
    bool m_overPanel = false;
    QTimer m_pendingShrink;
    QTimer m_hoverOpen;
    QTimer m_hoverClose;
    QTimer m_screensChanged;
    std::optional<QPoint> m_lastPointer;
    // After an open by request the pointer may be anywhere (at a tray at the bottom, say): leaving
    // closes only once it has been inside the panel or the band.
    bool m_hoverCloseArmed = false;
    // Opened by its key (or the menu, or a request): the pointer leaving does not close it while
    // it has the keys; the keys going to another window do.
    bool m_openedByRequest = false;
    QTimer m_keysElsewhere;
    bool m_following = false;
    // The window that was active before the panel took the focus.
    quint64 m_previousActive = 0;
    bool m_focusWanted = false; // asked for the keys and not yet activated, until it closes
};
