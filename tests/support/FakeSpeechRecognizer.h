#pragma once

#include "platform/SpeechRecognizer.h"

#include <QTimer>

#include <atomic>
#include <functional>

// A recogniser whose answers the test scripts. Events are delivered from the event loop, as a
// platform recogniser would deliver them later and from elsewhere.
class FakeSpeechRecognizer : public SpeechRecognizer
{
public:
    struct Script;

    // Counts what the audio thread appends; the test reads it.
    class FakeLiveTask : public LiveTask
    {
    public:
        FakeLiveTask(LiveRequest options, std::shared_ptr<Script> script)
            : options(options)
            , m_script(std::move(script))
        {
        }
        void append(const AudioBufferPtr &) override
        {
            if (!ended)
                ++buffers;
        }
        void endAudio() override { ended = true; }
        void cancel() override;

        const LiveRequest options;
        std::atomic<int> buffers = 0;
        std::atomic<bool> ended = false;

    private:
        std::shared_ptr<Script> m_script;
    };

    struct Script {
        // Events sent, in order, after a recognition starts; empty means it never answers.
        QList<Event> events;
        // Sent when the task is cancelled, unless `answersCancel` is false.
        bool answersCancel = true;
        bool onDevice = true;
        bool server = true; // recognises differently when the servers are allowed
        int tasks = 0;
        int cancels = 0;
        QList<Request> requests;
        // Live recognitions, in the order they started; the test answers through the handlers,
        // from whichever thread it likes.
        QList<std::shared_ptr<FakeLiveTask>> liveRequests;
        QList<Handler> liveHandlers;
    };

    class FakeTask : public Task
    {
    public:
        FakeTask(std::shared_ptr<Script> script, Handler handler)
            : m_script(std::move(script))
            , m_handler(std::move(handler))
        {
        }
        void cancel() override
        {
            ++m_script->cancels;
            if (m_script->answersCancel)
                QTimer::singleShot(0, [handler = m_handler] {
                    Event event;
                    event.isError = true;
                    event.errorText = QStringLiteral("Recognition request was canceled");
                    event.errorKind = ErrorKind::Cancelled;
                    handler(event);
                });
        }

    private:
        std::shared_ptr<Script> m_script;
        Handler m_handler;
    };

    class Service : public SpeechRecognizer::Service
    {
    public:
        AuthorizationStatus current = AuthorizationStatus::Authorized;
        AuthorizationStatus answer = AuthorizationStatus::Authorized;
        bool hasRecognizer = true;
        int requests = 0;
        int releases = 0; // releaseModels() calls
        std::shared_ptr<Script> script = std::make_shared<Script>();

        AuthorizationStatus authorizationStatus() const override { return current; }
        QCoro::Task<AuthorizationStatus> requestAuthorization() override
        {
            ++requests;
            co_return answer;
        }
        std::unique_ptr<SpeechRecognizer> makeRecognizer(const QLocale &) override
        {
            if (!hasRecognizer)
                return nullptr;
            return std::make_unique<FakeSpeechRecognizer>(script);
        }
        void releaseModels() override { ++releases; }
    };

    explicit FakeSpeechRecognizer(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    QString localeIdentifier() const override { return QStringLiteral("en_US"); }
    bool supportsOnDeviceRecognition() const override { return m_script->onDevice; }
    bool supportsServerRecognition() const override { return m_script->server; }
    std::shared_ptr<Task> recognitionTask(Request request, Handler handler) override
    {
        ++m_script->tasks;
        m_script->requests << request;
        auto task = std::make_shared<FakeTask>(m_script, handler);
        for (const Event &event : m_script->events)
            QTimer::singleShot(0, [handler, event] { handler(event); });
        return task;
    }
    std::shared_ptr<LiveTask> liveRecognitionTask(LiveRequest request, Handler handler) override
    {
        ++m_script->tasks;
        auto task = std::make_shared<FakeLiveTask>(request, m_script);
        m_script->liveRequests << task;
        m_script->liveHandlers << handler;
        return task;
    }

private:
    std::shared_ptr<Script> m_script;
};

// Counted only: the test answers for the recogniser through the handler.
inline void FakeSpeechRecognizer::FakeLiveTask::cancel()
{
    ++m_script->cancels;
}
