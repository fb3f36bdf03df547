#pragma once

#include "platform/MicrophoneAccess.h"

// PulseAudio/PipeWire have no per-application consent: recording is possible exactly when
// there is a default audio input.
class DefaultInputMicrophoneAccess : public MicrophoneAccess
{
public:
    Status authorizationStatus() const override;
    QCoro::Task<bool> requestAccess() override;
};
