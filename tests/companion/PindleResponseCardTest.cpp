// Response cards and accent themes: equality and their JSON forms.
#include "companion/PindleResponseCard.h"

#include <gtest/gtest.h>

namespace {

using Card = PindleResponseCard;
using Action = PindleResponseCard::SuggestedAction;

// Checks how response cards compare and how suggested actions, card sources and accent themes look
// as JSON. Each test builds its own values and shares no state with the others. The first sets one
// card against copies that each differ in one respect; the other two convert to and from JSON and
// expect malformed input to throw.
TEST(PindleResponseCard, EqualityLooksAtEveryField)
{
    const Card card{Card::Source::Agent, QStringLiteral("done"), std::nullopt,
                    {{QStringLiteral("a"), QStringLiteral("do a")}, {QStringLiteral("b"), QStringLiteral("do b")}}};
    Card withEmptyTitle = card;
    // An optional that holds a null QString is still engaged, so it must not equal nullopt.
    withEmptyTitle.contextTitle = QString();
    Card reordered = card;
    std::swap(reordered.suggestedActions[0], reordered.suggestedActions[1]);
    Card otherSource = card;
    otherSource.source = Card::Source::System;

    EXPECT_EQ(card, Card(card));
    EXPECT_NE(card, withEmptyTitle);
    EXPECT_NE(card, reordered);
    EXPECT_NE(card, otherSource);
}

TEST(PindleResponseCard, SuggestedActionsRoundTripAndNeedBothKeys)
{
    const Action action{QStringLiteral("Open"), QStringLiteral("open it")};
    const nlohmann::json json = action;
    // nlohmann::json keeps object keys sorted, so label comes before prompt whatever order the
    // conversion writes them in.
    EXPECT_EQ(json.dump(), R"({"label":"Open","prompt":"open it"})");
    EXPECT_EQ(json.get<Action>(), action);
    for (const char *bad : {R"({"label":"x"})", R"({"prompt":"x"})", R"({"label":1,"prompt":"x"})"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<Action>(), nlohmann::json::exception) << bad;
}

TEST(PindleResponseCard, SourcesAndThemesAreTheirRawValues)
{
    EXPECT_EQ(nlohmann::json(Card::Source::User).dump(), R"("user")");
    EXPECT_EQ(nlohmann::json("system").get<Card::Source>(), Card::Source::System);
    EXPECT_EQ(nlohmann::json(PindleAccentTheme::Teal).dump(), R"("teal")");
    EXPECT_EQ(nlohmann::json("blue").get<PindleAccentTheme>(), PindleAccentTheme::Blue);
    for (const char *bad : {"Blue", "BLUE", "red", ""})
        EXPECT_THROW(nlohmann::json(bad).get<PindleAccentTheme>(), nlohmann::json::exception) << bad;
    // Matching is case-sensitive for sources as well as for themes.
    EXPECT_THROW(nlohmann::json("Agent").get<Card::Source>(), nlohmann::json::exception);
}

} // namespace
