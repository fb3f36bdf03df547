#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

class TextRecognizer;

// Turns a screenshot into a compact block of text for a prompt: each recognised line with the
// centre of its box in screenshot pixels (top-left origin, the space of the pointing tags).
namespace OCRBridge {

inline const QString header = QStringLiteral(
    "[Screen contents — text extracted via local OCR. Each line shows the text and its approximate pixel "
    "coordinate (top-left origin, matching [POINT:x,y] tag space):]");
constexpr int kMaxLines = 60;

// The block for the JPEG, or the empty text when nothing was recognised or the image cannot be
// read. Never throws; recognition runs off the calling thread.
QCoro::Task<QString> extractTextContext(QByteArray jpeg, QSizeF imagePixelSize,
                                        std::shared_ptr<TextRecognizer> recognizer);
QCoro::Task<QString> extractTextContext(QByteArray jpeg, QSizeF imagePixelSize);

// Reading order: rows top-down, where boxes whose bottom edges lie within 0.02 form one row,
// read left to right. Stable.
void sortInReadingOrder(QList<QRectF> &boxes);
// The block from boxes already in reading order and their readings; blank readings are skipped.
QString format(const QList<QRectF> &boxes, const QStringList &texts, QSizeF imagePixelSize);

} // namespace OCRBridge
