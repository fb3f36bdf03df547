#pragma once

#include "platform/wayland/SwayCommands.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QPoint>
#include <QString>
#include <QTimer>

class QWindow;

// sway centres every floating X window it maps or resizes, wherever the program asked for it: our
// panels (the pill beside the pointer, the notch's dashboard at the top edge) would all stand in
// the middle of the screen. While they show, this puts them back where Parlune placed them
// (PanelWindowSystem::setIntendedPosition), through the compositor's own command socket (SWAYSOCK).
// sway also gives the keys to every window it maps: a window shown without activating (Qt's
// `_q_showWithoutActivating`, the notch's dashboard opened by a rest) is named in a `no_focus`
// rule before it maps, so the keys never leave the window that has them; should sway give them
// to it all the same, they are handed back. Such a window shown later to take the keys is given
// them once it is mapped.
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
    // The rule that keeps sway from giving the keys to the X window `window` when it maps.
    static QByteArray noFocusCommand(quint64 window);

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
    // Gives the keys to m_focusOnceMapped as soon as sway has mapped it.
    void focusOnceMapped(int tries);

    SwayCommands m_commands;
    QWindow *m_mappingWithoutKeys = nullptr;
    QTimer m_keysWatch;
    int m_keysChecks = 0;
    bool m_checking = false; // a question about the keys is out
    quint64 m_watch = 0; // answers to an earlier watch are stale
    QSet<quint64> m_noFocus; // windows sway does not give the keys to when they map
    QPointer<QWindow> m_focusOnceMapped; // one of them, shown to take the keys
};
