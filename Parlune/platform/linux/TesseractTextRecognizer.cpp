#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <tesseract/baseapi.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace {
QThreadPool &workers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(TesseractTextRecognizer::workerCount());
        return p;
    }();
    return *pool;
}

// The loaded engines, lent to whichever thread runs a job. They are not tied to threads: a
// pool thread that expires, or a job that the waiting thread runs itself (QFuture does that when
// the job has not started), would otherwise load a fresh engine, a few tenths of a second.
class Engines
{
public:
    static Engines &shared()
    {
        static Engines *engines = new Engines;
        return *engines;
    }

    // An engine for the caller alone, or null when the language data cannot be loaded.
    tesseract::TessBaseAPI *acquire()
    {
        QMutexLocker lock(&m_mutex);
        for (;;) {
            if (m_failed)
                return nullptr;
            ++m_uses;
            if (!m_idle.empty()) {
                tesseract::TessBaseAPI *api = m_idle.back();
                m_idle.pop_back();
                return api;
            }
            if (m_created < TesseractTextRecognizer::workerCount()) {
                ++m_created;
                lock.unlock();
                tesseract::TessBaseAPI *api = load();
                lock.relock();
                if (api)
                    return api;
                m_failed = true;
                m_available.wakeAll();
                return nullptr;
            }
            m_available.wait(&m_mutex);
        }
    }
    void release(tesseract::TessBaseAPI *api)
    {
        if (!api)
            return;
        api->Clear();
        QMutexLocker lock(&m_mutex);
        m_idle.push_back(api);
        m_available.wakeOne();
        if (int(m_idle.size()) == m_created)
            freeWhenUnused(m_uses);
    }

    int loaded()
    {
        QMutexLocker lock(&m_mutex);
        return m_created;
    }

    std::atomic<qint64> idleReleaseMs = TesseractTextRecognizer::defaultIdleRelease.count();

private:
    // Every engine is back: unless one is taken again in the meantime, they all go after the delay.
    void freeWhenUnused(quint64 uses)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        const int delay = int(idleReleaseMs.load());
        QMetaObject::invokeMethod(app, [app, uses, delay] {
            QTimer::singleShot(delay, app, [uses] { Engines::shared().freeIfUnusedSince(uses); });
        }, Qt::QueuedConnection);
    }

    void freeIfUnusedSince(quint64 uses)
    {
        std::vector<tesseract::TessBaseAPI *> engines;
        {
            QMutexLocker lock(&m_mutex);
            if (m_uses != uses || int(m_idle.size()) != m_created)
                return;
            engines.swap(m_idle);
            m_created = 0;
        }
        for (tesseract::TessBaseAPI *api : engines) {
            api->End();
            delete api;
        }
        FreedMemory::returnToSystem();
    }

    static tesseract::TessBaseAPI *load()
    {
        auto candidate = std::make_unique<tesseract::TessBaseAPI>();
        const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
        const std::vector<std::string> values{"0", "0", "/dev/null"};
        if (candidate->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
            return nullptr;
        return candidate.release();
    }

    QMutex m_mutex;
    QWaitCondition m_available;
    std::vector<tesseract::TessBaseAPI *> m_idle;
    int m_created = 0;
    // Counts the loans, so a delayed release sees whether an engine was taken since.
    quint64 m_uses = 0;
    bool m_failed = false;
};

// One engine for the length of a job, on the calling thread.
class Lease
{
public:
    Lease()
    {
        // Tesseract asks for its own thread counts in its parallel regions; with no active levels
        // allowed every region runs on the calling thread alone. OpenMP keeps these per thread.
        omp_set_max_active_levels(0);
        omp_set_num_threads(1);
        m_api = Engines::shared().acquire();
    }
    ~Lease() { Engines::shared().release(m_api); }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;
    tesseract::TessBaseAPI *operator->() const { return m_api; }
    explicit operator bool() const { return m_api != nullptr; }
    tesseract::TessBaseAPI *get() const { return m_api; }

private:
    tesseract::TessBaseAPI *m_api = nullptr;
};

QImage grayOf(const QImage &source)
{
    return source.convertToFormat(QImage::Format_Grayscale8);
}

void setImage(tesseract::TessBaseAPI *api, const QImage &gray)
{
    api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    api->SetSourceResolution(96); // a screen; saves Tesseract guessing (and saying so)
}

// Running maximum (or minimum) over 2r+1 pixels along rows, then along columns.
QImage extremum(const QImage &source, int r, bool maximum)
{
    const int W = source.width();
    const int H = source.height();
    QImage across(W, H, QImage::Format_Grayscale8);
    for (int y = 0; y < H; ++y) {
        const uchar *in = source.constScanLine(y);
        uchar *out = across.scanLine(y);
        for (int x = 0; x < W; ++x) {
            int v = in[x];
            for (int i = std::max(0, x - r); i <= std::min(W - 1, x + r); ++i)
                v = maximum ? std::max(v, int(in[i])) : std::min(v, int(in[i]));
            out[x] = uchar(v);
        }
    }
    QImage result(W, H, QImage::Format_Grayscale8);
    for (int y = 0; y < H; ++y) {
        uchar *out = result.scanLine(y);
        std::copy_n(across.constScanLine(y), W, out);
        for (int j = std::max(0, y - r); j <= std::min(H - 1, y + r); ++j) {
            const uchar *in = across.constScanLine(j);
            for (int x = 0; x < W; ++x)
                out[x] = maximum ? std::max(out[x], in[x]) : std::min(out[x], in[x]);
        }
    }
    return result;
}

// The page as Tesseract should see it to find the lines: thin strokes, dark on white, and
// nothing else. A morphological top-hat keeps what is thinner than the structuring element and
// drops flat areas and the edges between them, whatever their shade; so a dark desktop around a
// white window, a grey title bar or a dark-mode pane all turn white, and light text on a dark
// background turns dark like the rest. Without it, Otsu's single threshold makes a dark desktop
// one black blob, and the window's text, lying in its hole, is taken as part of a picture.
QImage strokeImage(const QImage &gray)
{
    const int r = 3; // strokes up to six pixels wide: text up to about 40 px
    const int tile = 32;
    const int W = gray.width();
    const int H = gray.height();
    // Closing (fills dark strokes) and opening (removes light strokes).
    const QImage closed = extremum(extremum(gray, r, true), r, false);
    const QImage opened = extremum(extremum(gray, r, false), r, true);
    // Which strokes count is decided per tile by its background: the more common of light and dark.
    const int tilesX = (W + tile - 1) / tile;
    const int tilesY = (H + tile - 1) / tile;
    std::vector<int> light(size_t(tilesX * tilesY), 0);
    for (int y = 0; y < H; ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < W; ++x)
            light[size_t((y / tile) * tilesX + x / tile)] += row[x] >= 128 ? 1 : -1;
    }
    const int gain = 3; // a stroke of a third of full contrast is black
    QImage out(W, H, QImage::Format_Grayscale8);
    for (int y = 0; y < H; ++y) {
        const uchar *g = gray.constScanLine(y);
        const uchar *c = closed.constScanLine(y);
        const uchar *o = opened.constScanLine(y);
        uchar *target = out.scanLine(y);
        for (int x = 0; x < W; ++x) {
            const bool darkText = light[size_t((y / tile) * tilesX + x / tile)] >= 0;
            const int stroke = darkText ? c[x] - g[x] : g[x] - o[x];
            target[x] = uchar(255 - std::min(255, gain * stroke));
        }
    }
    return out;
}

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
    Lease api;
    if (!api)
        return texts;
    const QImage gray = grayOf(image);
    api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    setImage(api.get(), gray);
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
    return texts;
}
} // namespace

int TesseractTextRecognizer::workerCount()
{
    static const int count = std::clamp(QThread::idealThreadCount() - 2, 2, 6);
    return count;
}

void TesseractTextRecognizer::setIdleRelease(std::chrono::milliseconds delay)
{
    Engines::shared().idleReleaseMs = delay.count();
}

int TesseractTextRecognizer::loadedEngines()
{
    return Engines::shared().loaded();
}

void TesseractTextRecognizer::warmUp()
{
    // Each job holds its engine until the others have taken theirs, so every engine loads.
    auto loaded = std::make_shared<QSemaphore>(0);
    for (int i = 0; i < workerCount(); ++i)
        (void)QtConcurrent::run(&workers(), [loaded] {
            Lease api;
            loaded->release();
            loaded->acquire(workerCount());
            loaded->release(workerCount());
        });
}

QList<QRectF> TesseractTextRecognizer::findLines(const QImage &image)
{
    if (image.isNull())
        return {};
    QList<QRectF> boxes;
    Lease api;
    if (!api)
        return boxes;
    const QImage gray = grayOf(image);
    const QImage strokes = strokeImage(gray);
    // One block: the strokes image has no columns or pictures left for the page layout to find,
    // and lines that share a row across columns are split by the gaps between them below.
    api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    setImage(api.get(), strokes);
    std::unique_ptr<tesseract::PageIterator> it(api->AnalyseLayout());
    const double W = image.width();
    const double H = image.height();
    for (const QRect &line : lineSegments(it.get()))
        boxes << QRectF(line.left() / W, 1.0 - (line.bottom() + 1) / H, line.width() / W, line.height() / H);
    return boxes;
}

QStringList TesseractTextRecognizer::readLines(const QImage &image, const QList<QRectF> &boxes)
{
    if (image.isNull() || boxes.isEmpty())
        return QStringList(boxes.size(), QString());
    // Every n-th line to each worker keeps them all busy whatever the lines' lengths.
    const int n = workerCount();
    QList<QFuture<QStringList>> parts;
    for (int w = 0; w < n; ++w)
        parts << QtConcurrent::run(&workers(), readOnWorker, image, boxes, w, n);
    QStringList texts(boxes.size());
    for (int w = 0; w < n; ++w) {
        const QStringList part = parts[w].result();
        for (int j = 0; j < part.size(); ++j)
            texts[w + j * n] = part.at(j);
    }
    return texts;
}
