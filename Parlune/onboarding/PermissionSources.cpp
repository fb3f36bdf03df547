#include "onboarding/PermissionSources.h"

#include "platform/EventStore.h"
#include "platform/Log.h"
#include "platform/ProcessRunner.h"
#include "platform/Relaunch.h"
#include "platform/ScreenGrabber.h"

#include <QStandardPaths>

PARLUNE_LOGGING_CATEGORY(lcPermissionSources, "PermissionMonitor")

namespace {
PermissionSources &instance()
{
    static PermissionSources sources;
    return sources;
}
} // namespace

std::shared_ptr<SpeechRecognizer::Service> PermissionSources::speechService() const
{
    return speech ? speech : SpeechRecognizer::sharedService();
}

ScreenGrabber *PermissionSources::screenGrabber() const
{
    return screen ? screen : ScreenGrabber::shared();
}

EventStore &PermissionSources::eventStore() const
{
    return events ? *events : EventStore::shared();
}

void PermissionSources::relaunchApplication() const
{
    if (relaunch)
        relaunch();
    else
        Relaunch::start();
}

bool PermissionSources::openPanel(const QString &panel) const
{
    if (openSettingsPanel)
        return openSettingsPanel(panel);
    // The desktop's settings application, when there is one; no shell, no input.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
    if (program.isEmpty()) {
        Log::line(lcPermissionSources(),
                  QStringLiteral("Brenvoll PermissionMonitor: no settings application for the \"%1\" panel").arg(panel));
        return false;
    }
    return ProcessRunner::startDetached(program, {panel});
}

PermissionSources &PermissionSources::shared()
{
    return instance();
}

void PermissionSources::install(PermissionSources sources)
{
    instance() = std::move(sources);
}
