/*
 * Checks how text typed into the chat is matched to a task that waits for an answer.
 * AnswerRouting::taskAnswered gets the chat, the waiting questions, the message replied to and the
 * ids shown when typing began; it returns the task's id, or nothing when the text could be meant
 * for something else. A reply to a question's own message settles the match. Without a reply
 * target, the cases want one waiting question, on screen before typing began, with no rival
 * question from the chat and no later user message.
 */
#include "pill/AnswerRouting.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {
ChatMessage user(const QString &text)
{
    return ChatMessage::make(ChatMessage::Role::User, text, QDateTime::currentDateTimeUtc());
}
ChatMessage assistant(const QString &text)
{
    return ChatMessage::make(ChatMessage::Role::Assistant, text, QDateTime::currentDateTimeUtc());
}

QSet<QUuid> ids(const QList<ChatMessage> &messages)
{
    QSet<QUuid> out;
    for (const ChatMessage &message : messages)
        out.insert(message.id);
    return out;
}
} // namespace

TEST(AnswerRouting, AnAnswerGoesOnlyToTheQuestionItWasMeantFor)
{
    const QString confirm = QStringLiteral("Run gog with these arguments?\n  gmail\nReply yes to let me.");
    const QString other = QStringLiteral("Which calendar should I use?");
    const QUuid gog = QUuid::createUuid();
    const QUuid calendar = QUuid::createUuid();
    // Each message is built once and reused in the rows: make gives a new message a fresh id, and
    // the reply targets and shown sets refer to these ids.
    const ChatMessage job = user(QStringLiteral("mail the report to bob"));
    const ChatMessage onIt = assistant(QStringLiteral("On it — I'll work on this and ping you here as I go."));
    const ChatMessage question = assistant(confirm);
    const ChatMessage chatAsks = assistant(QStringLiteral("Want the forecast for tomorrow too?"));
    const ChatMessage chatSays = assistant(QStringLiteral("It is sunny."));
    const ChatMessage weather = user(QStringLiteral("what's the weather"));
    const ChatMessage second = assistant(other);

    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        QList<AnswerRouting::Waiting> waiting;
        // Id of a chat message, whereas `answered` is the id of a task: a reply to `second` must
        // yield `calendar`.
        std::optional<QUuid> replyTarget;
        // The messages on screen when the text was begun; all of them when empty.
        QList<ChatMessage> shownWhenTyping;
        std::optional<QUuid> answered;
    };
    // A waiting entry carries the question's text, not its message id. In the row with only {job,
    // onIt} no message has that text, so nothing is answered.
    const QList<AnswerRouting::Waiting> gogWaits{{gog, confirm}};
    const Case cases[] = {
        {"the one question, shown before typing", {job, onIt, question}, gogWaits, {}, {}, gog},
        {"the one question arrived while the user typed", {job, onIt, question}, gogWaits, {}, {job, onIt}, {}},
        {"the chat asked too", {weather, chatAsks, question}, gogWaits, {}, {}, {}},
        {"the chat asked after the question", {job, question, chatAsks}, gogWaits, {}, {}, {}},
        {"the chat only remarked", {weather, chatSays, question}, gogWaits, {}, {}, gog},
        {"the user spoke after the question", {job, question, weather, chatSays}, gogWaits, {}, {}, {}},
        {"replied to the question", {weather, chatAsks, question}, gogWaits, question.id, {weather, chatAsks}, gog},
        {"replied to a question the user passed", {job, question, weather, chatSays}, gogWaits, question.id, {}, gog},
        {"replied to the chat", {job, question, chatAsks}, gogWaits, chatAsks.id, {}, {}},
        {"two tasks wait", {job, question, second}, {{gog, confirm}, {calendar, other}}, {}, {}, {}},
        {"replied to the second task", {job, question, second}, {{gog, confirm}, {calendar, other}}, second.id, {}, calendar},
        {"the question is not in the chat", {job, onIt}, gogWaits, {}, {}, {}},
        {"nothing waits", {job, question}, {}, question.id, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list stands for the whole chat, so a row cannot describe a screen that showed
        // no messages.
        const QSet<QUuid> shown = ids(c.shownWhenTyping.isEmpty() ? c.messages : c.shownWhenTyping);
        EXPECT_EQ(AnswerRouting::taskAnswered(c.messages, c.waiting, c.replyTarget, shown), c.answered);
    }
}
