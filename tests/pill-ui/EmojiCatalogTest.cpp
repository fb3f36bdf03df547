// Reading Unicode's emoji-test.txt: fully-qualified entries only, sequences whole, with their
// groups and names.
#include "pill-ui/EmojiCatalog.h"

#include <gtest/gtest.h>

namespace {

// The sample has eight data lines and four must survive. The unqualified, component and
// minimally-qualified lines go by status, while ZZZZ claims fully-qualified but is not a
// hexadecimal code point.
TEST(EmojiCatalogTest, ParsesFullyQualifiedEntriesWhole)
{
    // Headings apply until the next one of their kind. The hand-fingers-open subgroup comes before
    // the People & Body line, so the waving hand is still expected under Smileys & Emotion.
    const QString text = QStringLiteral(
        "# emoji-test.txt\n"
        "# Format: code points; status # emoji name\n"
        "\n"
        "# group: Smileys & Emotion\n"
        "\n"
        "# subgroup: face-smiling\n"
        "1F600                                                  ; fully-qualified     # 😀 E1.0 grinning face\n"
        "263A FE0F                                              ; fully-qualified     # ☺️ E0.6 smiling face\n"
        "263A                                                   ; unqualified         # ☺ E0.6 smiling face\n"
        "# subgroup: hand-fingers-open\n"
        "1F44B 1F3FD                                            ; fully-qualified     # 👋🏽 E1.0 waving hand: medium skin tone\n"
        "1F3FB                                                  ; component           # 🏻 E1.0 light skin tone\n"
        "# group: People & Body\n"
        "# subgroup: family\n"
        "1F468 200D 1F469 200D 1F467                            ; fully-qualified     # 👨‍👩‍👧 E2.0 family: man, woman, girl\n"
        "1F441 200D 1F5E8                                       ; minimally-qualified # 👁‍🗨 E2.0 eye in speech bubble\n"
        "ZZZZ                                                   ; fully-qualified     # ? E1.0 broken line\n"
        "#EOF\n");

    struct Expected {
        QString emoji;
        QString name;
        QString group;
        QString subgroup;
        bool skinTone;
    };
    // Rows follow the order of the sample, since the loop pairs them with the parsed entries by
    // index. The escapes spell out the invisible FE0F and 200D, so an entry that lost one would
    // not compare equal.
    const QList<Expected> expected{
        {QStringLiteral("😀"), QStringLiteral("grinning face"), QStringLiteral("Smileys & Emotion"), QStringLiteral("face-smiling"), false},
        {QStringLiteral("\u263A\uFE0F"), QStringLiteral("smiling face"), QStringLiteral("Smileys & Emotion"), QStringLiteral("face-smiling"), false},
        {QStringLiteral("👋🏽"), QStringLiteral("waving hand: medium skin tone"), QStringLiteral("Smileys & Emotion"), QStringLiteral("hand-fingers-open"), true},
        {QStringLiteral("👨\u200D👩\u200D👧"), QStringLiteral("family: man, woman, girl"), QStringLiteral("People & Body"), QStringLiteral("family"), false},
    };

    const QList<EmojiCatalog::Entry> entries = EmojiCatalog::parse(text);
    // Must stop the test on a mismatch: the loop runs to the parsed size, and a longer result
    // would index past the end of the expected list.
    ASSERT_EQ(entries.size(), expected.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const EmojiCatalog::Entry &entry = entries.at(i);
        const Expected &want = expected.at(i);
        EXPECT_EQ(entry.emoji, want.emoji) << i;
        EXPECT_EQ(entry.name, want.name) << i;
        EXPECT_EQ(entry.group, want.group) << i;
        EXPECT_EQ(entry.subgroup, want.subgroup) << i;
        EXPECT_EQ(entry.skinToneVariant, want.skinTone) << i;
    }
}

TEST(EmojiCatalogTest, TheBundledListIsUnicodesFullyQualifiedSet)
{
    const QList<EmojiCatalog::Entry> &entries = EmojiCatalog::bundled();
    // Guards the call to first(), which needs a non-empty list.
    ASSERT_FALSE(entries.isEmpty());
    EXPECT_EQ(entries.first().emoji, QStringLiteral("😀"));
    // Matches the whole name, case included, and gives cend() when there is none, so each result
    // is checked before it is dereferenced.
    auto find = [&](const QString &name) {
        return std::find_if(entries.cbegin(), entries.cend(), [&](const EmojiCatalog::Entry &e) { return e.name == name; });
    };
    const auto thumbs = find(QStringLiteral("thumbs up"));
    ASSERT_NE(thumbs, entries.cend());
    EXPECT_EQ(thumbs->emoji, QStringLiteral("👍"));
    const auto flag = find(QStringLiteral("flag: England"));
    ASSERT_NE(flag, entries.cend());
    // Counts code points, not UTF-16 units: the black flag, five tag letters for gbeng and the
    // cancel tag make 7, where QString::size() would give 14.
    EXPECT_EQ(flag->emoji.toUcs4().size(), 7);
    EXPECT_EQ(flag->group, QStringLiteral("Flags"));
}

} // namespace
