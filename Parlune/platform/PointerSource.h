#pragma once

#include <QObject>
#include <QPoint>

#include <optional>

// Where the mouse pointer is on the whole desktop, and a signal when it has moved.
class PointerSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Global position in Qt's screen coordinates.
    virtual QPoint position() const = 0;
    // The position without waiting on anyone; by default the position now. A source that has to
    // ask for it answers with what it learned since the last call (nothing when the pointer has
    // moved meanwhile, which it then reported) and asks again for the next call.
    virtual std::optional<QPoint> positionWithoutWaiting() { return position(); }
    // False where the session tells us of the pointer only while it is over our own windows (X
    // programs under a Wayland compositor): then nothing can follow it across the desktop.
    virtual bool seesWholeDesktop() const { return true; }
    // While held, motion reports wait where they arrive instead of waking the process one by
    // one; collectReports() hands over what has come, and releasing hands over the rest.
    virtual void holdReports(bool held) { Q_UNUSED(held); }
    // Reports the motion that has arrived (moved()), without waiting.
    virtual void collectReports() {}

Q_SIGNALS:
    // The pointer moved (a device moved it; warps may go unreported).
    void moved();
};
