/*
 * Keeps the tap window given at construction and a flag that install() and uninstall() switch;
 * repeating either changes nothing.
 */
#include "voice/CommandTapDetector.h"

CommandTapDetector::CommandTapDetector(double tapWindowSeconds, QObject *parent)
    : QObject(parent)
    , m_tapWindow(tapWindowSeconds)
{
}

void CommandTapDetector::install()
{
    m_installed = true;
}

void CommandTapDetector::uninstall()
{
    m_installed = false;
}
