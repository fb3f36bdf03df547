#include "voice/recognition/ContinuousSpeechRecognizer.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutexLocker>
#include <QPointer>

#include <utility>

PARLUNE_LOGGING_CATEGORY(lcContinuousSpeech, "ContinuousSpeech")

ContinuousSpeechRecognizer::ContinuousSpeechRecognizer(QObject *parent)
    : ContinuousSpeechRecognizer(SpeechRecognizer::sharedService(), parent)
{
}

ContinuousSpeechRecognizer::ContinuousSpeechRecognizer(std::shared_ptr<SpeechRecognizer::Service> service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
    , m_self(std::make_shared<ContinuousSpeechRecognizer *>(this))
{
}

ContinuousSpeechRecognizer::~ContinuousSpeechRecognizer()
{
    m_self.reset();
    // Ends the cycle's audio and cancels its task, so the recogniser lets go of its thread.
    stop();
}

QCoro::Task<bool> ContinuousSpeechRecognizer::start()
{
    if (m_isRunning)
        co_return true;
    std::shared_ptr<SpeechRecognizer::Service> service = m_service;
    if (!service) {
        setLastError(QStringLiteral("Speech recognizer unavailable for current locale"));
        co_return false;
    }
    QPointer<ContinuousSpeechRecognizer> self(this);
    const quint64 stopsBefore = m_stops;
    const SpeechRecognizer::AuthorizationStatus status = co_await service->requestAuthorization();
    if (!self)
        co_return false;
    // Another start() finished during the wait: that run stands.
    if (m_isRunning)
        co_return true;
    // stop() during the wait: the caller no longer wants a run.
    if (m_stops != stopsBefore)
        co_return false;
    if (status != SpeechRecognizer::AuthorizationStatus::Authorized) {
        setLastError(QStringLiteral("Speech recognition not authorised (status %1)").arg(int(status)));
        qCCritical(lcContinuousSpeech).noquote() << QStringLiteral("not authorised: status=%1").arg(int(status));
        co_return false;
    }

    std::unique_ptr<SpeechRecognizer> recognizer = service->makeRecognizer(QLocale());
    if (!recognizer)
        recognizer = service->makeRecognizer(QLocale(QLocale::English, QLocale::UnitedStates));
    if (!recognizer) {
        setLastError(QStringLiteral("Speech recognizer unavailable for current locale"));
        co_return false;
    }

    m_recognizer = std::move(recognizer);
    m_accumulatedFinal.clear();
    setLivePartialText(QString());
    setLastError(QString());
    setRunning(true);
    startNewRecognitionCycle();
    Log::line(lcContinuousSpeech(), QStringLiteral("started (locale=%1 onDevice=%2)")
                                        .arg(QLocale().name(), m_recognizer->supportsOnDeviceRecognition()
                                                                   ? QStringLiteral("true")
                                                                   : QStringLiteral("false")));
    co_return true;
}

void ContinuousSpeechRecognizer::stop()
{
    ++m_stops;
    if (!m_isRunning)
        return;
    // Whatever the stopped cycle still delivers is stale from here on.
    ++m_generation;
    std::shared_ptr<SpeechRecognizer::LiveTask> request;
    {
        QMutexLocker guard(&m_requestLock);
        request = std::exchange(m_audioThreadRequest, nullptr);
    }
    if (request)
        request->endAudio();
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    m_recognizer.reset();
    m_accumulatedFinal.clear();
    setLivePartialText(QString());
    setRunning(false);
    Log::line(lcContinuousSpeech(), QStringLiteral("stopped"));
}

std::shared_ptr<SpeechRecognizer::LiveTask> ContinuousSpeechRecognizer::audioThreadRequest() const
{
    QMutexLocker guard(&m_requestLock);
    return m_audioThreadRequest;
}

void ContinuousSpeechRecognizer::appendAudio(const AudioBufferPtr &buffer) const
{
    // Under the lock, so that no buffer goes to a cycle after it has handed on what it did not hear.
    QMutexLocker guard(&m_requestLock);
    if (m_audioThreadRequest)
        m_audioThreadRequest->append(buffer);
}

QString ContinuousSpeechRecognizer::compose(const QString &prior, const QString &current)
{
    const QString p = prior.trimmed();
    const QString c = current.trimmed();
    if (p.isEmpty())
        return c;
    if (c.isEmpty())
        return p;
    return p + QLatin1Char(' ') + c;
}

void ContinuousSpeechRecognizer::startNewRecognitionCycle()
{
    if (!m_isRunning || !m_recognizer)
        return;
    const quint64 generation = ++m_generation;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    SpeechRecognizer::LiveRequest options;
    options.shouldReportPartialResults = true;
    options.requiresOnDeviceRecognition = m_recognizer->supportsOnDeviceRecognition();
    options.endsAtPause = true;

    // Called on any thread; only hands the event to the main thread, where the object is looked
    // up again, since it may be gone by then.
    std::weak_ptr<ContinuousSpeechRecognizer *> weak = m_self;
    std::shared_ptr<SpeechRecognizer::LiveTask> task =
        m_recognizer->liveRecognitionTask(options, [weak, generation](const SpeechRecognizer::Event &event) {
            QCoreApplication *app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [weak, generation, event] {
                    if (std::shared_ptr<ContinuousSpeechRecognizer *> self = weak.lock())
                        (*self)->handle(generation, event);
                },
                Qt::QueuedConnection);
        });
    std::shared_ptr<SpeechRecognizer::LiveTask> previous;
    {
        QMutexLocker guard(&m_requestLock);
        previous = std::exchange(m_audioThreadRequest, task);
        // The speaker went on after the pause that ended the last cycle, while this one was not
        // yet listening: those words open this cycle instead of being lost.
        if (previous && task) {
            if (const AudioBufferPtr unheard = previous->takeUnheard())
                task->append(unheard);
        }
    }
    if (previous)
        previous->endAudio();
    m_task = task;
    if (!task) {
        setLastError(QStringLiteral("Live recognition: the recogniser takes no live audio"));
        qCCritical(lcContinuousSpeech).noquote() << QStringLiteral("recognition error: no live audio");
    }
}

void ContinuousSpeechRecognizer::handle(quint64 generation, const SpeechRecognizer::Event &event)
{
    // A cycle that was replaced, cancelled or stopped writes nothing any more.
    if (generation != m_generation || !m_isRunning)
        return;

    if (!event.isError) {
        const QString composed = compose(m_accumulatedFinal, event.text);
        setLivePartialText(composed);
        if (event.isFinal) {
            m_accumulatedFinal = composed;
            Log::line(lcContinuousSpeech(), QStringLiteral("cycle final +%1 chars (accum=%2)")
                                                .arg(event.text.size())
                                                .arg(m_accumulatedFinal.size()));
            startNewRecognitionCycle();
        }
        return;
    }

    switch (event.errorKind) {
    case SpeechRecognizer::ErrorKind::Idle:
        Log::line(lcContinuousSpeech(), QStringLiteral("recognizer idle — restarting cycle"));
        startNewRecognitionCycle();
        return;
    case SpeechRecognizer::ErrorKind::Cancelled:
        return;
    case SpeechRecognizer::ErrorKind::Failed:
        break;
    }
    setLastError(QStringLiteral("Live recognition: ") + event.errorText);
    if (event.errorCode != 0)
        qCCritical(lcContinuousSpeech).noquote()
            << QStringLiteral("error code=%1 %2").arg(event.errorCode).arg(event.errorText);
    else
        qCCritical(lcContinuousSpeech).noquote() << QStringLiteral("recognition error: %1").arg(event.errorText);

    // No new cycle: the run stays on, silent, until it is stopped. The dead cycle's request is
    // let go so that the microphone's buffers are dropped instead of piling up unread.
    ++m_generation;
    std::shared_ptr<SpeechRecognizer::LiveTask> request;
    {
        QMutexLocker guard(&m_requestLock);
        request = std::exchange(m_audioThreadRequest, nullptr);
    }
    if (request)
        request->endAudio();
    m_task.reset();
}

void ContinuousSpeechRecognizer::setLivePartialText(const QString &text)
{
    if (text == m_livePartialText)
        return;
    m_livePartialText = text;
    emit livePartialTextChanged();
}

void ContinuousSpeechRecognizer::setLastError(const QString &text)
{
    if (text == m_lastError && text.isNull() == m_lastError.isNull())
        return;
    m_lastError = text;
    emit lastErrorChanged();
}

void ContinuousSpeechRecognizer::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}
