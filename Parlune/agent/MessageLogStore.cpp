/*
 * Turns each logged event into one JSON line and appends it to a file named after the UTC day.
 * append cleans the fields on the caller's thread by walking the QVariant tree, then passes the
 * resulting JSON to a serial queue, where write adds time, lane, direction and event and does the
 * disk work. One number that is not finite, at any depth, drops the whole line. m_lock keeps
 * queued writes and the setup of the review comments file apart. Failed writes end in the
 * application log, not at the caller.
 */
#include "agent/MessageLogStore.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/JsonFile.h"
#include "platform/Log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

PARLUNE_LOGGING_CATEGORY(lcMessageLogStore, "MessageLogStore")

namespace {
std::string utf8Of(const QString &text)
{
    return text.toStdString();
}

// Converted to UTC before the Z is added, so 14:05:09 at UTC+2 becomes 12:05:09Z. Fractions of a
// second are dropped.
QString isoSeconds(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

// Thrown from any depth of clean() and caught in sanitizedFields(), which saves every level from
// passing a failure upwards.
struct NotFinite {};

// Declared ahead because clean() and the two container helpers call each other.
nlohmann::ordered_json clean(const QVariant &value, const std::optional<QString> &key);

nlohmann::ordered_json cleanList(const QVariantList &items)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // Items have no key of their own, so only their content is cleaned; maps inside the list still
    // have their keys checked.
    for (const QVariant &item : items)
        array.push_back(clean(item, std::nullopt));
    return array;
}

// One body for QVariantMap and QVariantHash, whose iterators both offer key() and value(). The
// ordered JSON keeps the order of iteration: sorted for a map, unspecified for a hash.
template<typename Map>
nlohmann::ordered_json cleanMap(const Map &map)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        object[utf8Of(it.key())] = clean(it.value(), it.key());
    return object;
}

nlohmann::ordered_json clean(const QVariant &value, const std::optional<QString> &key)
{
    // Checked before the type, so a whole map or list under a sensitive key is replaced without
    // being visited.
    if (key && MessageLogStore::isSensitiveKey(*key))
        return "[redacted]";
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::QVariantMap:
        return cleanMap(value.toMap());
    case QMetaType::QVariantHash:
        return cleanMap(value.toHash());
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return cleanList(value.toList());
    case QMetaType::QString:
        return utf8Of(MessageLogStore::truncated(value.toString()));
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // Kept apart from the signed types: an unsigned 64-bit value above the signed maximum
        // would turn negative there.
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // JSON has no NaN or infinity; such a line is not written at all.
        if (!std::isfinite(number))
            throw NotFinite{};
        return number;
    }
    case QMetaType::QUrl: {
        const QUrl url = value.toUrl();
        // Only the path is kept, with percent codes decoded: scheme, host and query do not get
        // into the log, and "/a%20b" is written as "/a b".
        return utf8Of(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
    }
    case QMetaType::QDateTime:
        return utf8Of(isoSeconds(value.toDateTime()));
    case QMetaType::QByteArray:
        // The pairs become a JSON object, so three bytes are logged as type "data" with bytes 3
        // and their content is left out.
        return {{"type", "data"}, {"bytes", value.toByteArray().size()}};
    default:
        break;
    }
    // Tried before the text form below, so that other list types stay arrays and each of their
    // items is cleaned too.
    if (value.canConvert<QVariantList>())
        return cleanList(value.toList());
    QString description;
    QDebug(&description).noquote().nospace() << value;
    return utf8Of(MessageLogStore::truncated(description));
}
} // namespace

const QString MessageLogStore::reviewCommentsText = QStringLiteral(
    "# Parlune Agent Review Comments\n"
    "\n"
    "Scribble feedback here when Lune Agent does something wrong (or right). When you say \"fix what I flagged\", "
    "the agent reads this file and addresses each entry.\n"
    "\n"
    "Format suggestion (one block per item):\n"
    "\n"
    "## YYYY-MM-DD - short topic\n"
    "What was wrong + what to do differently.\n");

MessageLogStore &MessageLogStore::shared()
{
    static MessageLogStore *instance = new MessageLogStore;
    return *instance;
}

MessageLogStore::MessageLogStore(QString logDirectory, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_logDirectory(logDirectory.isEmpty() ? QDir(AppPaths::parluneDir()).filePath(QStringLiteral("logs"))
                                            : std::move(logDirectory))
    , m_clock(clock ? *clock : Clock::system())
{
    // Every conversation ends up here: the folder is the user's alone.
    AppPaths::ensurePrivateDir(m_logDirectory);
    ensureAgentReviewCommentsFile();
}

MessageLogStore::~MessageLogStore() = default;

QString MessageLogStore::currentLogFile() const
{
    // Worked out at each call, so a running application moves on to a new file at midnight UTC.
    const QString day = m_clock.now().toUTC().toString(QStringLiteral("yyyy-MM-dd"));
    return QDir(m_logDirectory).filePath(QStringLiteral("messages-") + day + QStringLiteral(".jsonl"));
}

QString MessageLogStore::reviewCommentsFile() const
{
    return QDir(m_logDirectory).filePath(QStringLiteral("agent-review-comments.md"));
}

bool MessageLogStore::isSensitiveKey(const QString &key)
{
    const QString lowered = key.toLower();
    static const QStringList parts{QStringLiteral("api_key"),  QStringLiteral("apikey"), QStringLiteral("authorization"),
                                   QStringLiteral("password"), QStringLiteral("secret"), QStringLiteral("token")};
    // "x-api-key" needs its own test because its hyphens match neither "api_key" nor "apikey". The
    // others match anywhere in the key: "refreshToken" is caught by "token".
    return lowered == QStringLiteral("x-api-key")
        || std::any_of(parts.begin(), parts.end(), [&](const QString &part) { return lowered.contains(part); });
}

QString MessageLogStore::truncated(const QString &text, qsizetype maxLength)
{
    const QString head = Graphemes::left(text, maxLength);
    if (head.size() == text.size())
        return text;
    // Counted only when something was cut, in the same units as the limit. With a limit of 5,
    // "abcdefgh" becomes "abcde... [truncated 3 chars]", so the result can be longer than the
    // limit.
    const qsizetype removed = Graphemes::count(text) - maxLength;
    return head + QStringLiteral("... [truncated ") + QString::number(removed) + QStringLiteral(" chars]");
}

std::optional<nlohmann::ordered_json> MessageLogStore::sanitizedFields(const QVariantMap &fields)
{
    try {
        return cleanMap(fields);
    } catch (const NotFinite &) {
        return std::nullopt;
    }
}

void MessageLogStore::append(const QString &lane, const QString &direction, const QString &event,
                             const QVariantMap &fields)
{
    // Done before queuing, so the queued job owns plain JSON and does not depend on the caller's
    // values.
    std::optional<nlohmann::ordered_json> cleaned = sanitizedFields(fields);
    m_writeQueue.async([this, lane, direction, event, cleaned = std::move(cleaned)] {
        write(lane, direction, event, cleaned);
    });
}

void MessageLogStore::flush()
{
    // The queue runs its jobs in order, so this empty one finishes only after every line queued
    // before it was handled.
    m_writeQueue.sync([] {});
}

void MessageLogStore::write(const QString &lane, const QString &direction, const QString &event,
                            const std::optional<nlohmann::ordered_json> &fields)
{
    std::lock_guard guard(m_lock);
    const auto failed = [](const QString &description) {
        Log::warning(lcMessageLogStore(), QStringLiteral("write failed: ") + description);
    };
    // The folder may have been deleted while the application runs.
    if (!AppPaths::ensurePrivateDir(m_logDirectory)) {
        failed(QStringLiteral("cannot create ") + m_logDirectory);
        return;
    }
    // Tested after the folder check, so even a dropped line brings back a deleted folder.
    if (!fields)
        return;
    QByteArray line;
    try {
        // The timestamp is taken here, when the line is written, not when append() was called.
        const nlohmann::ordered_json object = {
            {"timestamp", utf8Of(isoSeconds(m_clock.now()))},
            {"lane", utf8Of(lane)},
            {"direction", utf8Of(direction)},
            {"event", utf8Of(event)},
            {"fields", *fields},
        };
        // The newline goes out in the same append as the object, which keeps one record to a line.
        line = JsonFile::encode(object, JsonFile::Style::JsonLine) + '\n';
    } catch (const std::exception &error) {
        failed(QString::fromUtf8(error.what()));
        return;
    }

    QString error;
    if (!AtomicFile::append(currentLogFile(), line, &error))
        failed(error);
}

void MessageLogStore::ensureAgentReviewCommentsFile()
{
    std::lock_guard guard(m_lock);
    if (!AppPaths::ensurePrivateDir(m_logDirectory)) {
        Log::warning(lcMessageLogStore(),
                     QStringLiteral("review comment file setup failed: cannot create ") + m_logDirectory);
        return;
    }
    const QString path = reviewCommentsFile();
    // An existing file is left as it is, because it holds the user's own notes; this makes
    // repeated calls harmless to them.
    if (QFileInfo::exists(path))
        return;
    if (!JsonFile::writeBytes(path, reviewCommentsText.toUtf8()))
        Log::warning(lcMessageLogStore(), QStringLiteral("review comment file setup failed: cannot write ") + path);
}
