/*
 * Switches an installed flag; repeating install() or uninstall() leaves it as it is.
 */
#include "voice/FnTapDetector.h"

FnTapDetector::FnTapDetector(QObject *parent)
    : QObject(parent)
{
}

void FnTapDetector::install()
{
    m_installed = true;
}

void FnTapDetector::uninstall()
{
    m_installed = false;
}
