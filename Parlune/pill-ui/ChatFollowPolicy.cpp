#include "pill-ui/ChatFollowPolicy.h"

#include <algorithm>

namespace ChatFollowPolicy {

Decision decide(Event event, bool atBottom, std::optional<bool> lastIsUser)
{
    switch (event) {
    case Event::Appeared:
        return {false, {{Target::Bottom, false, appearDelayMs}}};
    case Event::CountChanged:
        if (lastIsUser == true)
            return {true, {{Target::Bottom, true, 0}, {Target::LastMessage, true, settleDelayMs}}};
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
    const double distance = (originY + contentHeight) - (contentY + viewHeight);
    return distance <= slack;
}

double edgeOpacity(double rowTop, double rowHeight, double viewHeight)
{
    const double band = viewHeight * 0.06;
    if (band <= 0)
        return 1;
    const double centre = rowTop + rowHeight / 2;
    return std::clamp(std::min(centre, viewHeight - centre) / band, 0.0, 1.0);
}

} // namespace ChatFollowPolicy
