// On-screen text the way a pill turn gets it: a rendered 1920×1080 screen, scaled to 1280×720 and
// encoded as JPEG 0.65 like the capture does, then read by the OCR bridge on the Tesseract
// recogniser with warm engines. Two screens: a dense one (~300 lines of 13 px text in five
// columns) and a single 40-line window. Word accuracy counts the words of each line the bridge
// read that come back exactly and in order; a whole-page Tesseract run on the same JPEG is the
// yardstick for it.
//
// Runs without a display (offscreen platform unless QT_QPA_PLATFORM says otherwise).
#include "platform/linux/TesseractTextRecognizer.h"
#include "screen/OCRBridge.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <tesseract/baseapi.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {
constexpr QSize kScreen(1920, 1080);
constexpr QSize kSent(1280, 720);
constexpr double kQuality = 0.65;
constexpr int kFontPx = 13;
constexpr int kPitch = 17;

struct TruthLine {
    QString text;
    QRectF rect; // in the sent image's pixels
};

struct Page {
    QByteArray jpeg;
    QList<TruthLine> lines;
};

// Deterministic prose-like lines: common words, some capitalised, some numbers and file names.
class Words
{
public:
    QString next()
    {
        static const QStringList vocabulary = QStringLiteral(
            "the of and to in is for on that with as by this from at are be or an it was not have "
            "build release window screen review budget invoice meeting notes project status report update "
            "open close settings profile account message search result error warning server client request "
            "response timeout network folder document editor terminal branch commit merge issue pending "
            "schedule calendar tomorrow Monday Tuesday Friday customer order shipping payment total amount "
            "design layout button label field value option preview export import download upload share "
            "version history changes summary details overview team member owner review draft final "
            "quarterly revenue forecast growth market analysis product feature roadmap milestone deadline")
                                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const quint32 r = draw();
        if (r % 23 == 0)
            return QString::number(draw() % 10000);
        if (r % 37 == 0)
            return vocabulary.at(draw() % vocabulary.size()) + QStringLiteral(".json");
        QString word = vocabulary.at(r % vocabulary.size());
        if (r % 7 == 0)
            word[0] = word[0].toUpper();
        return word;
    }
    quint32 draw()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }

private:
    quint32 m_state = 12345;
};

QByteArray encodeLikeTheCapture(const QImage &screen)
{
    const QImage scaled =
        screen.scaled(kSent, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(int(std::lround(kQuality * 100)));
    writer.write(scaled);
    return bytes;
}

// Draws `rows` lines in a column at (x, top), each up to `maxWidth` wide.
void drawColumn(QPainter &painter, Words &words, int x, int top, int rows, int maxWidth, QList<TruthLine> &lines)
{
    const QFontMetrics metrics(painter.font());
    const double scale = double(kSent.width()) / kScreen.width();
    for (int row = 0; row < rows; ++row) {
        const int target = maxWidth / 3 + int(words.draw() % quint32(maxWidth - maxWidth / 3));
        QString text = words.next();
        for (;;) {
            const QString longer = text + QLatin1Char(' ') + words.next();
            if (metrics.horizontalAdvance(longer) > target)
                break;
            text = longer;
        }
        const int baseline = top + row * kPitch + metrics.ascent();
        painter.drawText(x, baseline, text);
        const QRectF onScreen(x, baseline - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height());
        lines << TruthLine{text, QRectF(onScreen.topLeft() * scale, onScreen.size() * scale)};
    }
}

QFont textFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kFontPx);
    return font;
}

// Five columns of 60 lines: an editor, a chat, a document side by side.
const Page &densePage()
{
    static const Page page = [] {
        Page p;
        QImage screen(kScreen, QImage::Format_RGB32);
        screen.fill(Qt::white);
        QPainter painter(&screen);
        painter.setFont(textFont());
        painter.setPen(QColor(0x20, 0x20, 0x20));
        Words words;
        for (int column = 0; column < 5; ++column)
            drawColumn(painter, words, 16 + column * 384, 24, 60, 340, p.lines);
        painter.end();
        p.jpeg = encodeLikeTheCapture(screen);
        return p;
    }();
    return page;
}

// One window of 40 lines on a plain desktop.
const Page &windowPage()
{
    static const Page page = [] {
        Page p;
        QImage screen(kScreen, QImage::Format_RGB32);
        screen.fill(QColor(0x3a, 0x4a, 0x5c));
        QPainter painter(&screen);
        painter.fillRect(QRect(300, 140, 1100, 780), Qt::white);
        painter.fillRect(QRect(300, 140, 1100, 30), QColor(0xdd, 0xdd, 0xdd));
        painter.setFont(textFont());
        painter.setPen(QColor(0x20, 0x20, 0x20));
        Words words;
        drawColumn(painter, words, 330, 200, 40, 1000, p.lines);
        painter.end();
        p.jpeg = encodeLikeTheCapture(screen);
        return p;
    }();
    return page;
}

std::shared_ptr<TesseractTextRecognizer> warmRecognizer()
{
    static const std::shared_ptr<TesseractTextRecognizer> recognizer = [] {
        auto r = std::make_shared<TesseractTextRecognizer>();
        r->warmUp();
        // One untimed read loads both engines.
        QCoro::Task<QString> task = OCRBridge::extractTextContext(windowPage().jpeg, QSizeF(kSent), r);
        QCoro::waitFor(task);
        return r;
    }();
    return recognizer;
}

struct Reading {
    QString text;
    QPointF centre;
};

QList<Reading> parseBlock(const QString &block)
{
    static const QRegularExpression form(QStringLiteral("^  • \"(.*)\" @ \\((\\d+),(\\d+)\\)$"));
    QList<Reading> readings;
    for (const QString &line : block.split(QLatin1Char('\n'))) {
        const auto match = form.match(line);
        if (match.hasMatch())
            readings << Reading{match.captured(1), QPointF(match.captured(2).toDouble(), match.captured(3).toDouble())};
    }
    return readings;
}

// The line under a point, if any: the one whose box (with a little slack) holds it, nearest first.
qsizetype lineAt(const QList<TruthLine> &lines, QPointF point)
{
    qsizetype best = -1;
    double bestDistance = 1e9;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF box = lines.at(i).rect.adjusted(-4, -3, 4, 3);
        if (!box.contains(point))
            continue;
        const double distance = std::abs(box.center().y() - point.y());
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

qsizetype commonWords(const QStringList &a, const QStringList &b)
{
    std::vector<std::vector<qsizetype>> table(size_t(a.size() + 1), std::vector<qsizetype>(size_t(b.size() + 1), 0));
    for (qsizetype i = 1; i <= a.size(); ++i)
        for (qsizetype j = 1; j <= b.size(); ++j)
            table[size_t(i)][size_t(j)] = a.at(i - 1) == b.at(j - 1)
                ? table[size_t(i - 1)][size_t(j - 1)] + 1
                : std::max(table[size_t(i - 1)][size_t(j)], table[size_t(i)][size_t(j - 1)]);
    return table[size_t(a.size())][size_t(b.size())];
}

struct Score {
    QList<qsizetype> linesTouched; // sorted
    double accuracy = 0;
};

// Readings attached to the lines under their centres, pieces of a line joined left to right;
// accuracy over the lines in `only` when given, else over every line touched.
Score score(const QList<TruthLine> &lines, QList<Reading> readings, const QList<qsizetype> &only = {})
{
    std::sort(readings.begin(), readings.end(), [](const Reading &a, const Reading &b) { return a.centre.x() < b.centre.x(); });
    QHash<qsizetype, QStringList> read;
    for (const Reading &reading : readings) {
        const qsizetype at = lineAt(lines, reading.centre);
        if (at >= 0)
            read[at] << reading.text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    Score result;
    result.linesTouched = read.keys();
    std::sort(result.linesTouched.begin(), result.linesTouched.end());
    qsizetype total = 0;
    qsizetype right = 0;
    for (qsizetype i : only.isEmpty() ? result.linesTouched : only) {
        const QStringList truth = lines.at(i).text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        total += truth.size();
        right += commonWords(truth, read.value(i));
    }
    result.accuracy = total ? double(right) / double(total) : 0;
    return result;
}

QString readThroughBridge(const Page &page)
{
    QCoro::Task<QString> task = OCRBridge::extractTextContext(page.jpeg, QSizeF(kSent), warmRecognizer());
    return QCoro::waitFor(task);
}

// Processor time of the running children (the recogniser's helper), in milliseconds.
double childrenCpuMs()
{
    double ms = 0;
    const double tick = 1e3 / double(sysconf(_SC_CLK_TCK));
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (pid.trimmed().isEmpty() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // After "pid (name) ": state is field 3, utime and stime fields 14 and 15.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                ms += (fields[11].toDouble() + fields[12].toDouble()) * tick;
        }
    }
    return ms;
}

// Processor time of the whole process (every worker thread) and of the recogniser's helper, in
// milliseconds: unlike the wall time it hardly moves when other programs load the machine.
double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3
        + childrenCpuMs();
}

void runBridge(benchmark::State &state, const Page &page)
{
    warmRecognizer();
    QString block;
    const double cpuBefore = processCpuMs();
    for (auto _ : state)
        block = readThroughBridge(page);
    state.counters["cpu_ms_per_read"] = (processCpuMs() - cpuBefore) / double(state.iterations());
    // The lines are read by this many engines side by side: on an idle machine a read takes about
    // the line finding plus the rest of the processor time shared among them.
    state.counters["workers"] = double(TesseractTextRecognizer::workerCount());
    const QList<Reading> readings = parseBlock(block);
    const Score s = score(page.lines, readings);
    state.counters["lines_on_screen"] = double(page.lines.size());
    state.counters["lines_read"] = double(readings.size());
    state.counters["word_accuracy_pct"] = 100.0 * s.accuracy;
}

// Where a read's time goes: finding the lines alone.
void runFindLines(benchmark::State &state, const Page &page)
{
    const std::shared_ptr<TesseractTextRecognizer> recognizer = warmRecognizer();
    const QImage image = QImage::fromData(page.jpeg);
    QList<QRectF> boxes;
    const double cpuBefore = processCpuMs();
    for (auto _ : state)
        boxes = recognizer->findLines(image);
    state.counters["cpu_ms_per_call"] = (processCpuMs() - cpuBefore) / double(state.iterations());
    state.counters["lines_found"] = double(boxes.size());
}

void BM_DenseScreenFindLines(benchmark::State &state)
{
    runFindLines(state, densePage());
}

void BM_FortyLineWindowFindLines(benchmark::State &state)
{
    runFindLines(state, windowPage());
}

void BM_DenseScreen(benchmark::State &state)
{
    runBridge(state, densePage());
}

void BM_FortyLineWindow(benchmark::State &state)
{
    runBridge(state, windowPage());
}

// Tesseract's own whole-page recognition of the dense JPEG, one thread as in the product. Its
// words are placed by their own boxes (its lines may span columns); accuracy is given over the lines the bridge read (the comparison) and over the whole page.
void BM_DenseScreenWholePageRecognize(benchmark::State &state)
{
    const Page &page = densePage();
    const QList<qsizetype> bridgeLines = score(page.lines, parseBlock(readThroughBridge(page))).linesTouched;

    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
    tesseract::TessBaseAPI api;
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
    const std::vector<std::string> values{"0", "0", "/dev/null"};
    if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        state.SkipWithError("no English language data for Tesseract");
        return;
    }
    const QImage gray = QImage::fromData(page.jpeg).convertToFormat(QImage::Format_Grayscale8);
    QList<Reading> readings;
    for (auto _ : state) {
        api.SetPageSegMode(tesseract::PSM_AUTO);
        api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api.SetSourceResolution(96);
        api.Recognize(nullptr);
        readings.clear();
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            do {
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                    continue;
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                readings << Reading{QString::fromUtf8(text.get()).simplified(),
                                    QPointF((left + right) / 2.0, (top + bottom) / 2.0)};
            } while (it->Next(tesseract::RIL_WORD));
        }
        api.Clear();
    }
    state.counters["words_read"] = double(readings.size());
    state.counters["word_accuracy_pct"] = 100.0 * score(page.lines, readings, bridgeLines).accuracy;
    std::vector<qsizetype> all(size_t(page.lines.size()));
    std::iota(all.begin(), all.end(), 0);
    state.counters["page_word_accuracy_pct"] =
        100.0 * score(page.lines, readings, QList<qsizetype>(all.begin(), all.end())).accuracy;
}
} // namespace

BENCHMARK(BM_DenseScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FortyLineWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DenseScreenFindLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_FortyLineWindowFindLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_DenseScreenWholePageRecognize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
