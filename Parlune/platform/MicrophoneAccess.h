#pragma once

#include <QCoro/QCoroTask>

// The platform's answer to "may this process record from the microphone?".
class MicrophoneAccess
{
public:
    enum class Status { NotDetermined, Restricted, Denied, Authorized };

    virtual ~MicrophoneAccess() = default;
    virtual Status authorizationStatus() const = 0;
    // Asks for access (the platform may show its consent dialog); true when granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
};
