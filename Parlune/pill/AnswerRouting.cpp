#include "pill/AnswerRouting.h"

#include <algorithm>

bool AnswerRouting::asks(const QString &text)
{
    // Generous on purpose: taking a remark for a question only keeps an answer from a task.
    return text.contains(u'?') || text.contains(u'\uFF1F');
}

std::optional<QUuid> AnswerRouting::taskAnswered(const QList<ChatMessage> &messages, const QList<Waiting> &waiting,
                                                 std::optional<QUuid> replyTarget,
                                                 const QSet<QUuid> &shownWhenTypingBegan)
{
    // Each waiting task's question as the chat shows it: its latest bubble with that text.
    struct Shown {
        QUuid taskId;
        qsizetype index;
    };
    QList<Shown> questions;
    for (const Waiting &task : waiting) {
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            if (messages[i].role == ChatMessage::Role::Assistant && messages[i].text == task.question) {
                questions.append({task.taskId, i});
                break;
            }
        }
    }

    if (replyTarget) {
        std::optional<QUuid> answered;
        for (const Shown &question : std::as_const(questions)) {
            if (messages[question.index].id != *replyTarget)
                continue;
            if (answered)
                return std::nullopt; // two tasks ask the same words in one bubble: neither is meant
            answered = question.taskId;
        }
        return answered;
    }

    qsizetype lastUser = -1;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].role == ChatMessage::Role::User) {
            lastUser = i;
            break;
        }
    }
    // Every question still open counts, the chat's own since the user last spoke among them.
    qsizetype open = questions.size();
    for (qsizetype i = lastUser + 1; i < messages.size(); ++i) {
        if (messages[i].role != ChatMessage::Role::Assistant || !asks(messages[i].text))
            continue;
        const bool taskQuestion = std::any_of(questions.cbegin(), questions.cend(),
                                              [i](const Shown &question) { return question.index == i; });
        if (!taskQuestion)
            ++open;
    }
    if (open != 1 || questions.size() != 1)
        return std::nullopt;
    const Shown &only = questions.first();
    // Passed over by the user's later message, or arrived while they typed: it waits for a reply.
    if (only.index < lastUser || !shownWhenTypingBegan.contains(messages[only.index].id))
        return std::nullopt;
    return only.taskId;
}
