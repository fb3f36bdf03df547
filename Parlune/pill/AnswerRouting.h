#pragma once

#include "pill/ChatMessage.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// Which waiting agent question a message the user sends answers, if any. An answer can approve
// something that cannot be undone, so it goes to a question only when the user plainly meant
// that one: the question they replied to, or, when they just typed, the one question on screen
// still waiting for them, and only if it was there before they began to type.
class AnswerRouting
{
public:
    struct Waiting {
        QUuid taskId;
        QString question;
    };

    // `messages`: the conversation as shown; `waiting`: its tasks that wait for an answer;
    // `replyTarget`: the message the user replied to; `shownWhenTypingBegan`: the ids of the
    // messages that were on screen when the user began the text.
    static std::optional<QUuid> taskAnswered(const QList<ChatMessage> &messages, const QList<Waiting> &waiting,
                                             std::optional<QUuid> replyTarget,
                                             const QSet<QUuid> &shownWhenTypingBegan);

    // Whether an assistant message asks the user something a "yes" could answer.
    static bool asks(const QString &text);
};
