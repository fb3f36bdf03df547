#pragma once

#include "platform/MicrophoneAccess.h"

// PulseAudio/PipeWire have no per-application consent: recording is possible exactly when the
// sound server has a default input. No sound server at all is no refusal: the recording says
// what is missing, and the next one finds the server once it is back.
class DefaultInputMicrophoneAccess : public MicrophoneAccess
{
public:
    Status authorizationStatus() const override;
    QCoro::Task<bool> requestAccess() override;
};
