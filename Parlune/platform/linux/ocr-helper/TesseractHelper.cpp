// `parlune-ocr ENGINES IDLE-MS`: Tesseract's engines in a process of their own, driven by
// TesseractTextRecognizer over the socket it has as descriptor 3 (TesseractProtocol.h).
//
// Loading an engine makes hundreds of thousands of small allocations, and reading a screen as
// many again, on several threads at once. Made in the app, they left its heap fragmented after
// every screen turn that came after the engines' idle release: what the app allocated meanwhile
// sat between their pieces and kept their pages. Here the engines live and die with this
// process. No Qt and none of the app's libraries, so it starts in milliseconds.
#include "platform/linux/HelperSocket.h"
#include "platform/linux/TesseractProtocol.h"

#include <tesseract/baseapi.h>

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace TesseractProtocol;
using HelperSocket::Clock;

constexpr int kSocket = 3;

// Tesseract asks for its own thread counts in its parallel regions; with no active levels allowed
// every region runs on the calling thread alone, which is faster than their workers fighting the
// other engines' on a small machine. OpenMP keeps these per thread.
void oneThreadPerEngine()
{
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

tesseract::TessBaseAPI *loadEngine()
{
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg", "debug_file"};
    const std::vector<std::string> values{"0", "0", "/dev/null"};
    if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        return nullptr;
    return engine.release();
}

// One thread per engine, kept for the life of the process; `run` gives each the same job, with
// its index, and returns when all have done it.
class Workers
{
public:
    explicit Workers(int count)
        : m_count(count)
    {
        for (int i = 0; i < count; ++i)
            std::thread([this, i] { work(i); }).detach();
    }

    void run(std::function<void(int)> job)
    {
        std::unique_lock lock(m_mutex);
        m_job = std::move(job);
        m_remaining = m_count;
        ++m_generation;
        m_start.notify_all();
        m_done.wait(lock, [this] { return m_remaining == 0; });
    }

private:
    void work(int index)
    {
        oneThreadPerEngine();
        unsigned long long seen = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_start.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            const std::function<void(int)> job = m_job;
            lock.unlock();
            job(index);
            lock.lock();
            if (--m_remaining == 0)
                m_done.notify_all();
        }
    }

    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::function<void(int)> m_job;
    unsigned long long m_generation = 0;
    int m_remaining = 0;
};

struct Gray {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Gray() = default;
    Gray(int w, int h)
        : width(w)
        , height(h)
        , pixels(size_t(w) * size_t(h))
    {
    }
    const std::uint8_t *row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
    std::uint8_t *row(int y) { return pixels.data() + size_t(y) * size_t(width); }
};

void setImage(tesseract::TessBaseAPI *engine, const Gray &gray)
{
    engine->SetImage(gray.pixels.data(), gray.width, gray.height, 1, gray.width);
    engine->SetSourceResolution(96); // a screen; saves Tesseract guessing (and saying so)
}

// Running maximum (or minimum) over 2r+1 pixels along rows, then along columns.
Gray extremum(const Gray &source, int r, bool maximum)
{
    const int W = source.width;
    const int H = source.height;
    Gray across(W, H);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t *in = source.row(y);
        std::uint8_t *out = across.row(y);
        for (int x = 0; x < W; ++x) {
            int v = in[x];
            for (int i = std::max(0, x - r); i <= std::min(W - 1, x + r); ++i)
                v = maximum ? std::max(v, int(in[i])) : std::min(v, int(in[i]));
            out[x] = std::uint8_t(v);
        }
    }
    Gray result(W, H);
    for (int y = 0; y < H; ++y) {
        std::uint8_t *out = result.row(y);
        std::copy_n(across.row(y), W, out);
        for (int j = std::max(0, y - r); j <= std::min(H - 1, y + r); ++j) {
            const std::uint8_t *in = across.row(j);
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
Gray strokeImage(const Gray &gray)
{
    const int r = 3; // strokes up to six pixels wide: text up to about 40 px
    const int tile = 32;
    const int W = gray.width;
    const int H = gray.height;
    // Closing (fills dark strokes) and opening (removes light strokes).
    const Gray closed = extremum(extremum(gray, r, true), r, false);
    const Gray opened = extremum(extremum(gray, r, false), r, true);
    // Which strokes count is decided per tile by its background: the more common of light and dark.
    const int tilesX = (W + tile - 1) / tile;
    const int tilesY = (H + tile - 1) / tile;
    std::vector<int> light(size_t(tilesX) * size_t(tilesY), 0);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t *row = gray.row(y);
        for (int x = 0; x < W; ++x)
            light[size_t((y / tile) * tilesX + x / tile)] += row[x] >= 128 ? 1 : -1;
    }
    const int gain = 3; // a stroke of a third of full contrast is black
    Gray out(W, H);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t *g = gray.row(y);
        const std::uint8_t *c = closed.row(y);
        const std::uint8_t *o = opened.row(y);
        std::uint8_t *target = out.row(y);
        for (int x = 0; x < W; ++x) {
            const bool darkText = light[size_t((y / tile) * tilesX + x / tile)] >= 0;
            const int stroke = darkText ? c[x] - g[x] : g[x] - o[x];
            target[x] = std::uint8_t(255 - std::min(255, gain * stroke));
        }
    }
    return out;
}

Box united(const Box &a, const Box &b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Text lines, with words far apart on one line taken as separate lines: Tesseract joins
// columns that share a baseline (a toolbar, two panes), which are separate things on a screen.
std::vector<Box> lineSegments(tesseract::PageIterator *it)
{
    std::vector<Box> segments;
    if (!it)
        return segments;
    bool open = false;
    Box current{};
    int previousRight = 0;
    do {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
            continue;
        const Box word{left, top, right, bottom};
        const bool newLine = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
        const int gapLimit = 2 * std::max(bottom - top, open ? current.bottom - current.top : 0);
        if (open && (newLine || left - previousRight > gapLimit)) {
            segments.push_back(current);
            open = false;
        }
        current = open ? united(current, word) : word;
        open = true;
        previousRight = right;
    } while (it->Next(tesseract::RIL_WORD));
    if (open)
        segments.push_back(current);
    return segments;
}

bool answer(Status status, int engines, std::uint32_t count = 0, const std::string &body = {})
{
    Answer head{};
    head.status = status;
    head.engines = std::uint32_t(engines);
    head.count = count;
    head.size = std::uint32_t(body.size());
    return HelperSocket::sendAll(kSocket, &head, sizeof head) && HelperSocket::sendAll(kSocket, body.data(), body.size());
}

std::string findLines(tesseract::TessBaseAPI *engine, const Gray &gray, std::uint32_t &count)
{
    const Gray strokes = strokeImage(gray);
    // One block: the strokes image has no columns or pictures left for the page layout to find,
    // and lines that share a row across columns are split by the gaps between them.
    engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    setImage(engine, strokes);
    std::unique_ptr<tesseract::PageIterator> it(engine->AnalyseLayout());
    const std::vector<Box> lines = lineSegments(it.get());
    it.reset();
    engine->Clear();
    count = std::uint32_t(lines.size());
    return std::string(reinterpret_cast<const char *>(lines.data()), lines.size() * sizeof(Box));
}

std::string readLines(Workers &workers, const std::vector<tesseract::TessBaseAPI *> &engines, const Gray &gray,
                      const std::vector<Box> &boxes)
{
    std::vector<std::string> texts(boxes.size());
    // Every n-th line to each engine keeps them all busy whatever the lines' lengths.
    const size_t n = engines.size();
    workers.run([&](int w) {
        tesseract::TessBaseAPI *engine = engines[size_t(w)];
        engine->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        setImage(engine, gray);
        for (size_t i = size_t(w); i < boxes.size(); i += n) {
            const Box &box = boxes[i];
            const int left = std::clamp(box.left, 0, gray.width);
            const int top = std::clamp(box.top, 0, gray.height);
            const int right = std::clamp(box.right, 0, gray.width);
            const int bottom = std::clamp(box.bottom, 0, gray.height);
            if (right <= left || bottom <= top)
                continue;
            engine->SetRectangle(left, top, right - left, bottom - top);
            std::unique_ptr<char[]> utf8(engine->GetUTF8Text());
            if (utf8)
                texts[i] = utf8.get();
        }
        engine->Clear();
    });
    std::string body;
    for (const std::string &text : texts) {
        const auto size = std::uint32_t(text.size());
        body.append(reinterpret_cast<const char *>(&size), sizeof size);
        body += text;
    }
    return body;
}

} // namespace

int main(int argc, char **argv)
{
    // A write to an app that went away fails instead of killing us silently mid-answer.
    std::signal(SIGPIPE, SIG_IGN);
    const int count = argc == 3 ? std::atoi(argv[1]) : 0;
    const long idleMs = argc == 3 ? std::atol(argv[2]) : 0;
    if (count < 1 || count > maxEngines || idleMs < 1) {
        std::fprintf(stderr, "usage: parlune-ocr ENGINES IDLE-MS (run by Parlune, socket on descriptor 3)\n");
        return 2;
    }
    oneThreadPerEngine();
    Workers workers(count);
    std::vector<tesseract::TessBaseAPI *> engines(size_t(count), nullptr);
    workers.run([&](int i) { engines[size_t(i)] = loadEngine(); });
    if (std::count(engines.begin(), engines.end(), nullptr) > 0) {
        answer(Status::NoLanguageData, 0);
        std::_Exit(1);
    }
    if (!answer(Status::Ok, count))
        std::_Exit(1);

    Request request{};
    // No request for the idle time, or the app closing its end, is the way to stop: the engines
    // are not freed, the process just goes.
    for (;;) {
        const Clock::time_point idleEnd = Clock::now() + std::chrono::milliseconds(idleMs);
        if (!HelperSocket::receiveAll(kSocket, &request, sizeof request, idleEnd))
            std::_Exit(0);
        const bool picture = request.op == Op::FindLines || request.op == Op::ReadLines;
        const bool sound = picture ? request.width >= 1 && request.height >= 1 && request.width <= maxSide
                    && request.height <= maxSide && std::uint64_t(request.width) * request.height <= maxPixels
                    && request.boxes <= maxBoxes
                                   : request.op == Op::Ping && request.width == 0 && request.height == 0 && request.boxes == 0;
        if (!sound) {
            answer(Status::BadRequest, count);
            std::_Exit(1);
        }
        if (request.op == Op::Ping) {
            if (!answer(Status::Ok, count))
                std::_Exit(1);
            continue;
        }
        Gray gray(int(request.width), int(request.height));
        std::vector<Box> boxes(request.boxes);
        if (!HelperSocket::receiveAll(kSocket, gray.pixels.data(), gray.pixels.size())
            || !HelperSocket::receiveAll(kSocket, boxes.data(), boxes.size() * sizeof(Box)))
            std::_Exit(1);
        std::uint32_t found = 0;
        std::string body;
        if (request.op == Op::FindLines) {
            body = findLines(engines.front(), gray, found);
        } else {
            found = request.boxes;
            body = readLines(workers, engines, gray, boxes);
        }
        if (!answer(Status::Ok, count, found, body))
            std::_Exit(1);
    }
}
