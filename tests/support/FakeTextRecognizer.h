#pragma once

#include "platform/TextRecognizer.h"

// Finds the boxes it is given and reads each as its scripted text.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    QList<QRectF> boxes;
    QStringList texts; // by box, in the order of `boxes`
    int boxesRead = 0;

    QList<QRectF> findLines(const QImage &) override { return boxes; }
    QStringList readLines(const QImage &, const QList<QRectF> &wanted) override
    {
        QStringList out;
        for (const QRectF &box : wanted) {
            ++boxesRead;
            out << texts.value(boxes.indexOf(box));
        }
        return out;
    }
};
