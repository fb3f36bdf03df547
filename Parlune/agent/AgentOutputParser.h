#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Splits the agent's final reply into what the user reads and the two trailers the prompt asks
// for: a <NEXT_ACTIONS> block of follow-ups and a closing "TASK_TITLE:" line. Pure and total.
class AgentOutputParser
{
public:
    struct Result {
        QString userFacingText;
        QStringList suggestedActions; // at most four, each at most 60 characters plus "…"
        std::optional<QString> taskTitle;

        bool operator==(const Result &) const = default;
    };

    static constexpr qsizetype maxActions = 4;
    static constexpr qsizetype maxActionLength = 60;

    static Result parse(const QString &reply);

private:
    static QStringList parseBullets(const QString &content);
};
