#include "voice/recording/MicPermissionGate.h"

#include "platform/Log.h"
#include "platform/MicrophoneAccess.h"

PARLUNE_LOGGING_CATEGORY(lcMicPermissionGate, "MicPermissionGate")

namespace {
// Main thread only.
bool s_resolved = false;
bool s_granted = false;
std::shared_ptr<MicrophoneAccess> &access()
{
    static std::shared_ptr<MicrophoneAccess> instance;
    return instance;
}
} // namespace

void MicPermissionGate::setAccess(std::shared_ptr<MicrophoneAccess> service)
{
    access() = std::move(service);
}

void MicPermissionGate::resetForTesting()
{
    s_resolved = false;
    s_granted = false;
}

QCoro::Task<bool> MicPermissionGate::ensureGranted()
{
    // A grant holds for the run. A refusal here only means that no input existed when asked
    // (the sound server starts after the tray app, a headset is plugged in later), so it is
    // asked again at the next request.
    if (s_resolved && s_granted)
        co_return true;
    // Held for the whole wait so that a replaced service outlives the request it is answering.
    std::shared_ptr<MicrophoneAccess> service = access();
    if (!service) {
        Log::warning(lcMicPermissionGate(), QStringLiteral("Brenvoll MicPermissionGate: no microphone access service"));
        co_return false;
    }
    bool granted = false;
    if (service->authorizationStatus() == MicrophoneAccess::Status::Authorized)
        granted = true;
    else
        granted = co_await service->requestAccess();
    const bool changed = !s_resolved || s_granted != granted;
    s_granted = granted;
    s_resolved = true;
    if (changed)
        Log::line(lcMicPermissionGate(), QStringLiteral("Brenvoll MicPermissionGate: resolved granted=")
                                             + (granted ? QStringLiteral("true") : QStringLiteral("false")));
    co_return granted;
}
