/*
 * Fixes the JSON form of chat messages and conversations and the titles shown for conversations.
 * Decoding cases start from one complete message, change one thing and expect either the right
 * fields or a ChatCodec::DecodeError. Writing is checked after a decode, so the tests show which
 * differences in the input are evened out. The title cases build conversations in memory and
 * follow the first user message through joining, trimming and cutting.
 */
#include "pill/ChatCodec.h"
#include "pill/ChatMessage.h"
#include "pill/Conversation.h"

#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

namespace {
using Json = nlohmann::ordered_json;

// The same UUID as the lower-case one in messageJson(): reading accepts either case, and QUuid
// compares values, not spelling.
const char *const upperId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Returns a new object on each call, so a case can edit its copy without touching the others.
Json messageJson()
{
    return Json::parse(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "role": "user", "text": "hi",
                           "createdAt": "2027-01-15T08:16:40Z", "isStreaming": false, "reactions": ["👍"]})");
}

QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

struct DecodeCase {
    const char *name;
    std::function<void(Json &)> edit;
    bool decodes;
    // Left empty in rows that must not decode. The test returns before calling it there, since
    // calling an empty std::function throws.
    std::function<void(const ChatMessage &)> check;
};
} // namespace

class MessageDecoding : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(MessageDecoding, ReadsOrRejects)
{
    Json json = messageJson();
    GetParam().edit(json);
    if (!GetParam().decodes) {
        EXPECT_THROW(json.get<ChatMessage>(), ChatCodec::DecodeError);
        return;
    }
    const ChatMessage message = json.get<ChatMessage>();
    GetParam().check(message);
}

// Times are brought to UTC and whole seconds: 10:16:40+02:00 equals 08:16:40Z, and 40.750 seconds
// becomes 40. Ids must have hyphens and no braces, although QUuid itself could read braces. Roles
// match by exact spelling. The last argument turns each row's name into the test's name, so names
// must be unique and contain no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    ChatRecords, MessageDecoding,
    testing::Values(
        DecodeCase{"complete", [](Json &) {}, true,
                   [](const ChatMessage &m) {
                       EXPECT_EQ(m.id, QUuid::fromString(QLatin1String(upperId)));
                       EXPECT_EQ(m.role, ChatMessage::Role::User);
                       EXPECT_EQ(m.text, QStringLiteral("hi"));
                       EXPECT_EQ(m.createdAt, utc("2027-01-15T08:16:40Z"));
                       EXPECT_EQ(m.reactions, QStringList{QStringLiteral(u"👍")});
                   }},
        DecodeCase{"withoutStreamingAndReactions",
                   [](Json &j) {
                       j.erase("isStreaming");
                       j.erase("reactions");
                   },
                   true,
                   [](const ChatMessage &m) {
                       EXPECT_FALSE(m.isStreaming);
                       EXPECT_TRUE(m.reactions.isEmpty());
                   }},
        DecodeCase{"nullStreamingAndReactions",
                   [](Json &j) {
                       // A null counts like a missing key here, while a value of the wrong type,
                       // such as the string in `streamingAsString`, is refused.
                       j["isStreaming"] = nullptr;
                       j["reactions"] = nullptr;
                   },
                   true,
                   [](const ChatMessage &m) {
                       EXPECT_FALSE(m.isStreaming);
                       EXPECT_TRUE(m.reactions.isEmpty());
                   }},
        DecodeCase{"fractionOfASecond", [](Json &j) { j["createdAt"] = "2027-01-15T08:16:40.750Z"; }, true,
                   [](const ChatMessage &m) { EXPECT_EQ(m.createdAt, utc("2027-01-15T08:16:40Z")); }},
        DecodeCase{"offset", [](Json &j) { j["createdAt"] = "2027-01-15T10:16:40+02:00"; }, true,
                   [](const ChatMessage &m) { EXPECT_EQ(m.createdAt, utc("2027-01-15T08:16:40Z")); }},
        DecodeCase{"unknownKeyIgnored", [](Json &j) { j["mood"] = "sunny"; }, true, [](const ChatMessage &) {}},
        DecodeCase{"unknownRole", [](Json &j) { j["role"] = "system"; }, false, {}},
        DecodeCase{"roleInOtherCase", [](Json &j) { j["role"] = "User"; }, false, {}},
        DecodeCase{"missingText", [](Json &j) { j.erase("text"); }, false, {}},
        DecodeCase{"textNotAString", [](Json &j) { j["text"] = 3; }, false, {}},
        DecodeCase{"uuidInBraces", [](Json &j) { j["id"] = std::string("{") + upperId + "}"; }, false, {}},
        DecodeCase{"uuidWithoutHyphens", [](Json &j) { j["id"] = "0F8FAD5BD9CB469FA16570867728950E"; }, false, {}},
        DecodeCase{"notADate", [](Json &j) { j["createdAt"] = "last Tuesday"; }, false, {}},
        DecodeCase{"dateAsNumber", [](Json &j) { j["createdAt"] = 790000000; }, false, {}},
        DecodeCase{"streamingAsString", [](Json &j) { j["isStreaming"] = "yes"; }, false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChatRecords, WritesUpperCaseIdsWholeSecondsAndEveryKey)
{
    Json json = messageJson();
    json.erase("isStreaming");
    json.erase("reactions");
    // The fraction is cut off, not rounded: 40.999 is written as 40, where rounding would give 41.
    // The offset disappears, as times are written in UTC.
    json["createdAt"] = "2027-01-15T10:16:40.999+02:00";
    const Json written = json.get<ChatMessage>();
    // ordered_json keeps its keys in insertion order and compares them in that order, so this also
    // fixes the order in which the keys are written.
    EXPECT_EQ(written, Json::parse(R"({"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "role": "user", "text": "hi",
                                        "createdAt": "2027-01-15T08:16:40Z", "isStreaming": false,
                                        "reactions": []})"));
}

TEST(ChatRecords, ConversationTitleIsOptionalBothWays)
{
    Json json = Json::parse(R"({"id": "0f8fad5b-d9cb-469f-a165-70867728950e", "title": null,
                                "createdAt": "2027-01-15T08:16:40Z", "updatedAt": "2027-01-15T08:16:41Z",
                                "messages": []})");
    Conversation conversation = json.get<Conversation>();
    EXPECT_FALSE(conversation.title.has_value());
    Json written = conversation;
    // A title that is not set is left out, not written as null, though null is accepted when
    // reading.
    EXPECT_FALSE(written.contains("title"));

    conversation.title = QStringLiteral("Trip");
    written = conversation;
    EXPECT_EQ(written["title"], "Trip");

    // Unlike the title, the message list is required; an empty array is fine, a missing key is
    // not.
    json.erase("messages");
    EXPECT_THROW(json.get<Conversation>(), ChatCodec::DecodeError);
}

TEST(ChatRecords, AnUnknownRoleFailsTheWholeConversation)
{
    Json json = Json::parse(R"({"id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "createdAt": "2027-01-15T08:16:40Z",
                                "updatedAt": "2027-01-15T08:16:40Z", "messages": []})");
    Json good = messageJson();
    Json bad = messageJson();
    bad["role"] = "tool";
    // The good message comes first, so decoding gets past it and must still give up the whole
    // conversation instead of keeping a part or skipping the bad one.
    json["messages"] = Json::array({good, bad});
    EXPECT_THROW(json.get<Conversation>(), ChatCodec::DecodeError);
}

TEST(ChatRecords, NewMessagesGetAFreshIdentifier)
{
    const QDateTime now = utc("2027-01-15T08:16:40Z");
    // Same arguments as for `b`, so only a generated id can tell the two apart. The fourth
    // argument marks the message as still streaming.
    const ChatMessage a = ChatMessage::make(ChatMessage::Role::Assistant, QString(), now, true);
    const ChatMessage b = ChatMessage::make(ChatMessage::Role::Assistant, QString(), now, true);
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_TRUE(a.isStreaming);
    EXPECT_TRUE(a.reactions.isEmpty());
}

namespace {
struct TitleCase {
    const char *name;
    QList<std::pair<ChatMessage::Role, QString>> messages;
    QString expected;
};

QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const QString ellipsis = QStringLiteral(u"…");
// One visible character made of two code points, an emoji and its skin tone, which take four
// UTF-16 units.
const QString toned = QStringLiteral(u"👋🏿");
using R = ChatMessage::Role;
} // namespace

class FallbackTitle : public testing::TestWithParam<TitleCase>
{
};

TEST_P(FallbackTitle, FollowsTheFirstUserMessage)
{
    Conversation conversation;
    for (const auto &[role, text] : GetParam().messages)
        conversation.messages.append(ChatMessage::make(role, text, QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(conversation.fallbackTitle(), GetParam().expected);
    // No title was set, so the displayed title must be the fallback itself.
    EXPECT_EQ(conversation.displayTitle(), GetParam().expected);
}

// The limit is 36 visible characters, with the ellipsis added after them. `New chat` appears only
// when there is no user message; a blank one is still the first and gives an empty title. Line
// feeds become spaces and the ends are trimmed, but a carriage return inside the text stays. In
// the last row 35 letters and ` bc` make 38 characters: the cut keeps the letters and the space,
// and the result is not trimmed again.
INSTANTIATE_TEST_SUITE_P(
    ChatRecords, FallbackTitle,
    testing::Values(
        TitleCase{"empty", {}, QStringLiteral("New chat")},
        TitleCase{"assistantOnly", {{R::Assistant, QStringLiteral("Hello")}}, QStringLiteral("New chat")},
        TitleCase{"firstUserAfterAssistant",
                  {{R::Assistant, QStringLiteral("Hello")}, {R::User, QStringLiteral("one")},
                   {R::User, QStringLiteral("two")}},
                  QStringLiteral("one")},
        TitleCase{"blankUser", {{R::User, QStringLiteral("  \n ")}}, QString()},
        TitleCase{"trimmedAndJoined",
                  {{R::User, QStringLiteral("  book\nflights \n")}},
                  QStringLiteral("book flights")},
        TitleCase{"carriageReturnStays", {{R::User, QStringLiteral("a\r\nb")}}, QStringLiteral("a\r b")},
        TitleCase{"exactly36", {{R::User, repeated(QStringLiteral("a"), 36)}}, repeated(QStringLiteral("a"), 36)},
        TitleCase{"37", {{R::User, repeated(QStringLiteral("a"), 37)}}, repeated(QStringLiteral("a"), 36) + ellipsis},
        TitleCase{"36SkinToned", {{R::User, repeated(toned, 36)}}, repeated(toned, 36)},
        // 37 of them are 148 UTF-16 units; a cut by units would split an emoji from its tone.
        TitleCase{"37SkinToned", {{R::User, repeated(toned, 37)}}, repeated(toned, 36) + ellipsis},
        TitleCase{"spaceAtTheCutStays",
                  {{R::User, repeated(QStringLiteral("a"), 35) + QStringLiteral(" bc")}},
                  repeated(QStringLiteral("a"), 35) + QStringLiteral(" ") + ellipsis}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChatRecords, ATitleWinsOverTheFallback)
{
    Conversation conversation;
    conversation.messages.append(ChatMessage::make(R::User, QStringLiteral("hello"), QDateTime::currentDateTimeUtc()));
    // Assigning any QString sets the optional, even one without text. The displayed title depends
    // on whether a title is set, not on whether it has characters, so `hello` is not used.
    conversation.title = QString();
    EXPECT_EQ(conversation.displayTitle(), QString());
}
