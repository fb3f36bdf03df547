#pragma once

#include <QCoro/QCoroTask>

#include <optional>

// The microphone permission, asked once per run and then answered from memory.
// On this desktop access is granted when a default audio input exists.
class MicPermissionGate
{
public:
    static MicPermissionGate &shared();

    QCoro::Task<bool> ensureGranted();

private:
    std::optional<bool> m_granted;
};
