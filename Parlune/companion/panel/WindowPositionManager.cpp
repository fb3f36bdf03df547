/*
 * Passes the panel's requests on to the desktop: settings panels by their fixed names, the
 * executable by its local path.
 */
#include "companion/panel/WindowPositionManager.h"

#include "platform/DesktopSettings.h"
#include "platform/UrlOpener.h"

#include <QCoreApplication>
#include <QUrl>

// Asks whether desktop settings are available at all, not whether this panel exists.
bool WindowPositionManager::canOpenAccessibilitySettings()
{
    return DesktopSettings::isAvailable();
}

bool WindowPositionManager::canOpenMicrophoneSettings()
{
    return DesktopSettings::isAvailable();
}

void WindowPositionManager::openAccessibilitySettings()
{
    DesktopSettings::openPanel(accessibilityPanel);
}

void WindowPositionManager::openMicrophoneSettings()
{
    DesktopSettings::openPanel(microphonePanel);
}

void WindowPositionManager::revealAppInFinder()
{
    UrlOpener::shared().revealInFileManager(QUrl::fromLocalFile(QCoreApplication::applicationFilePath()));
}
