#pragma once

#include <QList>
#include <QString>

#include <optional>

// Turns the earlier messages of a conversation into the history a pill turn sends: the last
// exchanges word for word, everything older folded into one bounded plain-text summary.
// Lengths are user-perceived characters.
namespace ConversationCompactor {

inline constexpr qsizetype recentExchanges = 8;
inline constexpr qsizetype sideLimit = 220;
inline constexpr qsizetype summaryLimit = 2400;

struct Message {
    QString role; // "user" or "assistant"; anything else counts as the assistant
    QString text;
};

struct Exchange {
    QString user;
    QString assistant;
    bool operator==(const Exchange &other) const = default;
};

struct CompactedHistory {
    std::optional<QString> summary;
    QList<Exchange> recent;
    bool operator==(const CompactedHistory &other) const = default;
};

QList<Exchange> pairUp(const QList<Message> &messages);
CompactedHistory compact(const QList<Message> &messages);

} // namespace ConversationCompactor
