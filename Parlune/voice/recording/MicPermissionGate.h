#pragma once

#include <QCoro/QCoroTask>

#include <memory>

class MicrophoneAccess;

// The microphone permission: a grant is remembered for the run; a refusal is asked again at the
// next request, since on this desktop it means "no input device yet".
class MicPermissionGate
{
public:
    MicPermissionGate() = delete;

    // True when the application may record. Never fails; a refusal is false.
    static QCoro::Task<bool> ensureGranted();

    // The platform service asked on the first call; the launch installs the Linux one.
    static void setAccess(std::shared_ptr<MicrophoneAccess> access);
    // Forgets the stored answer (tests only: in the app the answer holds for the whole run).
    static void resetForTesting();
};
