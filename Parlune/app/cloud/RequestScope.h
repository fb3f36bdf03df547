#pragma once

#include <QString>

#include <optional>

// Who a model request is made for. Callers capture it when they make a request and hand it to
// the clients, which turn it into proxy headers; a default value is "outside any task".
struct RequestScope {
    // The agent run the request belongs to (x-parlune-task-id), sent unchanged, also when empty.
    std::optional<QString> taskId;
    // A request the application makes for itself, such as a conversation title (x-parlune-internal).
    bool isInternal = false;
    // The feature the request serves ("interview"), sent as x-brenvoll-feature by the chat relay.
    std::optional<QString> feature;
};
