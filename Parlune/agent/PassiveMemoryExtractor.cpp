/*
 * Turns one finished exchange into stored memories. extractInBackground queues the work on the
 * event loop, extract builds the prompt and awaits callExtractor, and the reply text then passes
 * through saysNone and facts before the store receives single sentences. Failures inside
 * callExtractor collapse to an empty optional, so extract has one early exit for them. extract is
 * a coroutine that can outlive its object, which is why it checks a QPointer before it touches a
 * member after the wait.
 */
#include "agent/PassiveMemoryExtractor.h"

#include "agent/MemoryStore.h"
#include "app/cloud/ClaudeClient.h"
#include "platform/BoundedJson.h"
#include "platform/Graphemes.h"
#include "platform/Log.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

PARLUNE_LOGGING_CATEGORY(lcPassiveMemoryExtractor, "PassiveMemoryExtractor")

const QString PassiveMemoryExtractor::instructionText = QString::fromUtf8(
    "Look at this one short conversation between the user and Lune Agent. List ONLY durable facts about the user "
    "worth remembering across future conversations: their name, role, team, projects, people they mention by "
    "relationship, tools they use, stated preferences, decisions they've made.\n"
    "\n"
    "STRICT RULES:\n"
    "- Output one fact per line, written as a sentence from the user's perspective (\"I'm building Parlune\", \"Sam is "
    "my partner\").\n"
    "- DO NOT output ephemeral things (\"I asked about the weather\", \"I want to organise downloads now\").\n"
    "- DO NOT output Lune's actions, only user facts.\n"
    "- If there's nothing durable, output the single word: NONE\n"
    "- No preamble, no bullets, no markdown — just sentences, one per line.\n"
    "\n"
    "---\n"
    "USER said: ");

PassiveMemoryExtractor &PassiveMemoryExtractor::shared()
{
    // Allocated once and not deleted, so no destructor runs at process exit while a request may
    // still be open.
    static PassiveMemoryExtractor *instance = new PassiveMemoryExtractor(Services{});
    return *instance;
}

// m_request is built from m_services.request, so m_services has to stay declared before it in the
// class.
PassiveMemoryExtractor::PassiveMemoryExtractor(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_request(m_services.request)
{
}

MemoryStore &PassiveMemoryExtractor::store() const
{
    return m_services.store ? *m_services.store : MemoryStore::shared();
}

// instructionText ends with "USER said: ", so the user's text must come first. Each side is cut on
// its own, so a long answer cannot crowd out the user's words.
QString PassiveMemoryExtractor::prompt(const ConversationSample &sample)
{
    return instructionText + Graphemes::left(sample.userText, maxSampleLength) + QStringLiteral("\nLUNE replied: ")
        + Graphemes::left(sample.assistantText, maxSampleLength)
        + QStringLiteral("\n---\n\nDurable facts about the user:");
}

QByteArray PassiveMemoryExtractor::requestBody(const QString &prompt)
{
    // ordered_json keeps the keys in the order written here; messages is an array holding a single
    // user turn.
    const nlohmann::ordered_json body = {
        {"model", model.toStdString()},
        {"max_tokens", maxTokens},
        {"messages", nlohmann::ordered_json::array({{{"role", "user"}, {"content", prompt.toStdString()}}})},
    };
    return QByteArray::fromStdString(body.dump());
}

bool PassiveMemoryExtractor::saysNone(const QString &reply)
{
    // The first word decides, whatever follows it on the line ("NONE - nothing durable"); a
    // longer word such as "Nonetheless" is not it.
    static const QRegularExpression firstWord(QStringLiteral("^[^\\p{L}\\p{N}\\n]*([\\p{L}\\p{N}]+)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = firstWord.match(reply.trimmed());
    return match.hasMatch() && match.captured(1).compare(QStringLiteral("none"), Qt::CaseInsensitive) == 0;
}

QStringList PassiveMemoryExtractor::facts(const QString &reply)
{
    // A list number only: a fact that starts with a year or a decimal keeps its words.
    static const QRegularExpression listNumber(QStringLiteral("^\\p{N}+[.)](\\s+|$)"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList result;
    for (const QString &rawLine : reply.split(u'\n', Qt::SkipEmptyParts)) {
        QString line = rawLine.trimmed();
        // Loops because markers can be stacked; each is two UTF-16 units, hence remove(0, 2).
        // Bullets go before the number, so "- 1. Sam is my partner" ends as "Sam is my partner".
        while (line.startsWith(QStringLiteral("- ")) || line.startsWith(QStringLiteral("* "))
               || line.startsWith(QString::fromUtf8("• ")))
            line.remove(0, 2);
        line.remove(listNumber);
        line = line.trimmed();
        // A line that was only a list number, such as "2.", is empty by now and is dropped.
        if (!line.isEmpty())
            result.append(line);
    }
    return result;
}

void PassiveMemoryExtractor::extractInBackground(ConversationSample sample)
{
    // The switch is read when the work is queued; extract itself does not look at it again.
    if (!enabled || sample.userText.trimmed().isEmpty())
        return;
    // Started from the event loop, so the caller's turn finishes first.
    QTimer::singleShot(0, this, [self = QPointer(this), sample = std::move(sample)] {
        if (self)
            self->extract(sample);
    });
}

// The sample is taken by value because the coroutine frame must own it across the wait.
QCoro::Task<void> PassiveMemoryExtractor::extract(ConversationSample sample)
{
    QPointer<PassiveMemoryExtractor> self(this);
    const std::optional<QString> reply = co_await callExtractor(prompt(sample));
    if (!self)
        co_return;
    // No reply and a blank reply end alike: nothing is stored, but the signal is still emitted.
    const QString trimmed = reply ? reply->trimmed() : QString();
    if (trimmed.isEmpty()) {
        Q_EMIT extractionEnded();
        co_return;
    }
    if (saysNone(trimmed)) {
        Log::line(lcPassiveMemoryExtractor(), QStringLiteral("no durable facts from %1 sample").arg(sample.source));
        Q_EMIT extractionEnded();
        co_return;
    }
    const QStringList found = facts(trimmed);
    for (const QString &fact : found.mid(0, maxFactsPerExtraction))
        store().remember(fact);
    // The number logged is that of the facts found, before the cap: eight lines log 8 although
    // five are stored.
    Log::line(lcPassiveMemoryExtractor(),
              QStringLiteral("extracted %1 facts from %2 sample").arg(QString::number(found.size()), sample.source));
    Q_EMIT extractionEnded();
}

QCoro::Task<std::optional<QString>> PassiveMemoryExtractor::callExtractor(QString prompt)
{
    const std::optional<QString> key = ClaudeClient::devApiKey(QStringLiteral("ANTHROPIC_API_KEY"));
    // Not the agent's run: neither its task id nor the internal flag goes with this request.
    const AgentRequest::Reply reply = co_await m_request.post(key, requestBody(prompt), timeoutMs, RequestScope{});
    const auto failed = [](const QString &description) {
        Log::warning(lcPassiveMemoryExtractor(), QStringLiteral("extractor call failed: ") + description);
    };
    if (reply.transportError) {
        failed(*reply.transportError);
        co_return std::nullopt;
    }
    // A status other than 200 ends here without a log line of its own.
    if (reply.status != 200)
        co_return std::nullopt;
    nlohmann::json document;
    try {
        document = AgentRequest::parseBody(reply.body);
    } catch (const BoundedJson::Error &error) {
        failed(QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    if (!document.is_object())
        co_return std::nullopt;
    const auto content = document.find("content");
    if (content == document.end() || !content->is_array())
        co_return std::nullopt;
    // Blocks of another type are skipped, but an entry that is no object discards the whole reply.
    // With no text block the result is an empty string, not an empty optional.
    QStringList texts;
    for (const nlohmann::json &block : *content) {
        if (!block.is_object())
            co_return std::nullopt;
        const auto type = block.find("type");
        const auto text = block.find("text");
        if (type != block.end() && *type == "text" && text != block.end() && text->is_string())
            texts.append(QString::fromStdString(text->get<std::string>()));
    }
    co_return texts.join(u'\n');
}
