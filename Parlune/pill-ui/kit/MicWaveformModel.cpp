/*
 * Samples the bar formula at one clock reading and publishes the heights as a list, from a timer
 * that runs only while the model is active. A new bar count or clock recomputes the list at once,
 * while a new level is only stored and shows at the next recomputation.
 */
#include "pill-ui/kit/MicWaveformModel.h"

#include "pill-ui/kit/MicWaveform.h"
#include "platform/Clock.h"
#include "platform/DateCodec.h"

MicWaveformModel::MicWaveformModel(QObject *parent)
    : QObject(parent)
    , m_clock(&Clock::system())
{
    m_timer.setInterval(tickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &MicWaveformModel::refresh);
}

void MicWaveformModel::setAudioPowerLevel(qreal level)
{
    if (level == m_level)
        return;
    m_level = level;
    Q_EMIT audioPowerLevelChanged();
}

void MicWaveformModel::setBarCount(int count)
{
    count = std::max(count, 0);
    if (count == m_barCount)
        return;
    m_barCount = count;
    Q_EMIT barCountChanged();
    refresh();
}

void MicWaveformModel::setActive(bool active)
{
    // The timer's running state is the active flag itself.
    if (active == m_timer.isActive())
        return;
    if (active) {
        // The first tick comes a full interval after the start, so without this the view would
        // open on old heights.
        refresh();
        m_timer.start();
    } else {
        m_timer.stop();
    }
    Q_EMIT activeChanged();
}

void MicWaveformModel::setClock(const Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
    refresh();
}

void MicWaveformModel::refresh()
{
    const double t = DateCodec::toReferenceSeconds(m_clock->now());
    QList<qreal> values;
    values.reserve(m_barCount);
    for (int i = 0; i < m_barCount; ++i)
        values.append(MicWaveform::barValue(i, t, m_barCount, m_level));
    m_values = values;
    Q_EMIT valuesChanged();
}
