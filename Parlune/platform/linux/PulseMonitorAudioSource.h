#pragma once

#include "platform/SystemAudioSource.h"

#include <pulse/pulseaudio.h>

// Records the monitor of the default PulseAudio (or PipeWire-Pulse) sink on a threaded main
// loop of its own. The monitor carries everything the sink plays, this application's own sound
// included: a monitor cannot leave one client out.
class PulseMonitorAudioSource final : public SystemAudioSource
{
public:
    explicit PulseMonitorAudioSource(QString sourceName = QStringLiteral("@DEFAULT_MONITOR@"));
    ~PulseMonitorAudioSource() override;

    void start(AudioFormat format, Handlers handlers) override;
    void stop() override;

private:
    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamReadable(pa_stream *stream, size_t bytes, void *self);
    static void serverInfoArrived(pa_context *context, const pa_server_info *info, void *self);

    void reportFailure(const QString &reason);
    QString contextError() const;

    QString m_sourceName;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    Handlers m_handlers;
    AudioFormat m_format;
    bool m_running = false;
    bool m_failureReported = false;
    bool m_serverInfoDone = false;
    QString m_defaultSink;
};
