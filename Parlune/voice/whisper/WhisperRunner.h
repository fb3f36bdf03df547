#pragma once

#include "voice/whisper/WhisperDecodingOptions.h"
#include "voice/whisper/WhisperEngine.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

// Main-thread glue around WhisperEngine: the download (on the event loop) and the load and the
// transcriptions (on worker threads), each awaited so that the main thread stays free.
namespace WhisperRunner {
// The model the user asked for: PARLUNE_WHISPER_MODEL, else WhisperEngine::defaultRepository.
QString selectedModel();

// Resolves `selection` (a repository id, downloaded when missing, or a local folder), loads the
// engine and prewarms it. Callers asking for the same checkpoint while an engine for it is alive
// (or loading) get that same engine. Throws ModelHubDownloader::Error or WhisperEngine::Error;
// what() is the readable reason. Call on the main thread.
QCoro::Task<std::shared_ptr<const WhisperEngine>> load(QString selection);

// Transcribes a WAV file on a worker thread. Throws WhisperEngine::Error.
QCoro::Task<WhisperEngine::Transcription> transcribeFile(std::shared_ptr<const WhisperEngine> engine, QString wavPath,
                                                         WhisperDecodingOptions options);
} // namespace WhisperRunner
