#pragma once

#include "platform/SpeechRecognizer.h"

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>

class PocketSphinxDecoder;

// The OS recogniser's role on this desktop: one PocketSphinx decoder of its own per service
// (English only, always on the device), shared by the recognisers the service makes and run
// on one serial queue, since a decoder is not re-entrant. Live cycles that end at a pause follow
// the audio for as long as they listen, so they have a second decoder and thread of their own
// and never hold up the others. Authorised when the model files are present.
//
// The file decoder's model (about 90 MB, in its helper process) goes once no request has come for
// a while: a dictation loads it while the user speaks, and an app hidden again does not keep it.
class PocketSphinxRecognizer : public SpeechRecognizer
{
public:
    static constexpr std::chrono::milliseconds defaultIdleRelease{std::chrono::seconds(5)};

    // The file decoder and its thread. Jobs hold the decoder and the count, never the worker, so
    // the thread is never joined from itself.
    struct FileWorker {
        FileWorker();
        ~FileWorker();
        // Queues `job`; once it is done, the model goes after the idle delay unless another job
        // was queued in the meantime.
        static void start(const std::shared_ptr<FileWorker> &worker, std::function<void()> job);
        std::shared_ptr<PocketSphinxDecoder> decoder;
        std::shared_ptr<std::atomic<quint64>> jobs; // queued so far
        std::atomic<qint64> idleReleaseMs{defaultIdleRelease.count()};
        QThreadPool queue;
    };

    // The live decoder and its thread. A live job runs until its audio ends or it is cancelled;
    // when the last owner goes, running jobs are told to stop so the thread can be joined.
    struct LiveWorker {
        LiveWorker();
        ~LiveWorker();
        std::shared_ptr<PocketSphinxDecoder> decoder;
        std::shared_ptr<std::atomic<bool>> closing;
        QThreadPool queue;
    };

    class Service : public SpeechRecognizer::Service
    {
    public:
        Service();
        AuthorizationStatus authorizationStatus() const override;
        QCoro::Task<AuthorizationStatus> requestAuthorization() override;
        std::unique_ptr<SpeechRecognizer> makeRecognizer(const QLocale &locale) override;
        // The file decoder loads on its queue, ahead of the request that follows.
        void prepareModels() override;
        // Both decoders are freed on their own threads, after the jobs already queued there.
        void releaseModels() override;
        // Whether either decoder holds its model now.
        bool holdsModels() const;
        // How long the file decoder keeps its model after its last request.
        void setIdleRelease(std::chrono::milliseconds delay);

    private:
        std::shared_ptr<FileWorker> m_file;
        std::shared_ptr<LiveWorker> m_live;
    };

    // How long a live cycle may last before it gives its final regardless of pauses.
    static constexpr int maxLiveUtteranceSeconds = 30;

    PocketSphinxRecognizer(std::shared_ptr<FileWorker> file, std::shared_ptr<LiveWorker> live);

    QString localeIdentifier() const override { return QStringLiteral("en_US"); }
    bool supportsOnDeviceRecognition() const override { return true; }
    bool supportsServerRecognition() const override { return false; }
    std::shared_ptr<Task> recognitionTask(Request request, Handler handler) override;
    // Live audio is converted to 16 kHz as it comes; partial results are decodes of everything
    // heard so far, at most one pending at a time, and the final result decodes the whole
    // utterance once the audio has ended. With `endsAtPause` the live decoder follows the audio
    // instead and the final comes at the speaker's first pause.
    std::shared_ptr<LiveTask> liveRecognitionTask(LiveRequest request, Handler handler) override;

private:
    std::shared_ptr<FileWorker> m_file;
    std::shared_ptr<LiveWorker> m_live;
};
