#pragma once

#include "platform/TextRecognizer.h"

#include <chrono>

// Tesseract's LSTM engine for English without dictionaries. Engines take a few tenths of a
// second to load, so the process keeps one per worker while screens are being read and lends
// them to the jobs; about 13 MB each, they are freed once none has been used for a while.
// Lines are read by the workers side by side. OpenMP is kept to one thread per engine,
// since its workers only fight each other on a small machine.
class TesseractTextRecognizer final : public TextRecognizer
{
public:
    // All but two of the processor's threads (those stay with the interface and the audio), at
    // least two and at most six: a screen turn is a short burst the user is waiting on.
    static int workerCount();
    // How long the engines stay loaded after the last job gave its engine back.
    static constexpr std::chrono::milliseconds defaultIdleRelease{std::chrono::minutes(2)};
    static void setIdleRelease(std::chrono::milliseconds delay);
    // The engines loaded now, lent or not. Any thread.
    static int loadedEngines();

    // Loads the engines in the background, so the first screenshot does not wait for them.
    void warmUp();

    QList<QRectF> findLines(const QImage &image) override;
    QStringList readLines(const QImage &image, const QList<QRectF> &boxes) override;
};
