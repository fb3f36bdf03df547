// The text recogniser's engines live in a helper process (`parlune-ocr`): a rendered page read
// through it, the helper gone with the engines once unused, and helpers that are missing, crash,
// hang or cannot load their language data, each leaving the request without text (never a hang)
// and the next request served by a new helper.
#include "platform/linux/TesseractTextRecognizer.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/HelperChildren.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <csignal>

namespace {
const QStringList kLines = {QStringLiteral("Quarterly budget review"), QStringLiteral("Send the invoice tomorrow"),
                            QStringLiteral("Meeting notes from Tuesday")};

QList<pid_t> helpers()
{
    return HelperChildren::running(QStringLiteral("parlune-ocr"));
}

// Dark text on white, a line every 80 pixels, on a picture whose rows are padded (its width is
// no multiple of four), as a screenshot's crop can be.
QImage page()
{
    QImage image(901, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < kLines.size(); ++i)
        painter.drawText(QPoint(60, 70 + 80 * i), kLines.at(i));
    return image;
}

// What the recogniser reads on the page, line by line from the top.
QStringList readPage(TesseractTextRecognizer &recognizer)
{
    const QImage image = page();
    const QList<QRectF> boxes = recognizer.findLines(image);
    if (boxes.isEmpty())
        return {};
    QList<QRectF> fromTop = boxes;
    std::sort(fromTop.begin(), fromTop.end(), [](const QRectF &a, const QRectF &b) { return a.top() > b.top(); });
    return recognizer.readLines(image, fromTop);
}
} // namespace

class TesseractHelper : public testing::Test
{
protected:
    void TearDown() override
    {
        TesseractTextRecognizer::setIdleRelease(TesseractTextRecognizer::defaultIdleRelease);
        TesseractTextRecognizer::setAnswerTimeout(TesseractTextRecognizer::defaultAnswerTimeout);
    }
    QTemporaryDir dir;
};

TEST_F(TesseractHelper, TheEnginesLiveInAHelperThatGoesWithThem)
{
    TesseractTextRecognizer recognizer;
    EXPECT_EQ(readPage(recognizer), kLines) << TesseractTextRecognizer::lastError().toStdString();
    EXPECT_EQ(TesseractTextRecognizer::lastError(), QString());
    EXPECT_EQ(TesseractTextRecognizer::loadedEngines(), TesseractTextRecognizer::workerCount());
    EXPECT_EQ(helpers().size(), 1);
    EXPECT_FALSE(HelperChildren::mapsLibrary("libtesseract")) << "the app loaded Tesseract itself";
    EXPECT_FALSE(HelperChildren::mapsLibrary("liblept")) << "the app loaded Leptonica itself";

    // Unused, the helper goes with its engines: ended and reaped, no zombie left.
    TesseractTextRecognizer::setIdleRelease(std::chrono::milliseconds(200));
    EXPECT_EQ(recognizer.readLines(page(), {QRectF(0.05, 0.7, 0.5, 0.15)}).size(), 1);
    EXPECT_TRUE(EventLoop::runUntil([] { return TesseractTextRecognizer::loadedEngines() == 0; }, 30000));
    EXPECT_TRUE(helpers().isEmpty());
    EXPECT_FALSE(HelperChildren::anyNamed(QStringLiteral("parlune-ocr"))) << "a helper was left as a zombie";

    TesseractTextRecognizer::setIdleRelease(TesseractTextRecognizer::defaultIdleRelease);
    EXPECT_EQ(readPage(recognizer), kLines);
}

TEST_F(TesseractHelper, WarmingUpStartsTheHelperInTheBackground)
{
    TesseractTextRecognizer recognizer;
    recognizer.warmUp();
    EXPECT_TRUE(EventLoop::runUntil([] { return TesseractTextRecognizer::loadedEngines() > 0; }, 60000));
    const QList<pid_t> warmed = helpers();
    ASSERT_EQ(warmed.size(), 1);
    EXPECT_EQ(readPage(recognizer), kLines);
    EXPECT_EQ(helpers(), warmed) << "the warmed helper served the request";
}

TEST_F(TesseractHelper, AHelperKilledWhileIdleIsReplacedByTheNextRequest)
{
    TesseractTextRecognizer recognizer;
    EXPECT_EQ(readPage(recognizer), kLines);
    const QList<pid_t> before = helpers();
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(::kill(before.first(), SIGKILL), 0);

    EXPECT_EQ(readPage(recognizer), kLines) << TesseractTextRecognizer::lastError().toStdString();
    const QList<pid_t> after = helpers();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after.first(), before.first());
}

// Helpers that cannot serve: the request gets no text and the reason is kept, nothing is left
// running, and the same recogniser reads the page once the helper is sound again.
TEST_F(TesseractHelper, AHelperThatCannotServeLeavesTheRequestWithoutText)
{
    auto script = [&](const QString &name, const QByteArray &body) { return HelperChildren::script(dir.filePath(name), body); };
    // The 16-byte answer a sound helper gives once its engines are loaded (status 0, two engines).
    const QByteArray loaded = "printf '\\000\\000\\000\\000\\002\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000' >&3";
    const QString tessdata = dir.filePath(QStringLiteral("tessdata"));
    ASSERT_TRUE(QDir().mkpath(tessdata));
    {
        QFile data(tessdata + QStringLiteral("/eng.traineddata"));
        ASSERT_TRUE(data.open(QIODevice::WriteOnly));
        data.write("not language data\n");
    }
    const QString missing = dir.filePath(QStringLiteral("no-such-helper"));
    const struct {
        const char *what;
        QString helper;   // empty: the real one
        QString tessdata; // empty: the installed one
        QString error;
    } cases[] = {
        {"missing helper", missing, {}, QStringLiteral("Tesseract's helper %1 is missing").arg(missing)},
        {"helper that crashes at once", script(QStringLiteral("crashes"), "kill -SEGV $$"), {},
         QStringLiteral("Tesseract's helper stopped while loading its engines")},
        {"helper that leaves without a word", script(QStringLiteral("leaves"), "exit 3"), {},
         QStringLiteral("Tesseract's helper stopped while loading its engines")},
        {"helper that crashes on the picture", script(QStringLiteral("crashes-reading"), loaded + "\nhead -c 1 <&3 >/dev/null\nkill -SEGV $$"), {},
         QStringLiteral("Tesseract's helper stopped while reading the screen")},
        {"helper that hangs on the picture", script(QStringLiteral("hangs"), loaded + "\nexec sleep 600"), {},
         QStringLiteral("Tesseract's helper did not answer within 1 s while reading the screen")},
        {"helper that hangs while loading", script(QStringLiteral("hangs-loading"), "exec sleep 600"), {},
         QStringLiteral("Tesseract's helper did not answer within 1 s while loading its engines")},
        {"language data that does not load", {}, tessdata, QStringLiteral("Tesseract could not load its English language data")},
    };
    TesseractTextRecognizer recognizer;
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        // The sound helper of the row before goes, so that this row's request starts its own.
        for (const pid_t pid : helpers())
            ::kill(pid, SIGKILL);
        std::optional<EnvironmentGuard> helper, data;
        if (!row.helper.isEmpty())
            helper.emplace("PARLUNE_OCR_HELPER", row.helper);
        if (!row.tessdata.isEmpty())
            data.emplace("TESSDATA_PREFIX", row.tessdata);
        TesseractTextRecognizer::setAnswerTimeout(std::chrono::seconds(1));

        const QImage image = page();
        EXPECT_EQ(recognizer.findLines(image), QList<QRectF>());
        EXPECT_TRUE(TesseractTextRecognizer::lastError().startsWith(row.error)) << TesseractTextRecognizer::lastError().toStdString();
        const QList<QRectF> boxes{QRectF(0.05, 0.7, 0.5, 0.15), QRectF(0.05, 0.45, 0.5, 0.15)};
        EXPECT_EQ(recognizer.readLines(image, boxes), QStringList(2));
        EXPECT_TRUE(TesseractTextRecognizer::lastError().startsWith(row.error)) << TesseractTextRecognizer::lastError().toStdString();
        EXPECT_EQ(TesseractTextRecognizer::loadedEngines(), 0);
        EXPECT_TRUE(HelperChildren::all().isEmpty()) << "a helper was left behind";

        helper.reset();
        data.reset();
        TesseractTextRecognizer::setAnswerTimeout(TesseractTextRecognizer::defaultAnswerTimeout);
        EXPECT_EQ(readPage(recognizer), kLines) << TesseractTextRecognizer::lastError().toStdString();
        EXPECT_EQ(TesseractTextRecognizer::lastError(), QString());
    }
}
