/*
 * The status and the request rest on the same query, so they follow one rule: refusal only when
 * the server answered and reported no input format.
 */
#include "platform/linux/DefaultInputMicrophoneAccess.h"

#include "platform/linux/PulseMicrophoneSource.h"

namespace {
bool mayRecord()
{
    const MicrophoneSource::Input input = PulseMicrophoneSource::queryDefaultInput();
    return !input.serverAnswered || input.format.has_value();
}
} // namespace

MicrophoneAccess::Status DefaultInputMicrophoneAccess::authorizationStatus() const
{
    return mayRecord() ? Status::Authorized : Status::Denied;
}

QCoro::Task<bool> DefaultInputMicrophoneAccess::requestAccess()
{
    co_return mayRecord();
}
