#pragma once

#include "platform/MicrophoneSource.h"

#include <pulse/pulseaudio.h>


// Records the default source of the PulseAudio (or PipeWire-Pulse) server on a threaded main loop
// of its own, through a connection made at every start: the server may have gone and come back
// since the last one, or started after this program did.
class PulseMicrophoneSource final : public MicrophoneSource
{
public:
    PulseMicrophoneSource() = default;
    ~PulseMicrophoneSource() override;

    void start(Format format, Handlers handlers) override;
    void stop() override;

    Input defaultInput(int timeoutMs = 1000) override { return queryDefaultInput(timeoutMs); }
    static Input queryDefaultInput(int timeoutMs = 1000);

    // How long a start waits for the server to accept the connection and the stream.
    static constexpr int startTimeoutMs = 5000;

private:
    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamReadable(pa_stream *stream, size_t bytes, void *self);
    static void startDeadlinePassed(pa_mainloop_api *api, pa_time_event *event, const struct timeval *tv, void *self);

    void reportFailure(const QString &reason);
    QString contextError() const;

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    Handlers m_handlers;
    bool m_running = false;
    bool m_failureReported = false;
    bool m_startTimedOut = false;
};
