#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QStringList>

#include <memory>

// On-device recognition of printed text, in two steps so that a caller can choose which lines
// are worth reading before paying for them. Boxes are normalised to the image (0…1) with the
// origin at the bottom left, y upwards. Both calls block; run them off the GUI thread.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;

    // The boxes of the text lines in the image; empty when there are none or on failure.
    virtual QList<QRectF> findLines(const QImage &image) = 0;
    // The best reading of each box, in the boxes' order; an empty text where nothing was read.
    virtual QStringList readLines(const QImage &image, const QList<QRectF> &boxes) = 0;

    // The recogniser of the process (none until the application installs one).
    static void setShared(std::shared_ptr<TextRecognizer> recognizer);
    static std::shared_ptr<TextRecognizer> shared();
};
