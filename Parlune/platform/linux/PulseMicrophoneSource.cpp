/*
 * Records from the sound server's default source on libpulse's own loop thread, and separately
 * asks what that source is. A start connects a context, then a stream on it, and blocks its caller
 * until each is ready; the state callbacks only signal the loop so that the waiting caller looks
 * again. Until the start succeeds, failures are thrown from it; afterwards they go to the failure
 * handler, once. The loop's lock guards the state both threads share, and stopping undoes whatever
 * part of the setup exists.
 */
#include "platform/linux/PulseMicrophoneSource.h"

#include <QElapsedTimer>

#include <cstring>

PulseMicrophoneSource::~PulseMicrophoneSource() { stop(); }

// Reads the context's last error, so it has to be called before stop() clears m_context; after
// that it can only give the unknown error.
QString PulseMicrophoneSource::contextError() const
{
    return QString::fromUtf8(pa_strerror(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN));
}

void PulseMicrophoneSource::start(Format format, Handlers handlers)
{
    stop();
    m_handlers = std::move(handlers);
    m_running = false;
    m_failureReported = false;

    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        throw Error{Error::Kind::serverUnavailable, QStringLiteral("cannot create a sound server main loop")};
    pa_threaded_mainloop_set_name(m_loop, "brenvoll.microphone");
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Parlune");
    if (!m_context) {
        stop();
        throw Error{Error::Kind::serverUnavailable, QStringLiteral("cannot create a sound server context")};
    }
    // Callback and connection are set up before the loop's thread runs, so no lock is needed yet.
    pa_context_set_state_callback(m_context, &PulseMicrophoneSource::contextStateChanged, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        // Copied before stop(), which releases the context that holds the reason.
        const Error error{Error::Kind::serverUnavailable, contextError()};
        stop();
        throw error;
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        stop();
        throw Error{Error::Kind::serverUnavailable, QStringLiteral("cannot start the sound server main loop")};
    }

    std::optional<Error> failure;
    pa_threaded_mainloop_lock(m_loop);
    // A server that is stopped or hung accepts the connection and never answers: the start gives
    // up after a while instead of holding the caller (the main thread) for libpulse's own 30 s.
    m_startTimedOut = false;
    // One deadline covers both waits below, for the context and for the stream, so a slow
    // connection leaves less time for the stream.
    pa_time_event *deadline = pa_context_rttime_new(m_context, pa_rtclock_now() + startTimeoutMs * PA_USEC_PER_MSEC,
                                                    &PulseMicrophoneSource::startDeadlinePassed, this);
    const auto timedOut = [this] {
        return Error{Error::Kind::serverUnavailable,
                     QStringLiteral("the sound server did not answer within %1 s").arg(startTimeoutMs / 1000)};
    };
    // Waiting releases the lock and a callback's signal wakes it. The signal does not say what
    // changed, so state and deadline are read again each time; a context that became ready wins
    // over a deadline that passed meanwhile.
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (m_startTimedOut) {
            failure = timedOut();
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            failure = Error{Error::Kind::serverUnavailable, contextError()};
            break;
        }
        pa_threaded_mainloop_wait(m_loop);
    }

    const pa_sample_spec spec{format.sampleType == SampleType::Int16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE,
                              uint32_t(format.sampleRate), uint8_t(format.channels)};
    // Checked here so that the error names the rate and channel count, which the context's error
    // would not.
    if (!failure && !pa_sample_spec_valid(&spec))
        failure = Error{Error::Kind::streamSetup,
                        QStringLiteral("unsupported format %1 Hz, %2 ch").arg(format.sampleRate).arg(format.channels)};

    if (!failure) {
        m_stream = pa_stream_new(m_context, "Microphone", &spec, nullptr);
        if (!m_stream) {
            failure = Error{Error::Kind::streamSetup, contextError()};
        } else {
            pa_stream_set_state_callback(m_stream, &PulseMicrophoneSource::streamStateChanged, this);
            pa_stream_set_read_callback(m_stream, &PulseMicrophoneSource::streamReadable, this);
            pa_buffer_attr attributes;
            std::memset(&attributes, 0xff, sizeof attributes); // server defaults ...
            // 20 ms of audio per fragment: 48000 Hz mono float gives 960 frames of 4 bytes, so
            // 3840 bytes.
            attributes.fragsize = uint32_t(pa_usec_to_bytes(20 * 1000, &spec)); // ... but short fragments
            // Movable: a headset unplugged beside a built-in microphone hands the recording over to it.
            if (pa_stream_connect_record(m_stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
                failure = Error{Error::Kind::streamSetup, contextError()};
        }
    }

    if (!failure) {
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state)) {
                // No such entity means that there is no source to record from, which callers can
                // tell from other failures to start.
                const bool noSource = pa_context_errno(m_context) == PA_ERR_NOENTITY;
                failure = Error{noSource ? Error::Kind::noInputDevice : Error::Kind::startFailed, contextError()};
                break;
            }
            if (m_startTimedOut) {
                failure = timedOut();
                break;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
    }
    // Freed under the lock and before any stop(), while the loop that owns the timer still exists.
    if (deadline)
        pa_threaded_mainloop_get_api(m_loop)->time_free(deadline);
    // Set while the lock is still held: no callback can run between the ready state seen above and
    // this line, so a later failure finds m_running true and is reported.
    if (!failure)
        m_running = true;
    pa_threaded_mainloop_unlock(m_loop);

    if (failure) {
        stop();
        throw *failure;
    }
}

// Works on a partly built setup and does nothing when called again, since a null m_loop means
// nothing is held. It must not run on the loop's own thread, which it joins; a handler that wants
// to stop has to pass that to another thread.
void PulseMicrophoneSource::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
    if (m_stream) {
        // Callbacks go first, so that disconnecting does not come back as a state change and a
        // reported failure.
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
    pa_threaded_mainloop_unlock(m_loop);
    // The lock has to be released by now: the loop's thread needs it to finish, and stopping waits
    // for that thread.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_handlers = {};
}

// Runs on the loop's thread with its lock held. A dying server can end both stream and context;
// the first to get here clears m_running, so the second is ignored. During start() m_running is
// still false, and the waiting loop throws the error instead.
void PulseMicrophoneSource::reportFailure(const QString &reason)
{
    if (!m_running || m_failureReported)
        return;
    m_failureReported = true;
    m_running = false;
    if (m_handlers.onFailure)
        m_handlers.onFailure(reason);
}

void PulseMicrophoneSource::contextStateChanged(pa_context *context, void *self)
{
    auto *source = static_cast<PulseMicrophoneSource *>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        source->reportFailure(QStringLiteral("the sound server went away"));
    pa_threaded_mainloop_signal(source->m_loop, 0);
}

void PulseMicrophoneSource::streamStateChanged(pa_stream *stream, void *self)
{
    auto *source = static_cast<PulseMicrophoneSource *>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        // A stream whose server is gone ends before its context says so.
        const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(source->m_context));
        source->reportFailure(serverGone ? QStringLiteral("the sound server went away")
                                         : QStringLiteral("the microphone went away: %1").arg(source->contextError()));
    }
    pa_threaded_mainloop_signal(source->m_loop, 0);
}

void PulseMicrophoneSource::startDeadlinePassed(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *source = static_cast<PulseMicrophoneSource *>(self);
    source->m_startTimedOut = true;
    pa_threaded_mainloop_signal(source->m_loop, 0);
}

// Empties everything readable, fragment by fragment. It does not look at m_running, so audio can
// reach the handler before start() has returned.
void PulseMicrophoneSource::streamReadable(pa_stream *stream, size_t, void *self)
{
    auto *source = static_cast<PulseMicrophoneSource *>(self);
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        // Zero bytes means that the buffer is empty and there is nothing to drop; a hole has a
        // size but no data, and must still be dropped below to move on.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data) carries nothing to deliver.
        if (data && source->m_handlers.onAudio) {
            try {
                source->m_handlers.onAudio(static_cast<const char *>(data), bytes);
            } catch (...) {
                // The receiver's failure must not unwind into the sound server's thread.
            }
        }
        pa_stream_drop(stream);
    }
}

namespace {
// Filled by the reply's callback: one call per source entry, then one with a nonzero eol. Without
// a source only the latter comes, so done is set and format stays empty.
struct InputQuery {
    bool done = false;
    std::optional<MicrophoneSource::Format> format;
};
} // namespace

MicrophoneSource::Input PulseMicrophoneSource::queryDefaultInput(int timeoutMs)
{
    // A main loop of this call's own, run to a deadline: a server that hangs must not hang the caller.
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return {};
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "Parlune");
    Input answer;
    InputQuery query;
    pa_operation *operation = nullptr;
    QElapsedTimer elapsed;
    elapsed.start();
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (elapsed.elapsed() < timeoutMs) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // Asked once, when the context first becomes ready; later rounds only wait for the
            // reply.
            if (state == PA_CONTEXT_READY && !operation) {
                operation = pa_context_get_source_info_by_name(
                    context, "@DEFAULT_SOURCE@",
                    [](pa_context *, const pa_source_info *info, int eol, void *data) {
                        auto *query = static_cast<InputQuery *>(data);
                        if (eol != 0)
                            query->done = true;
                        else if (info)
                            query->format = Format{int(info->sample_spec.rate), int(info->sample_spec.channels), SampleType::Float32};
                    },
                    &query);
                if (!operation)
                    break;
            }
            if (query.done) {
                // The server answered, with or without a source; a timeout or failure leaves the
                // default Input.
                answer = Input{true, query.format};
                break;
            }
            // At least 1 ms, since time passes after the loop's check: with a timeout of 500 and
            // 502 elapsed by now, the difference is -2, and a negative timeout would make the poll
            // block without limit.
            const pa_usec_t remaining = pa_usec_t(qMax<qint64>(1, timeoutMs - elapsed.elapsed())) * PA_USEC_PER_MSEC;
            if (pa_mainloop_prepare(loop, int(remaining)) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (operation) {
        // Cancelled before returning, because its callback writes to query on this stack.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return answer;
}
