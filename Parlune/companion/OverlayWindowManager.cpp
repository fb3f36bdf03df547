/*
 * Replaces the remembered screens and companion on each call, holding both weakly so that neither
 * is kept alive here.
 */
#include "companion/OverlayWindowManager.h"

#include "companion/CompanionManager.h"

#include <QScreen>

OverlayWindowManager::OverlayWindowManager(QObject *parent)
    : QObject(parent)
{
}

void OverlayWindowManager::showOverlay(const QList<QScreen *> &screens, CompanionManager *companion)
{
    m_screens.clear();
    for (QScreen *screen : screens)
        m_screens.append(screen);
    m_companion = companion;
}
