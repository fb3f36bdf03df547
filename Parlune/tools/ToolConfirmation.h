#pragma once

#include "tools/ToolContext.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

// The yes a tool asks for before it changes something of the user's outside this app (an entry
// in a calendar or a task list): the question goes through the task's question path, and only a
// plain "yes" lets the tool go on.
class ToolConfirmation
{
public:
    enum class Answer {
        Allowed,
        Declined,
        Unreachable, // the task has no way to ask the user
    };

    // "<action>? Reply yes to let me."; with details, one indented line each between the two.
    static QString question(const QString &action, const QStringList &details = {});
    static bool isYes(const QString &answer);
    static QCoro::Task<Answer> ask(ToolContext context, QString action, QStringList details = {});
};
