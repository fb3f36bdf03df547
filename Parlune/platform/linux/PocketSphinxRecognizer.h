#pragma once

#include "platform/SpeechRecognizer.h"

#include <QThreadPool>

class PocketSphinxDecoder;

// The OS recogniser's role on this desktop: a PocketSphinx decoder of its own (English only,
// always on the device), run on a serial queue. Authorised when the model files are present.
class PocketSphinxRecognizer : public SpeechRecognizer
{
public:
    class Service : public SpeechRecognizer::Service
    {
    public:
        AuthorizationStatus authorizationStatus() const override;
        QCoro::Task<AuthorizationStatus> requestAuthorization() override;
        std::unique_ptr<SpeechRecognizer> makeRecognizer(const QLocale &locale) override;
    };

    PocketSphinxRecognizer();
    ~PocketSphinxRecognizer() override;

    QString localeIdentifier() const override { return QStringLiteral("en_US"); }
    bool supportsOnDeviceRecognition() const override { return true; }
    std::shared_ptr<Task> recognitionTask(Request request, Handler handler) override;

private:
    std::shared_ptr<PocketSphinxDecoder> m_decoder;
    QThreadPool m_queue;
};
