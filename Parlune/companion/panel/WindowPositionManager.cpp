#include "companion/panel/WindowPositionManager.h"

#include "platform/UrlOpener.h"

#include <QCoreApplication>

void WindowPositionManager::openAccessibilitySettings()
{
    UrlOpener::shared().openUrl(accessibilitySettingsUrl);
}

void WindowPositionManager::openScreenRecordingSettings()
{
    UrlOpener::shared().openUrl(screenRecordingSettingsUrl);
}

void WindowPositionManager::openMicrophoneSettings()
{
    UrlOpener::shared().openUrl(microphoneSettingsUrl);
}

void WindowPositionManager::revealAppInFinder()
{
    UrlOpener::shared().openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
}
