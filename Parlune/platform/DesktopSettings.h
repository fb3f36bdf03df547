#pragma once

#include <QString>

// The desktop's settings application and its panels ("universal-access", "sound", …).
namespace DesktopSettings {

// Whether a settings application is there to open a panel in.
bool isAvailable();
// Opens the named panel; false when there is no settings application. Nothing of the name
// reaches a shell.
bool openPanel(const QString &panel);

} // namespace DesktopSettings
