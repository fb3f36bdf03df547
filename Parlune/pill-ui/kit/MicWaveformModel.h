#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class Clock;

// The bar heights of a MicWaveform, recomputed from the clock at most 30 times a second while
// the view is shown; nothing ticks while it is hidden.
class MicWaveformModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // Current input level, about 0…1.
    Q_PROPERTY(qreal audioPowerLevel READ audioPowerLevel WRITE setAudioPowerLevel NOTIFY audioPowerLevelChanged)
    // Number of bars, 0 or more.
    Q_PROPERTY(int barCount READ barCount WRITE setBarCount NOTIFY barCountChanged)
    // Whether the view is on screen; ticks run only then.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // One height fraction (0.05…1) per bar, as of the last tick.
    Q_PROPERTY(QList<qreal> values READ values NOTIFY valuesChanged)

public:
    static constexpr int tickIntervalMs = 34; // just under 30 Hz

    explicit MicWaveformModel(QObject *parent = nullptr);

    qreal audioPowerLevel() const { return m_level; }
    void setAudioPowerLevel(qreal level);
    int barCount() const { return m_barCount; }
    void setBarCount(int count);
    bool active() const { return m_timer.isActive(); }
    void setActive(bool active);
    QList<qreal> values() const { return m_values; }

    // The clock the bars read their time from (the system clock unless a test hands in another).
    void setClock(const Clock *clock);
    // Recomputes the bars for the clock's current time.
    void refresh();

Q_SIGNALS:
    void audioPowerLevelChanged();
    void barCountChanged();
    void activeChanged();
    void valuesChanged();

private:
    const Clock *m_clock;
    QTimer m_timer;
    qreal m_level = 0;
    int m_barCount = 0;
    QList<qreal> m_values;
};
