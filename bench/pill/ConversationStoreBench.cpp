// A large history (200 conversations of 100 messages) under the conversation store: the
// main-thread cost of one streamed piece (update plus the debounce restart), the encoding and
// atomic write the background queue does per flush, and the load at launch.
#include "pill/ConversationStore.h"
#include "platform/JsonFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
// The three benchmarks share this size, 200 × 100 = 20,000 messages, so changing either constant
// shifts all their timings.
constexpr int conversationCount = 200;
constexpr int messagesPerConversation = 100;

QList<Conversation> largeHistory()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<Conversation> conversations;
    for (int c = 0; c < conversationCount; ++c) {
        // The fourth field steps back one second per conversation, so the list runs newest first:
        // index 0 holds now, index 199 holds now minus 199 s.
        Conversation conversation{QUuid::createUuid(), std::nullopt, now, now.addSecs(-c), {}};
        for (int m = 0; m < messagesPerConversation; ++m) {
            // Even indexes are the user's, so each conversation opens with the user and, at 100
            // messages, ends with the assistant at index 99.
            const auto role = m % 2 ? ChatMessage::Role::Assistant : ChatMessage::Role::User;
            const QString text = QStringLiteral("Message %1 of a long chat, café ☕️ and more words").arg(m);
            conversation.messages.append(ChatMessage::make(role, text, now));
        }
        conversations.append(conversation);
    }
    return conversations;
}

void BM_StreamedPiece(benchmark::State &state)
{
    // Declared before the store so that it is destroyed after it: the folder outlives the store
    // that was given a path inside it.
    QTemporaryDir dir;
    ConversationStore store(dir.filePath(QStringLiteral("conversations.json")), nullptr);
    store.setConversations(largeHistory());
    // append() below is given no conversation id, so the active one is set first.
    store.setActiveId(store.conversations().first().id);
    const ChatMessage reply =
        ChatMessage::make(ChatMessage::Role::Assistant, QString(), QDateTime::currentDateTimeUtc(), true);
    store.append(reply);
    QString text;
    for (auto _ : state) {
        // Each update passes the whole text so far, 5 characters longer every time (5,000 after
        // 1,000 iterations), so the mean depends on the iteration count.
        text += QStringLiteral("word ");
        store.updateMessage(reply.id, text, true);
    }
}
BENCHMARK(BM_StreamedPiece)->Unit(benchmark::kMicrosecond);

void BM_EncodeAndWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conversations.json"));
    // Built outside the loop, so generating the history is not timed.
    const ConversationStore::Snapshot snapshot{std::nullopt, largeHistory()};
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded =
            JsonFile::encode(ConversationStore::encode(snapshot), JsonFile::Style::PrettySorted);
        JsonFile::writeBytes(path, encoded);
        bytes = encoded.size();
    }
    state.counters["file_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_EncodeAndWrite)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conversations.json"));
    JsonFile::writeBytes(path, JsonFile::encode(ConversationStore::encode({std::nullopt, largeHistory()}),
                                                JsonFile::Style::PrettySorted));
    for (auto _ : state) {
        // Constructed and destroyed within the iteration, so the destructor is timed too.
        ConversationStore store(path, nullptr);
        benchmark::DoNotOptimize(store.conversations().size());
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);
} // namespace
