#pragma once

#include "platform/SpeechRecognizer.h"

#include <QThreadPool>

class PocketSphinxDecoder;

// The OS recogniser's role on this desktop: one PocketSphinx decoder of its own per service
// (English only, always on the device), shared by the recognisers the service makes and run
// on one serial queue, since a decoder is not re-entrant. Authorised when the model files are
// present.
class PocketSphinxRecognizer : public SpeechRecognizer
{
public:
    class Service : public SpeechRecognizer::Service
    {
    public:
        Service();
        AuthorizationStatus authorizationStatus() const override;
        QCoro::Task<AuthorizationStatus> requestAuthorization() override;
        std::unique_ptr<SpeechRecognizer> makeRecognizer(const QLocale &locale) override;

    private:
        std::shared_ptr<PocketSphinxDecoder> m_decoder;
        std::shared_ptr<QThreadPool> m_queue;
    };

    PocketSphinxRecognizer(std::shared_ptr<PocketSphinxDecoder> decoder, std::shared_ptr<QThreadPool> queue);

    QString localeIdentifier() const override { return QStringLiteral("en_US"); }
    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<Task> recognitionTask(Request request, Handler handler) override;
    // Live audio is converted to 16 kHz as it comes; partial results are decodes of everything
    // heard so far, at most one pending at a time, and the final result decodes the whole
    // utterance once the audio has ended.
    std::shared_ptr<LiveTask> liveRecognitionTask(LiveRequest request, Handler handler) override;

private:
    std::shared_ptr<PocketSphinxDecoder> m_decoder;
    std::shared_ptr<QThreadPool> m_queue;
};
