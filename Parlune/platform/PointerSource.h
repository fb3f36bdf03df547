#pragma once

#include <QObject>
#include <QPoint>

// Where the mouse pointer is on the whole desktop, and a signal when it has moved.
class PointerSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Global position in Qt's screen coordinates.
    virtual QPoint position() const = 0;

Q_SIGNALS:
    // The pointer moved (a device moved it; warps may go unreported).
    void moved();
};
