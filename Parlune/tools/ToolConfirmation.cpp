/*
 * Builds a yes/no question, sends it through the context's confirm callback and maps the reply to
 * an Answer; an empty reply counts as Declined.
 */
#include "tools/ToolConfirmation.h"

QString ToolConfirmation::question(const QString &action, const QStringList &details)
{
    if (details.isEmpty())
        return action + QStringLiteral("? Reply yes to let me.");
    QString text = action + u'?';
    for (const QString &detail : details)
        text += QStringLiteral("\n  ") + detail;
    return text + QStringLiteral("\nReply yes to let me.");
}

bool ToolConfirmation::isYes(const QString &answer)
{
    // " YES " passes, "yes please" does not.
    const QString word = answer.trimmed().toLower();
    return word == QLatin1String("yes") || word == QLatin1String("y");
}

// Parameters are taken by value so that they live in the coroutine frame while the answer is
// awaited.
QCoro::Task<ToolConfirmation::Answer> ToolConfirmation::ask(ToolContext context, QString action, QStringList details)
{
    // Calling an empty std::function would throw.
    if (!context.confirm)
        co_return Answer::Unreachable;
    const QString answer = co_await context.confirm(question(action, details));
    co_return isYes(answer) ? Answer::Allowed : Answer::Declined;
}
