/*
 * Plays a speech service whose state sits in one Script shared by the Service, the recognisers it
 * makes and the test. A live request is recorded there and leaves its Live task in script->live,
 * where the test finds it to send events and to look at the audio received.
 */
#pragma once

#include "platform/SpeechRecognizer.h"

#include <QMutex>
#include <QStringList>

#include <memory>

// A recogniser for live audio whose results the test sends by hand, through the handler the
// session installed, as the platform would from its own queue.
class FakeLiveSpeechRecognizer : public SpeechRecognizer
{
public:
    // The mutex covers buffers, ends and cancels, as audio may arrive on another thread than the
    // test's; hold it to read them while audio still flows. send() runs the handler on the calling
    // thread without the lock, so a handler may call endAudio() or cancel() without deadlock.
    class Live : public LiveTask
    {
    public:
        explicit Live(Handler handler)
            : handler(std::move(handler))
        {
        }
        void append(const AudioBufferPtr &buffer) override
        {
            QMutexLocker lock(&mutex);
            buffers.append(buffer);
        }
        void endAudio() override
        {
            QMutexLocker lock(&mutex);
            ++ends;
        }
        void cancel() override
        {
            QMutexLocker lock(&mutex);
            ++cancels;
        }
        void send(const Event &event) { handler(event); }
        void result(const QString &text, bool isFinal = false) { send({false, {}, text, isFinal}); }
        void error(const QString &text) { send({true, text, {}, false}); }

        Handler handler;
        QMutex mutex;
        QList<AudioBufferPtr> buffers;
        int ends = 0;
        int cancels = 0;
    };

    struct Script {
        QStringList available; // locale names that have a recogniser
        bool onDevice = true;
        QStringList asked; // locale names asked for, in order
        QList<LiveRequest> requests;
        // A new request replaces this pointer; the earlier task lives on as long as its session
        // holds it.
        std::shared_ptr<Live> live; // the latest live task
    };

    class Service : public SpeechRecognizer::Service
    {
    public:
        std::shared_ptr<Script> script = std::make_shared<Script>();
        AuthorizationStatus authorizationStatus() const override { return AuthorizationStatus::Authorized; }
        QCoro::Task<AuthorizationStatus> requestAuthorization() override { co_return AuthorizationStatus::Authorized; }
        std::unique_ptr<SpeechRecognizer> makeRecognizer(const QLocale &locale) override
        {
            // Noted before the check, so refused locales are listed too. `available` starts empty,
            // which refuses every locale until the test adds names such as "en_US".
            script->asked << locale.name();
            if (!script->available.contains(locale.name()))
                return nullptr;
            return std::make_unique<FakeLiveSpeechRecognizer>(script);
        }
    };

    explicit FakeLiveSpeechRecognizer(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }
    QString localeIdentifier() const override { return QStringLiteral("en_US"); }
    bool supportsOnDeviceRecognition() const override { return m_script->onDevice; }
    // Live audio is the one kind scripted here; other requests get no task.
    std::shared_ptr<Task> recognitionTask(Request, Handler) override { return nullptr; }
    std::shared_ptr<LiveTask> liveRecognitionTask(LiveRequest request, Handler handler) override
    {
        m_script->requests << request;
        m_script->live = std::make_shared<Live>(std::move(handler));
        return m_script->live;
    }

private:
    std::shared_ptr<Script> m_script;
};
