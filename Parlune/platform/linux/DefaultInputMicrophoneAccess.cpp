#include "platform/linux/DefaultInputMicrophoneAccess.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace {
bool hasDefaultInput()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}
} // namespace

MicrophoneAccess::Status DefaultInputMicrophoneAccess::authorizationStatus() const
{
    return hasDefaultInput() ? Status::Authorized : Status::Denied;
}

QCoro::Task<bool> DefaultInputMicrophoneAccess::requestAccess()
{
    co_return hasDefaultInput();
}
