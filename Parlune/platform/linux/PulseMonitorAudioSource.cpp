/*
 * Turns PulseAudio's asynchronous set-up into a start() that blocks until the stream is ready or
 * throws an Error. start() sleeps on the loop's lock, and the static callbacks, which run on the
 * loop's thread, wake it when a state changes or an answer arrives. From then on streamReadable()
 * hands copies of the samples to onBuffer on that thread, and reportFailure() hands a later loss
 * to onFailure. stop() undoes whatever stage start() reached, so the failure paths of start() use
 * it too.
 */
#include "platform/linux/PulseMonitorAudioSource.h"

#include <cstring>
#include <optional>

PulseMonitorAudioSource::PulseMonitorAudioSource(QString sourceName)
    : m_sourceName(std::move(sourceName))
{
}

PulseMonitorAudioSource::~PulseMonitorAudioSource() { stop(); }

// Reads the error out of m_context, which stop() releases: start() has to build its Error before
// it cleans up.
QString PulseMonitorAudioSource::contextError() const
{
    return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN));
}

void PulseMonitorAudioSource::start(AudioFormat format, Handlers handlers)
{
    // Ends an earlier recording and its loop thread, so the fields below can be reset without a
    // lock.
    stop();
    m_format = format;
    m_handlers = std::move(handlers);
    m_running = false;
    m_failureReported = false;
    m_serverInfoDone = false;
    m_defaultSink.clear();

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        throw Error{Error::Kind::serverUnavailable, QStringLiteral("cannot create a PulseAudio main loop")};
    pa_threaded_mainloop_set_name(m_loop, "brenvoll.system-audio");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Parlune");
    if (!m_context) {
        stop();
        throw Error{Error::Kind::serverUnavailable, QStringLiteral("cannot create a PulseAudio context")};
    }
    pa_context_set_state_callback(m_context, &PulseMonitorAudioSource::contextStateChanged, this);
    // The loop's thread does not run yet, so the calls up to here need no lock. Without autospawn
    // a missing server makes the start fail instead of launching one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        const Error error{Error::Kind::serverUnavailable, contextError()};
        stop();
        throw error;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        stop();
        throw Error{Error::Kind::serverUnavailable, QStringLiteral("cannot start the PulseAudio main loop")};
    }

    std::optional<Error> failure;
    pa_threaded_mainloop_lock(m_loop);
    // The wait gives up the lock while it sleeps and holds it again on return. A wake-up does not
    // say what changed, so the state is read anew each time round.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            failure = Error{Error::Kind::serverUnavailable, contextError()};
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }

    if (!failure) {
        if (pa_operation *op = pa_context_get_server_info(m_context, &PulseMonitorAudioSource::serverInfoArrived, this)) {
            // The operation's own state counts too: a lost connection cancels it, and
            // serverInfoArrived() would then not come to set m_serverInfoDone.
            while (!m_serverInfoDone && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                pa_threaded_mainloop_wait(m_loop);
            pa_operation_unref(op);
        }
        if (m_defaultSink.isEmpty())
            failure = Error{Error::Kind::noOutputDevice, QStringLiteral("no default output device")};
    }

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(format.sampleRate), uint8_t(format.channels)};
    if (!failure && !pa_sample_spec_valid(&spec))
        failure = Error{Error::Kind::streamSetup, QStringLiteral("unsupported format %1").arg(format.description())};

    if (!failure) {
        m_stream = pa_stream_new(m_context, "System audio", &spec, nullptr);
        if (!m_stream) {
            failure = Error{Error::Kind::streamSetup, contextError()};
        } else {
            // Both callbacks are in place before the connection, so no change is missed; buffers
            // can reach onBuffer while start() is still waiting below.
            pa_stream_set_state_callback(m_stream, &PulseMonitorAudioSource::streamStateChanged, this);
            pa_stream_set_read_callback(m_stream, &PulseMonitorAudioSource::streamReadable, this);
            pa_buffer_attr attributes;
            std::memset(&attributes, 0xff, sizeof attributes); // server defaults ...
            // 20 ms of sound per fragment: at 48000 Hz and 2 channels that is 960 frames of 8
            // bytes, 7680 bytes.
            attributes.fragsize = uint32_t(pa_usec_to_bytes(20 * 1000, &spec)); // ... but short fragments
            const QByteArray device = m_sourceName.toUtf8();
            // Not movable: when the monitored output goes away the server would otherwise move us
            // to another source, the microphone perhaps, and its sound would pass for system audio.
            const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
            if (pa_stream_connect_record(m_stream, device.constData(), &attributes, flags) < 0)
                failure = Error{Error::Kind::streamSetup, contextError()};
        }
    }

    if (!failure) {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state)) {
                failure = Error{Error::Kind::startFailed, contextError()};
                break;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
    }
    // Until this is set reportFailure() stays silent, so a failure during the start is thrown here
    // and not sent to onFailure as well.
    if (!failure)
        m_running = true;
    pa_threaded_mainloop_unlock(m_loop);

    // stop() takes the lock itself and waits for the loop's thread to end, so it must come after
    // the unlock.
    if (failure) {
        stop();
        throw *failure;
    }
}

// Does nothing without a loop, so it may be called twice or before a start. It must not be called
// from a handler: those run on the loop's thread, which cannot wait for its own end.
void PulseMonitorAudioSource::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
    if (m_stream) {
        // The callbacks go first, so that disconnecting does not call back into this object.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    // The loop's thread needs the lock to finish its round, and pa_threaded_mainloop_stop() waits
    // for that thread; holding the lock here would block both.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

// Runs on the loop's thread. A broken connection can end both the context and the stream; clearing
// m_running lets just the first of the two through.
void PulseMonitorAudioSource::reportFailure(const QString &reason)
{
    if (!m_running || m_failureReported)
        return;
    m_failureReported = true;
    m_running = false;
    if (m_handlers.onFailure)
        m_handlers.onFailure(reason);
}

void PulseMonitorAudioSource::contextStateChanged(pa_context *context, void *self)
{
    auto *source = static_cast<PulseMonitorAudioSource *>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        source->reportFailure(QStringLiteral("sound server connection lost: %1").arg(source->contextError()));
    pa_threaded_mainloop_signal(source->m_loop, 0);
}

void PulseMonitorAudioSource::streamStateChanged(pa_stream *stream, void *self)
{
    auto *source = static_cast<PulseMonitorAudioSource *>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        source->reportFailure(QStringLiteral("capture stream ended: %1").arg(source->contextError()));
    pa_threaded_mainloop_signal(source->m_loop, 0);
}

// A failed query comes with a null info: m_defaultSink stays empty and start() fails with
// noOutputDevice.
void PulseMonitorAudioSource::serverInfoArrived(pa_context *, const pa_server_info *info, void *self)
{
    auto *source = static_cast<PulseMonitorAudioSource *>(self);
    if (info && info->default_sink_name)
        source->m_defaultSink = QString::fromUtf8(info->default_sink_name);
    source->m_serverInfoDone = true;
    pa_threaded_mainloop_signal(source->m_loop, 0);
}

void PulseMonitorAudioSource::streamReadable(pa_stream *stream, size_t, void *self)
{
    auto *source = static_cast<PulseMonitorAudioSource *>(self);
    const std::size_t bytesPerFrame = sizeof(float) * std::size_t(source->m_format.channels);
    // Peeking shows the same fragment until it is dropped, so a hole has to be dropped as well.
    // Zero bytes mean an empty buffer, where there is nothing to drop.
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data) or a fragment without a whole frame carries nothing to deliver.
        const std::size_t frames = bytes / bytesPerFrame;
        if (data && frames > 0 && source->m_handlers.onBuffer) {
            auto buffer = std::make_shared<AudioBuffer>();
            buffer->format = source->m_format;
            buffer->samples.resize(frames * std::size_t(source->m_format.channels));
            // Copied because the fragment's memory is valid only until pa_stream_drop(). Of 7684
            // bytes at 8 per frame, 960 whole frames are taken and the last 4 bytes left out.
            std::memcpy(buffer->samples.data(), data, frames * bytesPerFrame);
            try {
                source->m_handlers.onBuffer(std::move(buffer));
            } catch (...) {
                // The receiver's failure must not unwind into the sound server's thread.
            }
        }
        pa_stream_drop(stream);
    }
}
