#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The " [[TASK:<uuid>]]" an agent's report ends with; the bubble shows a report link for it.
namespace TaskMarker {

struct Parsed {
    // The text without its markers, trimmed; the text untouched when there is no marker.
    QString display;
    // None when there is no marker or its 36 characters are not a UUID.
    std::optional<QUuid> taskId;
    bool operator==(const Parsed &other) const = default;
};

// The first marker names the task; every marker is taken out of the text.
Parsed parse(const QString &text);

} // namespace TaskMarker
