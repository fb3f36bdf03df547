#pragma once

#include "platform/SpeechEngine.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <memory>

// A scripted engine. Its script is shared with the test, which keeps a handle after the client
// has taken the engine.
class FakeSpeechEngine : public SpeechEngine
{
public:
    struct Script {
        QMutex mutex;
        QString loadError;             // non-empty: load() fails with it
        QList<Result> results;         // what transcribe() returns
        QString transcribeError;       // non-empty: transcribe() fails with it
        QSemaphore loadGate{1000};     // a test takes all permits to hold load() back
        std::atomic<int> loads = 0;
        std::atomic<int> running = 0;  // transcriptions under way right now
        std::atomic<int> maxRunning = 0;
        int holdMs = 0;                // how long each transcription takes
        QStringList seenPaths;         // files handed to transcribe(), which existed then
        QList<DecodingOptions> seenOptions;
    };

    explicit FakeSpeechEngine(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }

    QString name() const override { return QStringLiteral("FakeEngine"); }

    void load(const LoadOptions &) override
    {
        m_script->loadGate.acquire();
        m_script->loadGate.release();
        ++m_script->loads;
        QMutexLocker lock(&m_script->mutex);
        if (!m_script->loadError.isEmpty())
            throw Error(m_script->loadError.toStdString());
    }

    QList<Result> transcribe(const QString &path, const DecodingOptions &options) override
    {
        const int now = ++m_script->running;
        int seen = m_script->maxRunning;
        while (now > seen && !m_script->maxRunning.compare_exchange_weak(seen, now)) {
        }
        if (m_script->holdMs > 0)
            QThread::msleep(m_script->holdMs);
        --m_script->running;
        QMutexLocker lock(&m_script->mutex);
        if (QFile::exists(path))
            m_script->seenPaths << path;
        m_script->seenOptions << options;
        if (!m_script->transcribeError.isEmpty())
            throw Error(m_script->transcribeError.toStdString());
        return m_script->results;
    }

private:
    std::shared_ptr<Script> m_script;
};
