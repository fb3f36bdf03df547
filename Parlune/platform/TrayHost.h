#pragma once

#include <QObject>

// Whoever shows tray icons on this desktop: a StatusNotifier host on the session bus, or an X
// system tray. At login the panels start together with the programs they show, so a tray may
// come after Parlune: it says when one appears.
class TrayHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // A tray shows icons now.
    virtual bool isPresent() const = 0;

Q_SIGNALS:
    // There was no tray and now there is one.
    void appeared();
};
