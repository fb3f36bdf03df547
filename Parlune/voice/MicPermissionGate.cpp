/*
 * Remembers, in one process-wide gate, whether a default audio input existed at the first request.
 */
#include "voice/MicPermissionGate.h"

#include <QAudioDevice>
#include <QMediaDevices>

MicPermissionGate &MicPermissionGate::shared()
{
    static MicPermissionGate gate;
    return gate;
}

QCoro::Task<bool> MicPermissionGate::ensureGranted()
{
    // Tests whether an answer is stored, not its value, so a stored false is kept too.
    if (!m_granted)
        m_granted = !QMediaDevices::defaultAudioInput().isNull();
    co_return *m_granted;
}
