/*
 * The JPEG is decoded on the calling thread, then finding, sorting, cutting and reading the lines
 * run as one job on Qt's global thread pool, and the boxes and texts it returns are formatted
 * after the await. Boxes are fractions of the image with y growing upwards, which the sort relies
 * on and format() turns into top-left pixels. An unreadable image or an absent recogniser logs a
 * warning and gives an empty text.
 */
#include "screen/OCRBridge.h"

#include "platform/Log.h"
#include "platform/TextRecognizer.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcOCRBridge, "OCRBridge")

namespace OCRBridge {
namespace {
QString trimSpacesAndTabs(const QString &text)
{
    // Only spaces and tabs go; a line break at either end stays. A text of nothing but blanks
    // moves start up to end and comes out empty, which format() then skips.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

struct Recognised {
    QList<QRectF> boxes;
    QStringList texts;
};

Recognised recognise(std::shared_ptr<TextRecognizer> recognizer, QImage image)
{
    QList<QRectF> boxes = recognizer->findLines(image);
    // Sorting has to come before the cut, or the kMaxLines kept would be whichever the recogniser
    // found first.
    sortInReadingOrder(boxes);
    // Only the first lines in reading order are read at all; blank ones are not replaced.
    boxes = boxes.mid(0, kMaxLines);
    if (boxes.isEmpty())
        return {};
    QStringList texts = recognizer->readLines(image, boxes);
    return {boxes, texts};
}
} // namespace

void sortInReadingOrder(QList<QRectF> &boxes)
{
    std::stable_sort(boxes.begin(), boxes.end(), [](const QRectF &a, const QRectF &b) {
        if (std::abs(a.y() - b.y()) > 0.02)
            return a.y() > b.y();
        return a.x() < b.x();
    });
}

QString format(const QList<QRectF> &boxes, const QStringList &texts, QSizeF imagePixelSize)
{
    const double W = imagePixelSize.width();
    const double H = imagePixelSize.height();
    QStringList lines;
    // Box and text are paired by index, so the loop stops at the shorter list should the
    // recogniser return fewer readings than boxes.
    for (qsizetype i = 0; i < boxes.size() && i < texts.size(); ++i) {
        const QString text = trimSpacesAndTabs(texts.at(i));
        if (text.isEmpty())
            continue;
        const QPointF centre = boxes.at(i).center();
        const qint64 x = qint64(std::trunc(W * centre.x()));
        // The flip from y upwards to y downwards: in a 1000×500 image a centre at (0.25, 0.75)
        // gives x = 250 and y = 500 - 375 = 125.
        const qint64 y = qint64(std::trunc(H - H * centre.y()));
        // Concatenated, not arg(): recognised text may itself hold "%2".
        lines << QStringLiteral("  • \"") + text + QStringLiteral("\" @ (") + QString::number(x) + QLatin1Char(',')
                + QString::number(y) + QLatin1Char(')');
    }
    // Without this a screen of blank readings would yield the header alone instead of an empty
    // text.
    if (lines.isEmpty())
        return {};
    return header + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

QCoro::Task<QString> extractTextContext(QByteArray jpeg, QSizeF imagePixelSize)
{
    std::shared_ptr<TextRecognizer> recognizer = TextRecognizer::shared();
    co_return co_await extractTextContext(std::move(jpeg), imagePixelSize, std::move(recognizer));
}

QCoro::Task<QString> extractTextContext(QByteArray jpeg, QSizeF imagePixelSize,
                                        std::shared_ptr<TextRecognizer> recognizer)
{
    const QImage image = QImage::fromData(jpeg);
    if (image.isNull()) {
        Log::warning(lcOCRBridge(), QStringLiteral("OCR bridge: couldn't decode JPEG"));
        co_return QString();
    }
    if (!recognizer) {
        Log::warning(lcOCRBridge(), QStringLiteral("OCR failed: no text recogniser installed"));
        co_return QString();
    }
    // The job gets its own shared_ptr, so the recogniser lives until the job ends.
    QFuture<Recognised> recognising = QtConcurrent::run(recognise, recognizer, image);
    const Recognised result = co_await recognising;
    co_return format(result.boxes, result.texts, imagePixelSize);
}

} // namespace OCRBridge
