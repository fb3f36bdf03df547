/*
 * Finds GNOME's settings application in the PATH anew at each call and starts it, detached, on a
 * panel.
 */
#include "platform/DesktopSettings.h"

#include "platform/Log.h"
#include "platform/ProcessRunner.h"

#include <QStandardPaths>

PARLUNE_LOGGING_CATEGORY(lcDesktopSettings, "DesktopSettings")

namespace DesktopSettings {

namespace {
QString program()
{
    return QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
}
} // namespace

bool isAvailable()
{
    return !program().isEmpty();
}

bool openPanel(const QString &panel)
{
    const QString settings = program();
    if (settings.isEmpty()) {
        Log::line(lcDesktopSettings(), QStringLiteral("Brenvoll PermissionMonitor: no settings application for the \"%1\" panel").arg(panel));
        return false;
    }
    // The panel travels as one element of the argument list, so spaces in it do not split it.
    return ProcessRunner::startDetached(settings, {panel});
}

} // namespace DesktopSettings
