#include "platform/linux/TesseractTextRecognizer.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <tesseract/baseapi.h>

#include <omp.h>

#include <cmath>
#include <memory>

namespace {
QThreadPool &workers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(TesseractTextRecognizer::kWorkers);
        p->setExpiryTimeout(-1); // a thread that ended would take its loaded engine with it
        return p;
    }();
    return *pool;
}

// The engine of the calling worker thread; null when the language data cannot be loaded.
tesseract::TessBaseAPI *engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    thread_local bool failed = false;
    if (!api && !failed) {
        // Tesseract asks for its own thread counts in its parallel regions; with no active
        // levels allowed every region runs on the calling thread alone.
        omp_set_max_active_levels(0);
        omp_set_num_threads(1);
        auto candidate = std::make_unique<tesseract::TessBaseAPI>();
        const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
        const std::vector<std::string> values{"0", "0", "/dev/null"};
        if (candidate->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0)
            api = std::move(candidate);
        else
            failed = true;
    }
    return api.get();
}

struct Gray {
    QImage image;
    explicit Gray(const QImage &source)
        : image(source.convertToFormat(QImage::Format_Grayscale8))
    {
    }
    void setOn(tesseract::TessBaseAPI *api) const
    {
        api->SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
        api->SetSourceResolution(96); // a screen; saves Tesseract guessing (and saying so)
    }
};

// Text lines, with words far apart on one line taken as separate lines: Tesseract joins
// columns that share a baseline (a toolbar, two panes), which are separate things on a screen.
QList<QRect> lineSegments(tesseract::PageIterator *it)
{
    QList<QRect> segments;
    if (!it)
        return segments;
    QRect current;
    int previousRight = 0;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
            continue;
        const QRect word(QPoint(left, top), QPoint(right - 1, bottom - 1));
        const bool newLine = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
        const int gapLimit = 2 * std::max(word.height(), current.isNull() ? 0 : current.height());
        if (!current.isNull() && (newLine || left - previousRight > gapLimit)) {
            segments << current;
            current = QRect();
        }
        current = current.isNull() ? word : current.united(word);
        previousRight = right;
    } while (it->Next(tesseract::RIL_WORD));
    if (!current.isNull())
        segments << current;
    return segments;
}

QStringList readOnWorker(const QImage &image, const QList<QRectF> &boxes, int first, int step)
{
    QStringList texts;
    tesseract::TessBaseAPI *api = engine();
    if (!api)
        return texts;
    const Gray gray(image);
    api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    gray.setOn(api);
    const int W = image.width();
    const int H = image.height();
    for (int i = first; i < boxes.size(); i += step) {
        const QRectF &box = boxes.at(i);
        // Back to pixels with the origin at the top, with a little margin around the glyphs.
        const int left = std::max(0, int(std::floor(box.left() * W)) - 2);
        const int top = std::max(0, int(std::floor((1.0 - box.bottom()) * H)) - 2);
        const int right = std::min(W, int(std::ceil(box.right() * W)) + 2);
        const int bottom = std::min(H, int(std::ceil((1.0 - box.top()) * H)) + 2);
        QString text;
        if (right > left && bottom > top) {
            api->SetRectangle(left, top, right - left, bottom - top);
            std::unique_ptr<char[]> utf8(api->GetUTF8Text());
            if (utf8)
                text = QString::fromUtf8(utf8.get());
        }
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        texts << text;
    }
    api->Clear();
    return texts;
}
} // namespace

void TesseractTextRecognizer::warmUp()
{
    for (int i = 0; i < kWorkers; ++i)
        (void)QtConcurrent::run(&workers(), [] { engine(); });
}

QList<QRectF> TesseractTextRecognizer::findLines(const QImage &image)
{
    if (image.isNull())
        return {};
    return QtConcurrent::run(&workers(), [image] {
               QList<QRectF> boxes;
               tesseract::TessBaseAPI *api = engine();
               if (!api)
                   return boxes;
               const Gray gray(image);
               api->SetPageSegMode(tesseract::PSM_AUTO);
               gray.setOn(api);
               std::unique_ptr<tesseract::PageIterator> it(api->AnalyseLayout());
               const double W = image.width();
               const double H = image.height();
               for (const QRect &line : lineSegments(it.get()))
                   boxes << QRectF(line.left() / W, 1.0 - (line.bottom() + 1) / H, line.width() / W, line.height() / H);
               api->Clear();
               return boxes;
           })
        .result();
}

QStringList TesseractTextRecognizer::readLines(const QImage &image, const QList<QRectF> &boxes)
{
    if (image.isNull() || boxes.isEmpty())
        return QStringList(boxes.size(), QString());
    // Every other line to each worker keeps both busy whatever the lines' lengths.
    QList<QFuture<QStringList>> parts;
    for (int w = 0; w < kWorkers; ++w)
        parts << QtConcurrent::run(&workers(), readOnWorker, image, boxes, w, int(kWorkers));
    QStringList texts(boxes.size());
    for (int w = 0; w < kWorkers; ++w) {
        const QStringList part = parts[w].result();
        for (int j = 0; j < part.size(); ++j)
            texts[w + j * kWorkers] = part.at(j);
    }
    return texts;
}
