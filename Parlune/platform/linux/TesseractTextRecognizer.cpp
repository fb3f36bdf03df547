/*
 * Finds and reads lines of text by sending the picture, as 8-bit grey, to one helper process and
 * decoding its answer. findLines() and readLines() go through Helper::request(), which holds
 * m_call throughout, so one exchange runs at a time and callers block until it ends. The helper is
 * started when needed, stopped once unused for the idle delay, and stopped after a failed
 * exchange, so that a late or half-read answer cannot be taken for the next one. Callers use boxes
 * as fractions of the picture with the origin at the bottom left; messages use pixels from the top
 * left.
 */
#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/linux/HelperProcess.h"
#include "platform/linux/HelperSocket.h"
#include "platform/linux/TesseractProtocol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
using namespace TesseractProtocol;
using HelperSocket::Clock;

const QString kHelperName = QStringLiteral("parlune-ocr");

// The one helper of the process and its connection. Requests hold `m_call` from start to answer.
class Helper
{
public:
    static Helper &shared()
    {
        // Never deleted, so a pool thread still at work while the program exits does not find it
        // destroyed.
        static Helper *helper = new Helper;
        return *helper;
    }

    // Atomic because the setters change them without m_call. A new idle delay counts from the next
    // use on, but reaches the helper's own arguments only when one is next started.
    std::atomic<qint64> idleReleaseMs = TesseractTextRecognizer::defaultIdleRelease.count();
    std::atomic<qint64> answerTimeoutMs = TesseractTextRecognizer::defaultAnswerTimeout.count();

    int engines() const { return m_engines; }
    // Has a mutex of its own, so asking for the error does not wait for a request that holds
    // m_call.
    QString lastError()
    {
        std::lock_guard lock(m_errorMutex);
        return m_lastError;
    }

    void warmUp()
    {
        std::lock_guard lock(m_call);
        // Warming up counts as a use, so a helper loaded for nothing is released after the idle
        // delay too.
        ++m_uses;
        setError(ready());
        releaseWhenUnused();
    }

    // One request and its answer's body; false (with the reason kept) when there is none.
    bool request(Op op, const QImage &gray, const std::vector<Box> &boxes, Answer &answer, QByteArray &body)
    {
        std::lock_guard lock(m_call);
        ++m_uses;
        const QString failure = exchange(op, gray, boxes, answer, body);
        // A success passes an empty string, which clears the reason of an earlier failure.
        setError(failure);
        releaseWhenUnused();
        return failure.isEmpty();
    }

private:
    void setError(const QString &error)
    {
        if (!error.isEmpty())
            qWarning("Screen text: %s", qUtf8Printable(error));
        std::lock_guard lock(m_errorMutex);
        m_lastError = error;
    }

    Clock::time_point deadline() const { return Clock::now() + std::chrono::milliseconds(answerTimeoutMs.load()); }

    void stop()
    {
        m_process.stop();
        m_engines = 0;
    }

    // Why no answer came before `deadline`: the helper ended or it said nothing in time.
    QString silence(Clock::time_point deadline, const char *doing)
    {
        // Taken before stop(), whose own duration could otherwise carry the clock past the
        // deadline and make an ended helper look like a slow one.
        const bool late = Clock::now() >= deadline;
        stop();
        if (late)
            return QStringLiteral("Tesseract's helper did not answer within %1 s while %2")
                .arg(double(answerTimeoutMs.load()) / 1000.0)
                .arg(QLatin1String(doing));
        return QStringLiteral("Tesseract's helper stopped while %1").arg(QLatin1String(doing));
    }

    // The size is checked before memory is set aside for it. The body is read even when the caller
    // passes no place for it, so that the socket stands at the start of the next answer.
    bool receive(Answer &answer, QByteArray *body, Clock::time_point deadline)
    {
        if (!HelperSocket::receiveAll(m_process.socket(), &answer, sizeof answer, deadline) || answer.size > maxAnswerBytes)
            return false;
        QByteArray bytes(qsizetype(answer.size), Qt::Uninitialized);
        if (!HelperSocket::receiveAll(m_process.socket(), bytes.data(), size_t(bytes.size()), deadline))
            return false;
        if (body)
            *body = std::move(bytes);
        return true;
    }

    bool ping()
    {
        // Zeroed, so width, height and boxes are 0 and nothing has to follow the header.
        Request request{};
        request.op = Op::Ping;
        const Clock::time_point by = deadline();
        Answer answer{};
        return HelperSocket::sendAll(m_process.socket(), &request, sizeof request, by) && receive(answer, nullptr, by)
            && answer.status == Status::Ok;
    }

    // A helper with its engines loaded: the running one where it still answers (it may have
    // ended on its own while idle), else a new one. The reason on failure.
    QString ready()
    {
        if (m_process.running() && ping())
            return {};
        // Clears away a helper that has ended or left the ping unanswered, and sets the engine
        // count back to 0.
        stop();
        const QString helper = TesseractTextRecognizer::helperPath();
        if (!QFileInfo(helper).isExecutable())
            return QStringLiteral("Tesseract's helper %1 is missing").arg(helper);
        // The helper's own idle end is the backstop for a process without an event loop; here
        // the release timer ends it (and reaps it) first.
        const QString failed = m_process.start(
            helper, {QString::number(TesseractTextRecognizer::workerCount()), QString::number(std::max<qint64>(1, idleReleaseMs))});
        if (!failed.isEmpty())
            return QStringLiteral("Tesseract's helper %1 could not be started: %2").arg(helper, failed);
        // A new helper speaks first: this answer belongs to no request and has to be read before
        // one is sent.
        const Clock::time_point by = deadline();
        Answer answer{};
        if (!receive(answer, nullptr, by))
            return silence(by, "loading its engines");
        if (answer.status != Status::Ok) {
            stop();
            return QStringLiteral("Tesseract could not load its English language data");
        }
        m_engines = int(answer.engines);
        return {};
    }

    // Needs m_call. The ping, the loading of the engines and the exchange itself each get a
    // deadline of their own, so with a timeout of 10 s a caller may wait about 30 s.
    QString exchange(Op op, const QImage &gray, const std::vector<Box> &boxes, Answer &answer, QByteArray &body)
    {
        if (QString failure = ready(); !failure.isEmpty())
            return failure;
        Request request{};
        request.op = op;
        request.width = std::uint32_t(gray.width());
        request.height = std::uint32_t(gray.height());
        request.boxes = std::uint32_t(boxes.size());
        const int socket = m_process.socket();
        const Clock::time_point by = deadline();
        bool sent = HelperSocket::sendAll(socket, &request, sizeof request, by);
        // The helper expects rows without padding, while QImage pads them to 4 bytes: a picture 12
        // pixels wide goes out in one piece, one 10 wide has 12 bytes per line and goes row by
        // row.
        const size_t rowBytes = size_t(gray.width());
        if (sent && size_t(gray.bytesPerLine()) == rowBytes) {
            sent = HelperSocket::sendAll(socket, gray.constBits(), rowBytes * size_t(gray.height()), by);
        } else {
            for (int y = 0; sent && y < gray.height(); ++y)
                sent = HelperSocket::sendAll(socket, gray.constScanLine(y), rowBytes, by);
        }
        if (sent)
            sent = HelperSocket::sendAll(socket, boxes.data(), boxes.size() * sizeof(Box), by);
        if (!sent || !receive(answer, &body, by))
            return silence(by, "reading the screen");
        if (answer.status != Status::Ok) {
            stop();
            return QStringLiteral("Tesseract's helper refused the picture");
        }
        return {};
    }

    // Unless a request comes in the meantime, the helper goes after the idle delay.
    void releaseWhenUnused()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || !m_process.running())
            return;
        // Each use starts its own timer and remembers its number. If use 7 is followed by use 8,
        // the timer of 7 finds m_uses at 8 and leaves the helper alone; that of 8 ends it.
        const quint64 uses = m_uses;
        const int delay = int(idleReleaseMs.load());
        QMetaObject::invokeMethod(app, [app, uses, delay] {
            QTimer::singleShot(delay, app, [uses] { Helper::shared().releaseIfUnusedSince(uses); });
        }, Qt::QueuedConnection);
    }

    // Runs on the application's thread, so it only tries the lock and does not block there behind
    // a long request.
    void releaseIfUnusedSince(quint64 uses)
    {
        // A request under way holds the lock and was counted: it schedules its own release.
        std::unique_lock lock(m_call, std::try_to_lock);
        if (!lock.owns_lock() || m_uses != uses)
            return;
        stop();
    }

    std::mutex m_call;
    HelperProcess m_process;
    // Written under m_call but atomic, so that engines() can read it during a request.
    std::atomic<int> m_engines = 0;
    quint64 m_uses = 0;
    std::mutex m_errorMutex;
    QString m_lastError;
};

// QRectF's top() is the lower edge here, as y grows upwards. In a picture of 800 × 400, a box at
// (0.25, 0.5) sized 0.5 × 0.125 becomes left 198, top 148, right 602, bottom 202. The margin is
// cut off at the picture's edges.
std::vector<Box> pixelBoxes(const QList<QRectF> &boxes, int W, int H)
{
    std::vector<Box> pixels;
    pixels.reserve(size_t(boxes.size()));
    for (const QRectF &box : boxes) {
        // Back to pixels with the origin at the top, with a little margin around the glyphs.
        const int left = std::max(0, int(std::floor(box.left() * W)) - 2);
        const int top = std::max(0, int(std::floor((1.0 - box.bottom()) * H)) - 2);
        const int right = std::min(W, int(std::ceil(box.right() * W)) + 2);
        const int bottom = std::min(H, int(std::ceil((1.0 - box.top()) * H)) + 2);
        pixels.push_back(Box{left, top, right, bottom});
    }
    return pixels;
}

// Both limits matter: 16384 × 4096 is exactly maxPixels and passes, 16384 × 16384 keeps to maxSide
// but is refused. The product is taken in 64 bits so that it cannot overflow.
bool fits(const QImage &image)
{
    return image.width() <= int(maxSide) && image.height() <= int(maxSide)
        && quint64(image.width()) * quint64(image.height()) <= maxPixels;
}
} // namespace

int TesseractTextRecognizer::workerCount()
{
    // Two threads are left to others, within 2 to 6 engines: 4 threads give 2, 6 give 4, 16 give
    // 6.
    static const int count = std::clamp(QThread::idealThreadCount() - 2, 2, 6);
    return count;
}

void TesseractTextRecognizer::setIdleRelease(std::chrono::milliseconds delay)
{
    Helper::shared().idleReleaseMs = delay.count();
}

void TesseractTextRecognizer::setAnswerTimeout(std::chrono::milliseconds timeout)
{
    Helper::shared().answerTimeoutMs = timeout.count();
}

int TesseractTextRecognizer::loadedEngines()
{
    return Helper::shared().engines();
}

QString TesseractTextRecognizer::helperPath()
{
    return HelperProcess::locate(kHelperName, "PARLUNE_OCR_HELPER");
}

QString TesseractTextRecognizer::lastError()
{
    return Helper::shared().lastError();
}

// Returns at once and loads on a pool thread; a failure shows only in the log and in lastError().
void TesseractTextRecognizer::warmUp()
{
    (void)QtConcurrent::run([] { Helper::shared().warmUp(); });
}

// An empty list can mean no lines, an unsuitable picture or a failed request.
QList<QRectF> TesseractTextRecognizer::findLines(const QImage &image)
{
    if (image.isNull() || !fits(image))
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    Answer answer{};
    QByteArray body;
    // The body must hold exactly the boxes announced, 48 bytes for 3 of them, or the copy below
    // would run past one end.
    if (!Helper::shared().request(Op::FindLines, gray, {}, answer, body) || size_t(body.size()) != answer.count * sizeof(Box))
        return {};
    std::vector<Box> lines(answer.count);
    std::memcpy(lines.data(), body.constData(), size_t(body.size()));
    const double W = image.width();
    const double H = image.height();
    QList<QRectF> boxes;
    boxes.reserve(qsizetype(lines.size()));
    // The reverse of pixelBoxes() without its margin: in a height of 400, a line from 150 to 200
    // gets y 0.5 and height 0.125.
    for (const Box &line : lines)
        boxes << QRectF(line.left / W, 1.0 - line.bottom / H, (line.right - line.left) / W, (line.bottom - line.top) / H);
    return boxes;
}

// The result has one text per box, in the order of the boxes. On failure all of them are empty, so
// callers can index it without checking its size.
QStringList TesseractTextRecognizer::readLines(const QImage &image, const QList<QRectF> &boxes)
{
    QStringList texts(boxes.size());
    if (image.isNull() || boxes.isEmpty() || !fits(image) || boxes.size() > qsizetype(maxBoxes))
        return texts;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    Answer answer{};
    QByteArray body;
    if (!Helper::shared().request(Op::ReadLines, gray, pixelBoxes(boxes, image.width(), image.height()), answer, body)
        || answer.count != std::uint32_t(boxes.size()))
        return texts;
    // Walks the body as length, text, length, text. Each length is compared with the bytes left
    // before it is used, and a body that ends early discards the texts already read too.
    qsizetype at = 0;
    for (QString &text : texts) {
        std::uint32_t size = 0;
        if (body.size() - at < qsizetype(sizeof size))
            return QStringList(boxes.size());
        // Copied out because after a text of, say, 5 bytes the next length is no longer aligned
        // for a direct read.
        std::memcpy(&size, body.constData() + at, sizeof size);
        at += qsizetype(sizeof size);
        if (body.size() - at < qsizetype(size))
            return QStringList(boxes.size());
        text = QString::fromUtf8(body.constData() + at, qsizetype(size));
        at += qsizetype(size);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    return texts;
}
