/*
 * Keeps the conversation list and the active id in memory and carries them to and from one JSON
 * file. A typical mutation changes m_conversations, emits its fine-grained signal, then changed(),
 * then calls save(), which restarts a timer. When the timer fires, flush() copies the state into
 * m_latest and queues writeLatest(), which encodes and writes it on the serial queue. Only
 * m_latest is shared with that queue, under m_latestMutex; the rest stays with the main thread.
 * Loading happens once, in the constructor.
 */
#include "pill/ConversationStore.h"

#include "pill/ChatCodec.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

PARLUNE_LOGGING_CATEGORY(lcConversationStore, "ConversationStore")

namespace {
// Removes every item with the identifier, from the end so each reported row is still valid
// when it is reported; returns whether any went.
template<typename Item, typename OnRemoved>
bool removeEvery(QList<Item> &items, const QUuid &id, OnRemoved onRemoved)
{
    // Walking down keeps the rows still to visit unshifted. With matches at rows 1 and 3 it
    // reports 3, then 1, and both were right when reported. It goes on after a match, so duplicate
    // identifiers all go.
    bool removed = false;
    for (qsizetype row = items.size() - 1; row >= 0; --row) {
        if (items[row].id != id)
            continue;
        items.removeAt(row);
        removed = true;
        onRemoved(int(row));
    }
    return removed;
}
} // namespace

ConversationStore::ConversationStore(QObject *parent)
    : ConversationStore(defaultFileUrl(), nullptr, {}, parent)
{
}

// A null clock falls back to the system clock and an empty writer to JsonFile::writeBytes, so a
// caller can replace either one alone.
ConversationStore::ConversationStore(QString fileUrl, const Clock *clock, Writer writer, QObject *parent)
    : QObject(parent)
    , m_fileUrl(std::move(fileUrl))
    , m_clock(clock ? clock : &Clock::system())
    , m_writer(writer ? std::move(writer) : Writer(&JsonFile::writeBytes))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.tovrine.brenvoll.conversation-store")))
{
    // Single shot: one quiet period gives one flush, and the timer rests until the next save().
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDebounceMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &ConversationStore::flush);
    // A change made just before quitting would otherwise never reach the file.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ConversationStore::flushPendingSave);

    // A folder that cannot be made is noticed by the writes, which log.
    AppPaths::ensurePrivateDir(QFileInfo(m_fileUrl).absolutePath());
    load();
}

ConversationStore::~ConversationStore()
{
    // Queued jobs hold a bare this, so the queue has to run dry before the members go.
    flushPendingSave();
}

QString ConversationStore::defaultFileUrl()
{
    return QDir(AppPaths::brenvollDir()).filePath(QStringLiteral("conversations.json"));
}

// With no active conversation the key is left out, and decode() reads a missing key back as no
// active id.
nlohmann::ordered_json ConversationStore::encode(const Snapshot &snapshot)
{
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    if (snapshot.activeId)
        document["activeId"] = ChatCodec::uuidString(*snapshot.activeId);
    nlohmann::ordered_json conversations = nlohmann::ordered_json::array();
    for (const Conversation &conversation : snapshot.conversations)
        conversations.push_back(conversation);
    document["conversations"] = std::move(conversations);
    return document;
}

// All or nothing: the first record that fails to convert throws, and no partial snapshot comes
// back.
ConversationStore::Snapshot ConversationStore::decode(const nlohmann::ordered_json &document)
{
    ChatCodec::requireObject(document, "conversations file");
    Snapshot snapshot;
    if (ChatCodec::optional(document, "activeId"))
        snapshot.activeId = ChatCodec::uuid(document, "activeId");
    const auto &conversations = ChatCodec::required(document, "conversations");
    if (!conversations.is_array())
        throw ChatCodec::DecodeError(QStringLiteral("\"conversations\" is not an array"));
    for (const auto &conversation : conversations)
        snapshot.conversations.append(conversation.get<Conversation>());
    return snapshot;
}

// Fills the members without signals, since it runs in the constructor before anyone can connect. A
// missing file, or one that was set aside, leaves the store empty with no active id.
void ConversationStore::load()
{
    QFile file(m_fileUrl);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        // Writing would replace what could not be read; keep it for the user instead.
        JsonFile::setAside(m_fileUrl, QStringLiteral("unreadable: ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    Snapshot snapshot;
    try {
        snapshot = decode(BoundedJson::parse<nlohmann::ordered_json>(bytes.constData(), bytes.constData() + bytes.size(), JsonFile::maxDepth));
    } catch (const std::exception &error) {
        Log::warning(lcConversationStore(),
                     QStringLiteral("conversations.json decode failed: ") + QString::fromUtf8(error.what()));
        // One bad record must not cost every conversation at the next save.
        JsonFile::setAside(m_fileUrl, QStringLiteral("does not decode"));
        return;
    }

    // Newest first. Being stable, the sort keeps conversations with equal times in the order the
    // file had them.
    std::stable_sort(snapshot.conversations.begin(), snapshot.conversations.end(),
                     [](const Conversation &a, const Conversation &b) { return a.updatedAt > b.updatedAt; });
    // A reply cut off by a quit never finishes; it must not show as typing for ever.
    for (Conversation &conversation : snapshot.conversations) {
        for (ChatMessage &message : conversation.messages)
            message.isStreaming = false;
    }
    m_conversations = std::move(snapshot.conversations);
    // An identifier that names no conversation would make append() drop every message.
    if (snapshot.activeId && indexOf(*snapshot.activeId) >= 0)
        m_activeId = snapshot.activeId;
    else if (!m_conversations.isEmpty())
        m_activeId = m_conversations.first().id;
}

// Linear search that gives the first match, or -1. An index holds only until the list next changes
// order or size.
int ConversationStore::indexOf(QUuid conversationId) const
{
    for (int i = 0; i < m_conversations.size(); ++i) {
        if (m_conversations[i].id == conversationId)
            return i;
    }
    return -1;
}

// Leaves the active id as it is, even if the new list does not contain it; active() then returns
// nothing and append() starts a new conversation.
void ConversationStore::setConversations(QList<Conversation> conversations)
{
    m_conversations = std::move(conversations);
    Q_EMIT conversationsReset();
    Q_EMIT changed();
}

// Does not save by itself; startNew(), switchTo() and deleteConversation() call save() after it.
// Setting the same id again emits nothing.
void ConversationStore::setActiveId(std::optional<QUuid> id)
{
    if (m_activeId == id)
        return;
    m_activeId = id;
    Q_EMIT activeIdChanged();
    Q_EMIT changed();
}

std::optional<Conversation> ConversationStore::active() const
{
    if (!m_activeId)
        return std::nullopt;
    return conversation(*m_activeId);
}

std::optional<Conversation> ConversationStore::conversation(QUuid id) const
{
    const int index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    return m_conversations[index];
}

// The row is inserted and announced before the id becomes active, so a slot on activeIdChanged()
// can already find the conversation in the list.
QUuid ConversationStore::startNew()
{
    const QDateTime now = m_clock->now();
    const Conversation conversation{QUuid::createUuid(), std::nullopt, now, now, {}};
    m_conversations.prepend(conversation);
    Q_EMIT conversationInserted(0);
    Q_EMIT changed();
    setActiveId(conversation.id);
    save();
    return conversation.id;
}

// An unknown id changes nothing. The active id changes before the row moves, so slots on
// activeIdChanged() still see the old order. For a conversation already in front no move is
// signalled.
void ConversationStore::switchTo(QUuid id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    setActiveId(id);
    if (index > 0) {
        m_conversations.move(index, 0);
        Q_EMIT conversationMoved(index, 0);
        Q_EMIT changed();
    }
    save();
}

// The index must be valid; both callers check it or have just created the row. The conversation
// keeps its place although updatedAt moves on; the order by time is only made again at the next
// load.
void ConversationStore::insertMessage(int conversationIndex, const ChatMessage &message)
{
    Conversation &conversation = m_conversations[conversationIndex];
    conversation.messages.append(message);
    conversation.updatedAt = m_clock->now();
    // Copies: a slot may change the list while the signals go out.
    const QUuid id = conversation.id;
    const int row = int(conversation.messages.size() - 1);
    Q_EMIT messageInserted(id, row);
    Q_EMIT conversationChanged(id);
    Q_EMIT changed();
    save();
}

void ConversationStore::append(ChatMessage message)
{
    int index = m_activeId ? indexOf(*m_activeId) : -1;
    if (index < 0) {
        // Also when the active identifier names no conversation: the message must land somewhere.
        startNew();
        index = 0;
    }
    insertMessage(index, message);
}

// Unlike append(), this starts nothing: a message for a conversation that has been deleted is
// dropped.
void ConversationStore::appendTo(QUuid conversationId, ChatMessage message)
{
    const int index = indexOf(conversationId);
    if (index >= 0)
        insertMessage(index, message);
}

void ConversationStore::updateMessage(QUuid id, const QString &text, bool isStreaming)
{
    if (m_activeId)
        updateMessage(*m_activeId, id, text, isStreaming);
}

void ConversationStore::updateMessage(QUuid conversationId, QUuid id, const QString &text, bool isStreaming)
{
    editMessage(conversationId, id, [&](ChatMessage &message) {
        message.text = text;
        message.isStreaming = isStreaming;
    });
}

// The edit runs before any signal, so slots see the finished message. Every edit moves updatedAt,
// including a reaction or an unanswered mark, and so counts as recent activity when the next load
// sorts.
void ConversationStore::editMessage(QUuid conversationId, QUuid messageId,
                                    const std::function<void(ChatMessage &)> &edit)
{
    const int index = indexOf(conversationId);
    if (index < 0)
        return;
    Conversation &conversation = m_conversations[index];
    const auto message = std::find_if(conversation.messages.begin(), conversation.messages.end(),
                                      [&](const ChatMessage &m) { return m.id == messageId; });
    if (message == conversation.messages.end())
        return;
    edit(*message);
    conversation.updatedAt = m_clock->now();
    Q_EMIT messageChanged(conversationId, messageId);
    Q_EMIT conversationChanged(conversationId);
    Q_EMIT changed();
    save();
}

void ConversationStore::removeMessage(QUuid id)
{
    if (m_activeId)
        removeMessage(*m_activeId, id);
}

void ConversationStore::removeMessage(QUuid conversationId, QUuid id)
{
    const int index = indexOf(conversationId);
    if (index < 0)
        return;
    // The messages go without touching updatedAt, so no conversationChanged() follows.
    if (removeEvery(m_conversations[index].messages, id,
                    [&](int row) { Q_EMIT messageRemoved(conversationId, row); }))
        Q_EMIT changed();
    save();
}

// Works as a switch: a second call with the same emoji takes the reaction off again.
void ConversationStore::toggleReaction(const QString &emoji, QUuid messageId)
{
    if (!m_activeId)
        return;
    editMessage(*m_activeId, messageId, [&](ChatMessage &message) {
        const qsizetype at = message.reactions.indexOf(emoji);
        if (at >= 0)
            message.reactions.removeAt(at);
        else
            message.reactions.append(emoji);
    });
}

void ConversationStore::markUnanswered(QUuid conversationId, QUuid messageId)
{
    editMessage(conversationId, messageId, [](ChatMessage &message) { message.unanswered = true; });
}

void ConversationStore::setTitle(const QString &title, QUuid conversationId)
{
    const int index = indexOf(conversationId);
    if (index < 0)
        return;
    QString kept = title.trimmed();
    // Counted in graphemes, so a combined emoji is never split. One place is kept for the
    // ellipsis: a title of 100 becomes 79 plus the mark, 80 in all, or fewer if the cut leaves a
    // space at the end to trim.
    if (Graphemes::count(kept) > maxTitleLength)
        kept = Graphemes::left(kept, maxTitleLength - 1).trimmed() + u'…';
    // updatedAt stays, so a rename does not lift the conversation when the next load sorts.
    m_conversations[index].title = kept;
    Q_EMIT conversationChanged(conversationId);
    Q_EMIT changed();
    save();
}

void ConversationStore::deleteConversation(QUuid id)
{
    if (removeEvery(m_conversations, id, [&](int row) { Q_EMIT conversationRemoved(row); }))
        Q_EMIT changed();
    // Runs after the removal, so the first conversation is one that remains. Deleting an inactive
    // conversation leaves the active id alone.
    if (m_activeId == id)
        setActiveId(m_conversations.isEmpty() ? std::nullopt : std::optional(m_conversations.first().id));
    save();
}

void ConversationStore::restore(Conversation conversation, int index)
{
    if (indexOf(conversation.id) >= 0)
        return;
    // The list may have shrunk since the deletion: index 9 in a list of 3 becomes 3, which
    // appends.
    index = std::clamp(index, 0, int(m_conversations.size()));
    m_conversations.insert(index, std::move(conversation));
    Q_EMIT conversationInserted(index);
    Q_EMIT changed();
    save();
}

void ConversationStore::save()
{
    // Starting a running timer restarts it: with changes at 0, 200 and 400 ms the flush comes at
    // about 700 ms.
    m_saveTimer.start();
}

void ConversationStore::flush()
{
    m_saveTimer.stop();
    {
        std::lock_guard lock(m_latestMutex);
        // The job works on this copy, so the main thread can go on changing the list during the
        // write. A snapshot not yet taken is replaced, not queued behind.
        m_latest = Snapshot{m_activeId, m_conversations};
    }
    m_queue->async([this] { writeLatest(); });
}

void ConversationStore::flushPendingSave()
{
    if (m_saveTimer.isActive())
        flush();
    // The queue is serial, so an empty job that has finished means every earlier write has
    // finished too. This wait is needed even when no timer was running, as a flush may still be on
    // its way.
    m_queue->sync([] {});
}

void ConversationStore::writeLatest()
{
    std::optional<Snapshot> snapshot;
    {
        std::lock_guard lock(m_latestMutex);
        // Swapping leaves m_latest empty and keeps encoding and disk work outside the lock, so
        // flush() never waits for a write. If two flushes come before the first job runs, that job
        // writes the second snapshot and the next job finds nothing.
        snapshot.swap(m_latest);
    }
    // An earlier job already wrote the newest snapshot.
    if (!snapshot)
        return;
    QString failure;
    try {
        if (!m_writer(m_fileUrl, JsonFile::encode(encode(*snapshot), JsonFile::Style::PrettySorted)))
            failure = QStringLiteral("could not write ") + m_fileUrl;
    } catch (const std::exception &error) {
        // An exception is turned into a log line here and does not leave the job. The snapshot is
        // not tried again, but the next save writes the whole state anyway.
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty())
        Log::line(lcConversationStore(), QStringLiteral("Brenvoll ConversationStore: save failed — ") + failure);
}
