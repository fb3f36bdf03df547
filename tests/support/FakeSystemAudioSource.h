#pragma once

#include "platform/SystemAudioSource.h"

#include <memory>
#include <optional>

// A system-audio source driven by the test: it starts (or fails as told), and the test pushes
// buffers and ends the capture through its handlers. State is shared so the test keeps hold of
// it after the capture has taken the source.
class FakeSystemAudioSource final : public SystemAudioSource
{
public:
    struct State {
        std::optional<Error> failStartWith;
        Handlers handlers;
        AudioFormat format;
        int starts = 0;
        int stops = 0;
        bool running = false;

        void push(AudioBufferPtr buffer)
        {
            if (running && handlers.onBuffer)
                handlers.onBuffer(std::move(buffer));
        }
        void die(const QString &reason)
        {
            if (running && handlers.onFailure) {
                running = false;
                handlers.onFailure(reason);
            }
        }
    };

    explicit FakeSystemAudioSource(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    ~FakeSystemAudioSource() override { stop(); }

    void start(AudioFormat format, Handlers handlers) override
    {
        ++m_state->starts;
        if (m_state->failStartWith)
            throw *m_state->failStartWith;
        m_state->format = format;
        m_state->handlers = std::move(handlers);
        m_state->running = true;
        m_started = true;
    }

    void stop() override
    {
        if (!m_started)
            return;
        m_started = false;
        ++m_state->stops;
        m_state->running = false;
        m_state->handlers = {};
    }

private:
    std::shared_ptr<State> m_state;
    bool m_started = false;
};
