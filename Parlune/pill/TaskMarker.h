#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// The " [[TASK:<uuid>]]" an agent's report ends with; the bubble shows a report link for it.
namespace TaskMarker {

struct Parsed {
    // The text without the first marker, trimmed; the text untouched when there is no marker.
    QString display;
    // None when there is no marker or its 36 characters are not a UUID.
    std::optional<QUuid> taskId;
    bool operator==(const Parsed &other) const = default;
};

// Only the first marker is taken out; later ones stay in the text.
Parsed parse(const QString &text);

} // namespace TaskMarker
