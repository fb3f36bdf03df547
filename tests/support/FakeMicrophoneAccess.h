/*
 * Holds each access request suspended until the test calls answer(), and counts the requests made.
 */
#pragma once

#include "platform/MicrophoneAccess.h"

#include <QCoro/QCoroSignal>
#include <QObject>

// A microphone permission whose request is answered when the test says so.
class FakeMicrophoneAccess : public QObject, public MicrophoneAccess
{
    Q_OBJECT

public:
    Status status = Status::NotDetermined;
    int requests = 0;

    Status authorizationStatus() const override { return status; }
    QCoro::Task<bool> requestAccess() override
    {
        ++requests;
        // An answer given before this wait begins is lost, so call requestAccess() first. `status`
        // stays as the test set it.
        const bool granted = co_await qCoro(this, &FakeMicrophoneAccess::answered);
        co_return granted;
    }
    void answer(bool granted) { Q_EMIT answered(granted); }

Q_SIGNALS:
    void answered(bool granted);
};
