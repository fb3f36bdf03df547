#pragma once

#include "platform/MicrophoneSource.h"

#include <memory>
#include <optional>

// A microphone driven by the test: it starts (or fails as told), and the test pushes audio and
// ends the capture through its handlers, on the test's own thread. State is shared so the test
// keeps hold of it after the recorder has taken the source.
class FakeMicrophoneSource final : public MicrophoneSource
{
public:
    struct State {
        Input input{true, Format{48000, 1, SampleType::Float32}};
        std::optional<Error> failStartWith;
        Handlers handlers;
        Format format;
        int starts = 0;
        bool running = false;

        void push(const QByteArray &bytes)
        {
            if (running && handlers.onAudio)
                handlers.onAudio(bytes.constData(), std::size_t(bytes.size()));
        }
        void die(const QString &reason)
        {
            if (running && handlers.onFailure) {
                running = false;
                handlers.onFailure(reason);
            }
        }
    };

    explicit FakeMicrophoneSource(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    ~FakeMicrophoneSource() override { stop(); }

    Input defaultInput(int) override { return m_state->input; }
    void start(Format format, Handlers handlers) override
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
        m_state->running = false;
        m_state->handlers = {};
    }

private:
    std::shared_ptr<State> m_state;
    bool m_started = false;
};
