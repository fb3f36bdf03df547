#pragma once

#include <QString>

#include <optional>

// What a tag in a model reply asks of the cursor companion.
enum class CursorAction { Point, Click };

QString toString(CursorAction action);
std::optional<CursorAction> cursorActionFromString(const QString &raw);

// One complete "[POINT:…]" or "[CLICK:…]" tag found in a reply.
struct CursorTag {
    // Where the whole tag, brackets included, stands in the parsed text (UTF-16 offsets).
    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype end() const { return start + length; }
        bool operator==(const Range &other) const = default;
    };

    CursorAction action = CursorAction::Point;
    double x = 0;
    double y = 0;
    // The text after the second colon as written, possibly empty; absent without that part.
    std::optional<QString> label;
    // The number after the third colon; absent without it or when it does not fit 64 bits.
    std::optional<qint64> screenIndex;
    Range range;

    bool operator==(const CursorTag &other) const = default;
};
