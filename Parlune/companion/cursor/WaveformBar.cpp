/*
 * Stores both numbers before its one signal, and signals only a change.
 */
#include "companion/cursor/WaveformBar.h"

void WaveformBar::set(double height, double opacity)
{
    if (height == m_height && opacity == m_opacity)
        return;
    m_height = height;
    m_opacity = opacity;
    Q_EMIT changed();
}
