#include "screen/OCRBridge.h"

#include "platform/linux/TesseractTextRecognizer.h"

#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/FakeTextRecognizer.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {
QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QByteArray blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return jpeg(image);
}

QString run(const std::shared_ptr<TextRecognizer> &recognizer, QByteArray bytes, QSizeF size)
{
    return EventLoop::await(OCRBridge::extractTextContext(bytes, size, recognizer), 60000);
}

// A box of the given normalised origin (bottom-left) and a small size.
QRectF at(double x, double y)
{
    return QRectF(x, y, 0.1, 0.02);
}

TEST(OCRBridge, RowsWithinTwoHundredthsReadLeftToRight)
{
    struct Case {
        const char *name;
        QList<QRectF> boxes;
        QList<QRectF> sorted;
    };
    const Case cases[] = {
        {"bottom edges 0.015 apart: one row", {at(0.6, 0.500), at(0.2, 0.515)}, {at(0.2, 0.515), at(0.6, 0.500)}},
        {"bottom edges 0.025 apart: the higher first", {at(0.2, 0.500), at(0.6, 0.525)}, {at(0.6, 0.525), at(0.2, 0.500)}},
        {"rows top-down", {at(0.1, 0.1), at(0.1, 0.9), at(0.1, 0.5)}, {at(0.1, 0.9), at(0.1, 0.5), at(0.1, 0.1)}},
    };
    for (const Case &c : cases) {
        QList<QRectF> boxes = c.boxes;
        OCRBridge::sortInReadingOrder(boxes);
        EXPECT_EQ(boxes, c.sorted) << c.name;
    }
}

TEST(OCRBridge, BlockFormatAndPositions)
{
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    // Centred at (0.5, 0.25) in bottom-left space: (640, 600) from the top left of 1280×800.
    recognizer->boxes = {QRectF(0.45, 0.24, 0.1, 0.02), QRectF(0.1, 0.05, 0.2, 0.02), QRectF(0.1, 0.5, 0.1, 0.02)};
    recognizer->texts = {QStringLiteral(" \tSave 100%2 "), QStringLiteral("Cancel"), QStringLiteral("   ")};
    EXPECT_EQ(run(recognizer, blank({64, 40}), QSizeF(1280, 800)),
              OCRBridge::header + QStringLiteral("\n  • \"Save 100%2\" @ (640,600)\n  • \"Cancel\" @ (256,752)"));
}

TEST(OCRBridge, OnlyTheFirstSixtyLinesInReadingOrder)
{
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    for (int i = 0; i < 100; ++i) {
        // Lines closer than 0.02 count as one row, read by x: each higher line also starts further left.
        recognizer->boxes << QRectF(0.2 - i * 0.001, 0.01 + i * 0.0095, 0.3, 0.005); // line 99 is on top
        recognizer->texts << (i == 95 ? QStringLiteral("  ") : QStringLiteral("line %1").arg(i));
    }
    const QStringList lines = run(recognizer, blank({64, 40}), QSizeF(1000, 1000)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1 + 59) << "the blank line is dropped, not replaced";
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("  • \"line 99\"")));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("  • \"line 40\"")));
    EXPECT_EQ(recognizer->boxesRead, 60);
}

TEST(OCRBridge, NothingRecognisedOrNoImage)
{
    auto recognizer = std::make_shared<FakeTextRecognizer>();
    EXPECT_EQ(run(recognizer, blank({64, 40}), QSizeF(64, 40)), QString());

    recognizer->boxes = {at(0.1, 0.1)};
    recognizer->texts = {QStringLiteral("Hidden")};
    LogCapture log;
    EXPECT_EQ(run(recognizer, "this is not an image", QSizeF(64, 40)), QString());
    EXPECT_EQ(log.startingWith(QStringLiteral("OCR bridge: couldn't decode JPEG")).size(), 1);
}

TEST(OCRBridgeTesseract, RenderedLinesAtTheirPlaces)
{
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    struct Line {
        QString text;
        QPoint topLeft;
        QPoint centre;
    };
    QList<Line> lines{
        {QStringLiteral("Quarterly budget review"), {80, 60}, {}},
        {QStringLiteral("Send the invoice tomorrow"), {640, 62}, {}},
        {QStringLiteral("Meeting notes from Tuesday"), {200, 400}, {}},
        {QStringLiteral("Open settings"), {900, 700}, {}},
    };
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font);
        for (Line &line : lines) {
            const QRect bounds = metrics.tightBoundingRect(line.text);
            painter.drawText(line.topLeft - bounds.topLeft(), line.text);
            line.centre = QRect(line.topLeft, bounds.size()).center();
        }
    }

    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    const QString block = run(recognizer, jpeg(image), QSizeF(1280, 800));
    ASSERT_TRUE(block.startsWith(OCRBridge::header + QLatin1Char('\n'))) << block.toStdString();

    static const QRegularExpression form(QStringLiteral("^  • \"(.*)\" @ \\((\\d+),(\\d+)\\)$"));
    QHash<QString, QPoint> found;
    QStringList order;
    for (const QString &text : block.split(QLatin1Char('\n')).mid(1)) {
        const auto match = form.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        found.insert(match.captured(1), QPoint(match.captured(2).toInt(), match.captured(3).toInt()));
        order << match.captured(1);
    }
    for (const Line &line : lines) {
        ASSERT_TRUE(found.contains(line.text)) << line.text.toStdString() << "\n" << block.toStdString();
        const QPoint at = found.value(line.text);
        EXPECT_LE(std::abs(at.x() - line.centre.x()), 15) << line.text.toStdString();
        EXPECT_LE(std::abs(at.y() - line.centre.y()), 15) << line.text.toStdString();
    }
    // The two lines two pixels apart form one row, read left to right.
    EXPECT_EQ(order.mid(0, 2), (QStringList{lines[0].text, lines[1].text}));
}

// An engine is about 13 MB: they stay while screens are read, go once unused, and load again.
TEST(OCRBridgeTesseract, EnginesAreFreedOnceUnusedAndLoadAgain)
{
    QImage image(640, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(40, 80), QStringLiteral("Quarterly budget review"));
    }
    const auto restore = qScopeGuard([] { TesseractTextRecognizer::setIdleRelease(TesseractTextRecognizer::defaultIdleRelease); });
    auto recognizer = std::make_shared<TesseractTextRecognizer>();

    TesseractTextRecognizer::setIdleRelease(std::chrono::minutes(1));
    EXPECT_TRUE(run(recognizer, jpeg(image), QSizeF(640, 200)).contains(QLatin1String("Quarterly budget review")));
    EXPECT_GE(TesseractTextRecognizer::loadedEngines(), 1) << "kept between screens";

    TesseractTextRecognizer::setIdleRelease(std::chrono::milliseconds(200));
    EXPECT_TRUE(run(recognizer, jpeg(image), QSizeF(640, 200)).contains(QLatin1String("Quarterly budget review")));
    EXPECT_TRUE(EventLoop::runUntil([] { return TesseractTextRecognizer::loadedEngines() == 0; }, 10000));
    EXPECT_TRUE(run(recognizer, jpeg(image), QSizeF(640, 200)).contains(QLatin1String("Quarterly budget review")));
}

TEST(OCRBridgeTesseract, NoTextNoBlock)
{
    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    EXPECT_EQ(run(recognizer, blank({640, 400}), QSizeF(640, 400)), QString());
}
} // namespace
