#pragma once

#include <QObject>
#include <QPointF>

// System-wide, listen-only mouse button presses: what is clicked in any application, never
// delayed or swallowed. One source serves every click watcher of the process.
class ClickSource : public QObject
{
    Q_OBJECT

public:
    // X's button numbers: 1 left, 2 middle, 3 right, 4–7 wheel, 8 and 9 the side buttons.
    using QObject::QObject;

    // Whether presses are flowing; without a connection the source never fires.
    virtual bool isConnected() const = 0;
    // False where only clicks on our own windows are heard (X programs under a Wayland
    // compositor): a click in another program never arrives.
    virtual bool seesWholeDesktop() const { return true; }

Q_SIGNALS:
    // `position` is global, in Qt's desktop coordinates (top-left origin).
    void pressed(int button, QPointF position);
};
