// Throughput of the event-stream line parser, and the delay between a piece's last byte being
// written to the client's socket and that piece reaching a coroutine consumer.
#include "app/cloud/ClaudeClient.h"
#include "app/cloud/SseLineParser.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {
using Clock = std::chrono::steady_clock;

// A recorded-style Anthropic stream: ~4 MB of text deltas with CRLF line breaks.
QByteArray recordedStream()
{
    QByteArray stream = "event: message_start\r\ndata: {\"type\":\"message_start\"}\r\n\r\n";
    int i = 0;
    // The size is tested before each append, so the stream ends a little over 4 MiB: by part of
    // one delta and the closing message_stop event.
    while (stream.size() < 4 * 1024 * 1024) {
        // The counter makes each delta's text different, and the accented letter puts a multi-byte
        // character in every one, so a chunk border may fall inside a character.
        const nlohmann::json event = {{"type", "content_block_delta"}, {"index", 0},
                                      {"delta", {{"type", "text_delta"}, {"text", "word" + std::to_string(i++) + " caf\u00e9 "}}}};
        stream += "event: content_block_delta\r\ndata: " + QByteArray::fromStdString(event.dump()) + "\r\n\r\n";
    }
    return stream + "event: message_stop\r\ndata: {\"type\":\"message_stop\"}\r\n\r\n";
}

void BM_SseLineParserThroughput(benchmark::State &state)
{
    // Built once, outside the timed loop, so that making the JSON is not measured.
    const QByteArray stream = recordedStream();
    const qsizetype chunk = state.range(0);
    QList<QByteArray> lines;
    for (auto _ : state) {
        // A new parser for each pass keeps a partial line from one pass out of the next.
        SseLineParser parser;
        qsizetype payloads = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            lines.clear();
            // The last chunk is usually shorter than the rest; std::min keeps the slice within the
            // stream, which sliced() requires.
            parser.feed(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)), lines);
            QByteArrayView payload;
            for (const QByteArray &line : std::as_const(lines))
                payloads += SseLineParser::dataPayload(line, payload);
        }
        parser.finish(lines);
        // Uses the count, so the compiler cannot drop the parsing as dead work.
        benchmark::DoNotOptimize(payloads);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
// The argument is the chunk size in bytes that state.range(0) reads. At 16384 the stream takes 257
// feeds, at 1460 about 2,870.
BENCHMARK(BM_SseLineParserThroughput)->Arg(1460)->Arg(16384)->Unit(benchmark::kMillisecond);

// Consumer state shared with the benchmark loop.
struct Consumer {
    int received = 0;
    Clock::time_point arrivedAt;
    bool ended = false;
};

// The coroutine holds its own copy of the stream pointer but just a raw pointer to the consumer,
// which must therefore outlive it. An exception ends the reading in the same way as the stream's
// end does.
QCoro::Task<void> consume(ReplyStreamPtr stream, Consumer *consumer)
{
    try {
        auto generator = ReplyStream::pieces(stream);
        auto it = co_await generator.begin();
        while (it != generator.end()) {
            // Taken before anything else is done with the piece, so the bookkeeping is not part of
            // the delay.
            consumer->arrivedAt = Clock::now();
            ++consumer->received;
            co_await ++it;
        }
    } catch (...) {
    }
    // Reached after a normal end and after an exception alike; otherwise the wait for the end
    // would run to its time limit.
    consumer->ended = true;
}

// Runs the event loop until done() holds, or gives up after 10 seconds and returns false. A
// condition that already holds returns true without any events being processed.
bool spin(const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Frames bytes as one HTTP chunk: the length in hexadecimal, a line break, the bytes, a line
// break. The 63-byte event sent below gets the length "3f".
QByteArray chunked(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
}

void BM_PieceDelaySocketToConsumer(benchmark::State &state)
{
    qputenv("ANTHROPIC_API_KEY", "bench-developer-key");
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() then gives for the client's URL.
    server.listen(QHostAddress::LocalHost, 0);
    ClaudeClient client(ClaudeClient::Options{QUrl(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(server.serverPort())), nullptr});
    Consumer consumer;
    ReplyStreamPtr stream = client.streamMessage(std::nullopt, {}, QStringLiteral("hi"), std::nullopt, std::nullopt,
                                                 ClaudeClient::Model::Haiku45, 64);
    auto task = consume(stream, &consumer);

    QTcpSocket *socket = nullptr;
    QByteArray request;
    // The request may arrive in several reads, so they are gathered until both the end of the
    // headers and the body's stream flag are there. Client and server share this event loop, so
    // neither side may block.
    if (!spin([&] {
            if (!socket && server.hasPendingConnections())
                socket = server.nextPendingConnection();
            if (socket)
                request += socket->readAll();
            return request.contains("\r\n\r\n") && request.contains("\"stream\":true");
        })) {
        state.SkipWithError("no request arrived");
        return;
    }
    // Turns off the socket's batching of small writes, which could otherwise hold a piece back and
    // be counted as delay.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Chunked encoding needs no total length, so the response can stay open while pieces are sent
    // one by one.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
    socket->flush();

    const QByteArray event = "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"piece\"}}\n\n";
    for (auto _ : state) {
        // The next piece is not written until this count has risen, so there is one piece under
        // way at a time and arrivedAt belongs to it.
        const int before = consumer.received;
        const auto sentAt = Clock::now();
        socket->write(chunked(event));
        socket->flush();
        if (!spin([&] { return consumer.received > before; })) {
            state.SkipWithError("piece never arrived");
            break;
        }
        // The end is the time the consumer noted, not the time spin returned, so the wait loop's
        // own lag stays out of the result.
        state.SetIterationTime(std::chrono::duration<double>(consumer.arrivedAt - sentAt).count());
    }
    // The zero-length chunk ends the HTTP body. The wait that follows lets the coroutine finish
    // while the consumer and client it works with still exist.
    socket->write(chunked("data: {\"type\":\"message_stop\"}\n\n") + "0\r\n\r\n");
    socket->flush();
    spin([&] { return consumer.ended; });
    qunsetenv("ANTHROPIC_API_KEY");
}
BENCHMARK(BM_PieceDelaySocketToConsumer)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
} // namespace
