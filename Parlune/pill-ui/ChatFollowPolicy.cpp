/*
 * Turns a chat event into a list of timed scrolls and measures how near the view is to the end. It
 * keeps no state, so the caller passes the current position each time.
 */
#include "pill-ui/ChatFollowPolicy.h"

namespace ChatFollowPolicy {

Decision decide(Event event, bool atBottom, std::optional<bool> lastIsUser)
{
    switch (event) {
    case Event::Appeared:
        return {false, {{Target::Bottom, false, appearDelayMs}}};
    case Event::UserMessageAdded:
        // What the user just sent is brought into view wherever they were reading.
        return {true, {{Target::Bottom, true, 0}, {Target::LastMessage, true, settleDelayMs}}};
    case Event::CountChanged:
        // An empty optional is not equal to true, so an emptied list goes on to the checks below.
        if (lastIsUser == true)
            return decide(Event::UserMessageAdded, atBottom, lastIsUser);
        if (!atBottom)
            return {};
        if (!lastIsUser)
            return {false, {{Target::Bottom, false, 0}}};
        return {false, {{Target::Bottom, false, 0}, {Target::LastMessage, false, settleDelayMs}}};
    case Event::LastTextChanged:
        if (!atBottom)
            return {};
        return {false, {{Target::Bottom, false, 0}}};
    }
    return {};
}

bool nearBottom(double contentY, double viewHeight, double originY, double contentHeight, double slack)
{
    // With originY -100, contentHeight 1000, contentY 290 and viewHeight 600, this is 900 - 890 =
    // 10, within the default slack.
    const double distance = (originY + contentHeight) - (contentY + viewHeight);
    return distance <= slack;
}

} // namespace ChatFollowPolicy
