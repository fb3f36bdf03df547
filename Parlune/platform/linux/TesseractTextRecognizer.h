#pragma once

#include "platform/TextRecognizer.h"

#include <QString>

#include <chrono>

// Tesseract's LSTM engine for English without dictionaries, run in a helper process of its own
// (`parlune-ocr`, beside the program). Engines take a few tenths of a second to load, so the
// helper keeps one per worker while screens are being read and reads the lines side by side;
// about 13 MB each, they go with the helper once none has been used for a while, and none of
// their allocations ever touch the app's heap. A helper that is missing, ends, or does not answer
// in time leaves the request without text (no lines, empty readings) and `lastError()` says why;
// the next request starts a new one. Requests from several threads take their turns.
class TesseractTextRecognizer final : public TextRecognizer
{
public:
    // All but two of the processor's threads (those stay with the interface and the audio), at
    // least two and at most six: a screen turn is a short burst the user is waiting on.
    static int workerCount();
    // How long the engines stay loaded after the last request.
    static constexpr std::chrono::milliseconds defaultIdleRelease{std::chrono::minutes(2)};
    static void setIdleRelease(std::chrono::milliseconds delay);
    // How long a request waits for the helper's answer before it takes the helper for hung.
    static constexpr std::chrono::milliseconds defaultAnswerTimeout{std::chrono::seconds(30)};
    static void setAnswerTimeout(std::chrono::milliseconds timeout);
    // The engines loaded now. Any thread.
    static int loadedEngines();
    // The helper program: PARLUNE_OCR_HELPER, else `parlune-ocr` beside the running program, else
    // beside this library (the build folder, for a test program).
    static QString helperPath();
    // Why the last request got no text; empty when it was answered. Any thread.
    static QString lastError();

    // Starts the helper in the background, so the first screenshot does not wait for the engines.
    void warmUp();

    QList<QRectF> findLines(const QImage &image) override;
    QStringList readLines(const QImage &image, const QList<QRectF> &boxes) override;
};
