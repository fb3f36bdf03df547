#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

// On-device transcription of WAV recordings.
class LocalWhisperClient : public QObject
{
    Q_OBJECT

public:
    explicit LocalWhisperClient(QObject *parent = nullptr);

    // Loads the model in the background; safe to call more than once.
    QCoro::Task<void> ensureLoaded();
};
