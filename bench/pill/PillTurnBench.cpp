// The pill's turn, from submit() until its request is at a local proxy: a text turn (goal ≤ 20 ms)
// and a screen turn over a window of text (goal ≤ screenshot + recognition + 30 ms). The screen
// turn reports "to_ocr_ms" (submit, screenshot and prompt), "ocr_ms" and "after_ocr_ms"; the
// screenshot alone is BM_ScreenCapture, so what the turn adds is to_ocr − capture + after_ocr.
// Then the delay from a reply piece's last byte on the socket to the open bubble's text in the
// store (goal ≤ 2 ms).
// Run: scripts/with-test-services.sh build/bench/bench_pill_turn (the screen turn needs a desktop)
#include "agent/PassiveMemoryExtractor.h"
#include "companion/OverlayWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/Clock.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "screen/OCRBridge.h"
#include "screen/ScreenCapture.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/LinesWindow.h"
#include "support/ProxyEnvironment.h"
#include "support/TestHome.h"

#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {
using SteadyClock = std::chrono::steady_clock;

double millisecondsOf(SteadyClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The median and the slowest of the samples, as counters: the first turn pays for setting up the
// network and the stores, which the mean hides.
void reportSpread(benchmark::State &state, QList<double> samples, const char *unit)
{
    if (samples.isEmpty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters[std::string("p50_") + unit] = samples.at(samples.size() / 2);
    state.counters[std::string("max_") + unit] = samples.last();
}

// A pill model on a store in a temporary folder, its clients on `proxy`; the memory extractor
// stays quiet so that no other request shares the loop.
struct Pill {
    QTemporaryDir dir;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), nullptr};
    OverlayWindowController overlay;
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{}};
    std::unique_ptr<PillModel> model;

    explicit Pill(PillModel::Services services)
    {
        extractor.enabled = false;
        services.memoryExtractor = &extractor;
        model = std::make_unique<PillModel>(std::move(services), &overlay, &store);
    }
};

// The reply and title routes of the DeepSeek relay; `askedAt` is when the reply's request arrived.
void answerTurns(FakeProxy &proxy, SteadyClock::time_point *askedAt)
{
    proxy.route("POST", QStringLiteral("/v1/deepseek"), [askedAt](const FakeProxy::Request &request) {
        if (request.header("x-parlune-internal") == "1")
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("A Title")}));
        *askedAt = SteadyClock::now();
        return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Sure.")}));
    });
}

// One turn in a new chat; false when it did not reach the server.
bool runTurn(PillModel &model, const QString &text, SteadyClock::time_point *submittedAt, SteadyClock::time_point *askedAt)
{
    model.newChat();
    *askedAt = {};
    model.setQuery(text);
    *submittedAt = SteadyClock::now();
    model.submit();
    const bool asked = EventLoop::runUntil([&] { return *askedAt != SteadyClock::time_point{}; }, 60000);
    return EventLoop::runUntil([&] { return !model.submitting(); }, 60000) && asked;
}

void BM_TextTurnSubmitToRequest(benchmark::State &state)
{
    FakeProxy proxy;
    ProxyEnvironment environment(proxy);
    SteadyClock::time_point submittedAt, askedAt;
    answerTurns(proxy, &askedAt);
    Pill pill(PillModel::Services{});
    QList<double> samples;
    for (auto _ : state) {
        if (!runTurn(*pill.model, QStringLiteral("what's the capital of France"), &submittedAt, &askedAt)) {
            state.SkipWithError("the turn's request never arrived");
            break;
        }
        samples.append(millisecondsOf(askedAt - submittedAt));
        state.SetIterationTime(samples.last() / 1000.0);
    }
    reportSpread(state, samples, "ms");
}
BENCHMARK(BM_TextTurnSubmitToRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ScreenTurnSubmitToRequest(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a desktop: run under scripts/with-test-services.sh");
        return;
    }
    LinesWindow window(QGuiApplication::primaryScreen()->geometry(), LinesWindow::sample());
    window.show();
    if (!EventLoop::runUntil(&LinesWindow::isOnScreen, 20000)) {
        state.SkipWithError("the window of text never showed");
        return;
    }

    FakeProxy proxy;
    ProxyEnvironment environment(proxy);
    SteadyClock::time_point submittedAt, askedAt, ocrStart, ocrEnd;
    answerTurns(proxy, &askedAt);
    X11ScreenGrabber grabber;
    ScreenCapture capture(&grabber, Clock::system());
    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    recognizer->warmUp();
    PillModel::Services services;
    services.screenCapture = &capture;
    // Recognition starts as soon as the screenshot is taken.
    services.readText = [recognizer, &ocrStart, &ocrEnd](QByteArray jpeg, QSizeF size) -> QCoro::Task<QString> {
        ocrStart = SteadyClock::now();
        const QString text = co_await OCRBridge::extractTextContext(std::move(jpeg), size, recognizer);
        ocrEnd = SteadyClock::now();
        co_return text;
    };
    Pill pill(std::move(services));

    double toOcrTotal = 0, ocrTotal = 0, afterOcrTotal = 0;
    QList<double> samples;
    for (auto _ : state) {
        if (!runTurn(*pill.model, QStringLiteral("is that right"), &submittedAt, &askedAt) || ocrEnd < submittedAt) {
            state.SkipWithError("the turn did not read the screen or its request never arrived");
            break;
        }
        toOcrTotal += millisecondsOf(ocrStart - submittedAt);
        ocrTotal += millisecondsOf(ocrEnd - ocrStart);
        afterOcrTotal += millisecondsOf(askedAt - ocrEnd);
        samples.append(millisecondsOf(askedAt - submittedAt));
        state.SetIterationTime(samples.last() / 1000.0);
    }
    reportSpread(state, samples, "ms");
    const double n = double(state.iterations());
    state.counters["to_ocr_ms"] = toOcrTotal / n;
    state.counters["ocr_ms"] = ocrTotal / n;
    state.counters["after_ocr_ms"] = afterOcrTotal / n;
}
BENCHMARK(BM_ScreenTurnSubmitToRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The screenshot as a screen turn takes it.
void BM_ScreenCapture(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs a desktop: run under scripts/with-test-services.sh");
        return;
    }
    X11ScreenGrabber grabber;
    ScreenCapture capture(&grabber, Clock::system());
    for (auto _ : state) {
        const auto start = SteadyClock::now();
        benchmark::DoNotOptimize(EventLoop::await(capture.captureCurrent(1280, 0.65), 20000));
        state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - start).count());
    }
}
BENCHMARK(BM_ScreenCapture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

QByteArray chunked(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

// The reply streams from a raw socket, so the test owns the moment each piece is written.
void BM_PieceAtSocketToBubbleText(benchmark::State &state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    qputenv("BRENVOLL_WORKER_URL", QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()).toUtf8());
    qunsetenv("ANTHROPIC_API_KEY");
    Pill pill(PillModel::Services{});
    SteadyClock::time_point shownAt;
    qsizetype shownLength = 0;
    QObject::connect(&pill.store, &ConversationStore::messageChanged, [&](const QUuid &, const QUuid &) {
        const std::optional<Conversation> active = pill.store.active();
        if (active && !active->messages.isEmpty() && active->messages.last().text.size() > shownLength) {
            shownLength = active->messages.last().text.size();
            shownAt = SteadyClock::now();
        }
    });

    pill.model->setQuery(QStringLiteral("tell me a long story"));
    pill.model->submit();
    QTcpSocket *socket = nullptr;
    QByteArray request;
    if (!EventLoop::runUntil(
            [&] {
                if (!socket && server.hasPendingConnections())
                    socket = server.nextPendingConnection();
                if (socket)
                    request += socket->readAll();
                return request.contains("\r\n\r\n") && request.contains("\"stream\":true");
            },
            10000)) {
        state.SkipWithError("no request arrived");
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    socket->flush();

    const QByteArray event = "data: {\"choices\":[{\"delta\":{\"content\":\"word \"}}]}\n\n";
    double lateTotal = 0;
    int lateCount = 0;
    QList<double> samples;
    for (auto _ : state) {
        shownAt = {};
        const auto sentAt = SteadyClock::now();
        socket->write(chunked(event));
        socket->flush();
        if (!EventLoop::runUntil([&] { return shownAt != SteadyClock::time_point{}; }, 10000)) {
            state.SkipWithError("the piece never reached the bubble");
            break;
        }
        samples.append(std::chrono::duration<double, std::micro>(shownAt - sentAt).count());
        state.SetIterationTime(samples.last() / 1e6);
        // Each piece re-cleans the whole open bubble, so the long end is reported apart.
        if (shownLength > 8000) {
            lateTotal += samples.last();
            ++lateCount;
        }
    }
    reportSpread(state, samples, "us");
    state.counters["bubble_chars"] = double(shownLength);
    state.counters["past_8k_chars_us"] = lateCount ? lateTotal / lateCount : 0.0;
    socket->write(chunked("data: [DONE]\n\n") + "0\r\n\r\n");
    socket->flush();
    pill.model->newChat();
    qunsetenv("BRENVOLL_WORKER_URL");
}
// 2000 pieces: a bubble of 10,000 characters, about as long as a reply gets.
BENCHMARK(BM_PieceAtSocketToBubbleText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
} // namespace

int main(int argc, char **argv)
{
    TestHome::install();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
