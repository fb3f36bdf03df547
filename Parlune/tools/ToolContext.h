#pragma once

#include "platform/CancellationToken.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// What every tool call gets besides the model's input: whose task it runs for, the task's
// cancellation, and a way to ask the user before doing something that cannot be undone.
struct ToolContext {
    // Asks the user through the task's question path and returns the answer ("" when none came).
    using Confirm = std::function<QCoro::Task<QString>(QString question)>;

    std::optional<QString> taskId;
    CancellationToken cancel;
    // Empty when the task cannot reach the user; a tool that needs an answer then declines.
    Confirm confirm;
    // The user's own request, never the model's text: a private place whose path it names may be
    // read (PathPolicy::namedIn).
    QString request = {};
};
