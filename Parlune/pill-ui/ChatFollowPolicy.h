#pragma once

#include <QList>

#include <optional>

// When the chat list follows the conversation to its end and when it leaves the reader alone.
// Pure: events and whether the list is at its end go in; what to scroll to, how and when come out.
namespace ChatFollowPolicy {

enum class Event {
    // The list came into view (or shows another conversation).
    Appeared,
    // Messages were added or removed.
    CountChanged,
    // The user's own message was added, alone or with the reply bubble it opened.
    UserMessageAdded,
    // The last message's text changed: a reply streaming in.
    LastTextChanged,
};

enum class Target {
    // The end of the list.
    Bottom,
    // The last message, its bottom edge on the list's bottom edge.
    LastMessage,
};

struct Scroll {
    Target target;
    bool animated = false;
    int delayMs = 0;
    bool operator==(const Scroll &other) const = default;
};

struct Decision {
    // Following is re-armed before the scrolls run.
    bool setAtBottom = false;
    QList<Scroll> scrolls;
    bool operator==(const Decision &other) const = default;
};

inline constexpr int appearDelayMs = 50;
inline constexpr int settleDelayMs = 80;
inline constexpr int animationMs = 180;
inline constexpr double slack = 16;

// `lastIsUser`: the role of the last message, none when the list is empty.
Decision decide(Event event, bool atBottom, std::optional<bool> lastIsUser);

// Whether the visible area's bottom lies within `slack` of the content's end. Content shorter
// than the view counts as at the end.
bool nearBottom(double contentY, double viewHeight, double originY, double contentHeight, double slack = ChatFollowPolicy::slack);


} // namespace ChatFollowPolicy
