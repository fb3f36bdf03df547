// The picker's request: one completion, called once with one list entry; a newer request drops
// the older one; closing without a pick answers nothing.
#include "pill-ui/EmojiPickerHost.h"

#include "support/QStringPrinter.h"

#include <QJSEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QList<EmojiCatalog::Entry> catalog()
{
    const auto entry = [](const char *emoji, const char *name, bool skinTone = false) {
        return EmojiCatalog::Entry{QString::fromUtf8(emoji), QString::fromUtf8(name), QStringLiteral("People & Body"),
                                   QStringLiteral("hand-fingers-closed"), skinTone};
    };
    return {entry("👍", "thumbs up"), entry("👍🏿", "thumbs up: dark skin tone", true), entry("👎", "thumbs down"),
            entry("👏", "clapping hands"), entry("👨‍👩‍👧", "family: man, woman, girl")};
}

class EmojiPickerHostTest : public testing::Test
{
protected:
    EmojiPickerHostTest() { engine.globalObject().setProperty(QStringLiteral("calls"), engine.newArray()); }

    // A completion that records "<tag>:<picked>".
    QJSValue completion(const QString &tag)
    {
        return engine.evaluate(QStringLiteral("(function(picked) { calls.push('%1:' + picked) })").arg(tag));
    }
    QStringList calls() const { return engine.globalObject().property(QStringLiteral("calls")).toVariant().toStringList(); }
    QStringList shown() const
    {
        QStringList emoji;
        for (int row = 0; row < host.results()->rowCount(); ++row)
            emoji.append(host.results()->emojiAt(row));
        return emoji;
    }

    QJSEngine engine;
    EmojiPickerHost host{catalog()};
};

// Nothing reads the bundled catalog until the picker is first asked for (first in this file, so
// that no other test has read it yet).
TEST(EmojiPickerHostBundled, TheCatalogIsReadAtTheFirstPresentNotBefore)
{
    EmojiPickerHost host;
    EXPECT_FALSE(EmojiCatalog::isBundledLoaded());
    EXPECT_EQ(host.results()->count(), 0);
    host.present(QJSValue());
    EXPECT_TRUE(EmojiCatalog::isBundledLoaded());
    EXPECT_GT(host.results()->count(), 1000);
    host.dismiss();
}

TEST_F(EmojiPickerHostTest, OnlyTheLatestRequestIsAnsweredOnce)
{
    host.present(completion(QStringLiteral("first")));
    host.present(completion(QStringLiteral("second")));
    EXPECT_TRUE(host.isOpen());
    host.pick(2);
    EXPECT_EQ(calls(), QStringList{QStringLiteral("second:👏")});
    EXPECT_FALSE(host.isOpen());
    host.pick(0);
    EXPECT_EQ(calls(), QStringList{QStringLiteral("second:👏")});
}

TEST_F(EmojiPickerHostTest, ClosingWithoutAPickAnswersNothing)
{
    QSignalSpy closed(&host, &EmojiPickerHost::closed);
    host.present(completion(QStringLiteral("dropped")));
    host.dismiss();
    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(closed.count(), 1);
    // Nothing is left waiting: a later pick reaches no one.
    host.pick(0);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(EmojiPickerHostTest, APickIsOneWholeEntryOfTheList)
{
    host.present(completion(QStringLiteral("c")));
    host.pick(99);
    EXPECT_TRUE(host.isOpen());
    host.setQuery(QStringLiteral("family"));
    host.pick(0);
    EXPECT_EQ(calls(), QStringList{QStringLiteral("c:👨‍👩‍👧")});
}

TEST_F(EmojiPickerHostTest, SearchNarrowsTheList)
{
    struct Case {
        const char *query;
        QStringList emoji;
    };
    const QList<Case> cases{
        {"", {QStringLiteral("👍"), QStringLiteral("👎"), QStringLiteral("👏"), QStringLiteral("👨‍👩‍👧")}},
        {"THUMBS", {QStringLiteral("👍"), QStringLiteral("👍🏿"), QStringLiteral("👎")}},
        {"thumbs  dark", {QStringLiteral("👍🏿")}},
        {"people clap", {QStringLiteral("👏")}},
        {"unicorn", {}},
    };
    for (const Case &c : cases) {
        host.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(shown(), c.emoji) << c.query;
    }
    // A new request starts over with the whole list.
    host.present(completion(QStringLiteral("c")));
    EXPECT_EQ(host.query(), QString());
    EXPECT_EQ(shown().size(), 4);
}

} // namespace
