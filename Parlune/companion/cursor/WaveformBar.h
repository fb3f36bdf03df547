#pragma once

#include <QObject>

// One bar of the companion's waveform, as its view draws it. Each bar is an object of its own
// whose two numbers change with every tick: a list property read by every bar on every tick left
// a copy of the list with the overlay's script engine per read, kept until that engine, which
// has little else to do, next collected its garbage.
class WaveformBar : public QObject
{
    Q_OBJECT
    // In points.
    Q_PROPERTY(double height READ height NOTIFY changed)
    Q_PROPERTY(double opacity READ opacity NOTIFY changed)

public:
    using QObject::QObject;

    double height() const { return m_height; }
    double opacity() const { return m_opacity; }
    void set(double height, double opacity);

Q_SIGNALS:
    void changed();

private:
    double m_height = 0;
    double m_opacity = 0;
};
