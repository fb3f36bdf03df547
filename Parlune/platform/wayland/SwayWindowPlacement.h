#pragma once

#include "platform/wayland/SwayCommands.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

class QWindow;

// sway centres every floating X window it maps or resizes, wherever the program asked for it: our
// panels (the pill beside the pointer, the notch's dashboard at the top edge) would all stand in
// the middle of the screen. While they show, this puts them back where Parlune placed them
// (PanelWindowSystem::setIntendedPosition), through the compositor's own command socket (SWAYSOCK).
// sway also gives the keys to every window it maps: a window shown without activating (Qt's
// `_q_showWithoutActivating`, the notch's dashboard opened by a rest) carries, until it is shown
// to take them, an instance (WM_CLASS) that a `no_focus` rule names, so the keys never leave the
// window that has them; should sway give them to it all the same, they are handed back.
class SwayWindowPlacement final : public QObject
{
public:
    // Watches every window of the application; `socket` is the compositor's command socket.
    explicit SwayWindowPlacement(const QString &socket, QObject *parent = nullptr);
    ~SwayWindowPlacement() override;

    // The compositor's command that moves the X window `window` to `topLeft` of its layout.
    static QByteArray moveCommand(quint64 window, QPoint topLeft);
    // The mark that holds the window with the keys while one of ours maps without taking them.
    static constexpr const char *keysMark = "_parlune_keys";
    // The instance of a window of ours while it is shown without taking the keys.
    static constexpr const char *withoutKeysInstance = "parlune-without-keys";
    // The rule that keeps sway from giving the keys to such a window when it maps.
    static QByteArray noFocusCommand();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QWindow *window);
    void keepKeysWhereTheyAre(QWindow *window);
    // sway focuses the window once its first picture arrives, after Qt saw it exposed: this asks
    // for that at each tick, then gives the keys back; whatever happened, it stops after a while.
    // The compositor's answers come in as the event loop runs: nothing here waits for them.
    void giveKeysBackOnceTaken();
    void stopKeepingKeys();

    SwayCommands m_commands;
    QWindow *m_mappingWithoutKeys = nullptr;
    QTimer m_keysWatch;
    int m_keysChecks = 0;
    bool m_checking = false; // a question about the keys is out
    quint64 m_watch = 0; // answers to an earlier watch are stale
    bool m_noFocusSent = false;
};
