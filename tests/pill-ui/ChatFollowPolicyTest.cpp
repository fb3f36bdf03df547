/*
 * Checks the chat list's scroll rules as plain functions, with tables of inputs and expected
 * results and no window. One table gives decide() an event, whether the reader is at the end and
 * whether the last message is the user's, and compares the whole Decision; the other gives
 * nearBottom() list geometry. A failing row is reported by name while the remaining rows still
 * run.
 */
#include "pill-ui/ChatFollowPolicy.h"

#include <gtest/gtest.h>

using namespace ChatFollowPolicy;

TEST(ChatFollowPolicy, FollowsOnlyAReaderAtTheEndExceptForTheUsersOwnMessage)
{
    const Scroll bottom{Target::Bottom, false, 0};
    struct Case {
        const char *name;
        Event event;
        bool atBottom;
        // No value stands for an emptied list, which has no last message.
        std::optional<bool> lastIsUser;
        Decision decision;
    };
    const Case cases[] = {
        {"first display, even scrolled up", Event::Appeared, false, false, {false, {{Target::Bottom, false, appearDelayMs}}}},
        {"streaming at the end", Event::LastTextChanged, true, false, {false, {bottom}}},
        {"streaming while scrolled up stays", Event::LastTextChanged, false, false, {}},
        {"a lone user message pulls to the end", Event::CountChanged, false, true,
         {true, {{Target::Bottom, true, 0}, {Target::LastMessage, true, settleDelayMs}}}},
        {"the user's message with its reply bubble pulls to the end", Event::UserMessageAdded, false, false,
         {true, {{Target::Bottom, true, 0}, {Target::LastMessage, true, settleDelayMs}}}},
        {"an assistant message while up does nothing", Event::CountChanged, false, false, {}},
        {"an assistant message at the end", Event::CountChanged, true, false,
         {false, {bottom, {Target::LastMessage, false, settleDelayMs}}}},
        {"the list emptied at the end", Event::CountChanged, true, std::nullopt, {false, {bottom}}},
        {"the list emptied while up", Event::CountChanged, false, std::nullopt, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decide(c.event, c.atBottom, c.lastIsUser), c.decision) << c.name;
}

TEST(ChatFollowPolicy, NearBottomAllowsTheSlack)
{
    // What counts is the distance left below the view, originY + contentHeight - contentY -
    // viewHeight. 684 leaves 1000 - 984 = 16 and still passes, 683 leaves 17 and does not; with
    // the origin at 50, 650 leaves 100.
    struct Case {
        const char *name;
        double contentY, viewHeight, originY, contentHeight;
        bool near;
    };
    const Case cases[] = {
        {"short content", 0, 300, 0, 120, true},
        {"at the end", 700, 300, 0, 1000, true},
        {"within the slack", 684, 300, 0, 1000, true},
        {"just past the slack", 683, 300, 0, 1000, false},
        {"scrolled up", 100, 300, 0, 1000, false},
        {"origin moved by rows above", 650, 300, 50, 1000, false},
        {"origin moved, at the end", 750, 300, 50, 1000, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nearBottom(c.contentY, c.viewHeight, c.originY, c.contentHeight), c.near) << c.name;
}
