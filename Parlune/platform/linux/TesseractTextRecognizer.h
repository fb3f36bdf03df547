#pragma once

#include "platform/TextRecognizer.h"

// Tesseract's LSTM engine for English without dictionaries. Engines take a few tenths of a
// second to load, so each of the recogniser's two worker threads keeps its own for the life of
// the process; OpenMP is kept to one thread per engine, since its workers only fight each other
// on a small machine.
class TesseractTextRecognizer final : public TextRecognizer
{
public:
    static constexpr int kWorkers = 2;

    // Loads the engines in the background, so the first screenshot does not wait for them.
    void warmUp();

    QList<QRectF> findLines(const QImage &image) override;
    QStringList readLines(const QImage &image, const QList<QRectF> &boxes) override;
};
