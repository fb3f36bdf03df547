// The clipboard tab's list over a real history file: search, delete one, clear all, ages.
#include "dashboard/ClipboardTabModel.h"
#include "dashboard/RelativeAge.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The tests run the model over a real ClipboardHistory whose file lies in a temporary folder. The
// members are declared in the order they depend on each other, folder and clock, then history,
// then model, and must stay so because each later one is built from the earlier. SetUp leaves
// three entries one second apart, and the tests compare the rows of the model with the file
// itself.
class ClipboardTabModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Recorded oldest first, so the list reads newest first.
        history.record(QStringLiteral("echo hi"), QStringLiteral("Trigger"));
        // The manual clock moves only when told to, which gives the entries distinct times and
        // makes the ages in the last model test exact.
        clock.advanceMs(1000);
        history.record(QStringLiteral("The ANSWER is 42"), QStringLiteral("AI Answer"));
        clock.advanceMs(1000);
        history.record(QStringLiteral("Buy milk"), QStringLiteral("Dictation"));
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.data(model.index(row), ClipboardTabModel::TextRole).toString());
        return texts;
    }

    // Reads the file directly and not through the history, so it shows what was really written.
    // The marker keeps a missing file from passing as an empty list.
    QStringList textsOnDisk() const
    {
        QFile file(history.url());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<unreadable>")};
        QStringList texts;
        for (const QJsonValue &entry : QJsonDocument::fromJson(file.readAll()).array())
            texts.append(entry.toObject().value(QStringLiteral("text")).toString());
        return texts;
    }

    // Deletion goes by entry id, since the row number of an entry changes with the search.
    QString idOf(int row) const { return model.data(model.index(row), ClipboardTabModel::EntryIdRole).toString(); }

    QTemporaryDir dir;
    ManualClock clock;
    ClipboardHistory history{dir.filePath(QStringLiteral("clipboard-history.json")), &clock};
    ClipboardTabModel model{&history, &clock};
};

TEST_F(ClipboardTabModelTest, SearchMatchesTextOrSourceInAnyCase)
{
    const QStringList all{QStringLiteral("Buy milk"), QStringLiteral("The ANSWER is 42"), QStringLiteral("echo hi")};
    // The search is trimmed and ignores case, so "  MILK " finds "Buy milk". The word "dictation"
    // occurs only as a source, and "i" occurs in all three texts. A search of whitespace alone
    // filters nothing.
    const struct {
        const char *search;
        QStringList shown;
    } cases[] = {
        {"", all},
        {"  \n\t ", all},
        {"dictation", {QStringLiteral("Buy milk")}},
        {"  MILK ", {QStringLiteral("Buy milk")}},
        {"answer", {QStringLiteral("The ANSWER is 42")}},
        {"i", all},
        {"nothing like it", {}},
    };
    for (const auto &c : cases) {
        model.setSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(shownTexts(), c.shown) << c.search;
        EXPECT_EQ(model.totalCount(), 3) << "the header counts every entry: " << c.search;
    }
}

TEST_F(ClipboardTabModelTest, DeletingOneEntryRewritesTheFileWithoutIt)
{
    // With this search the wanted entry is the only one shown, so row 0 is the middle entry of the
    // full list.
    model.setSearch(QStringLiteral("answer"));
    model.remove(idOf(0));

    EXPECT_EQ(model.count(), 0);
    // Only the filtered list is empty; the two entries hidden by the search are still there.
    EXPECT_EQ(model.totalCount(), 2);
    EXPECT_EQ(textsOnDisk(), (QStringList{QStringLiteral("Buy milk"), QStringLiteral("echo hi")}));
    model.setSearch({});
    EXPECT_EQ(shownTexts(), textsOnDisk());
}

TEST_F(ClipboardTabModelTest, ClearAllEmptiesTheListAndTheFileAtOnce)
{
    model.clearAll();

    EXPECT_EQ(model.totalCount(), 0);
    EXPECT_EQ(model.rowCount(), 0);
    // An empty result means that the file still exists and can be read, since a missing one would
    // give the marker text.
    EXPECT_EQ(textsOnDisk(), QStringList{});
    // A later record starts the list again from the file's empty state.
    ClipboardHistory reread(history.url(), &clock);
    EXPECT_TRUE(reread.entries().isEmpty());
}

TEST_F(ClipboardTabModelTest, NewRecordsAppearAtTheTopWhileShown)
{
    // The clock has not moved since SetUp's last record, so this entry is 0 seconds old. The first
    // one recorded has moved down to row 3 and is 2 seconds old.
    history.record(QStringLiteral("fresh"), QStringLiteral("Dictation"));
    EXPECT_EQ(shownTexts().value(0), QStringLiteral("fresh"));
    EXPECT_EQ(model.data(model.index(0), ClipboardTabModel::AgeRole).toString(), QStringLiteral("in 0 sec."));
    EXPECT_EQ(model.data(model.index(3), ClipboardTabModel::AgeRole).toString(), QStringLiteral("2 sec. ago"));
}

TEST(RelativeAge, TheLargestWholeUnitWins)
{
    // A fixed moment in UTC keeps the results independent of the real time and the time zone.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Units are cut off and not rounded: 3599 seconds are 59 minutes, and 8 days are 1 week. A
    // negative value lies in the future, so -90 reads "in 1 min.", and zero takes the future form
    // as well.
    const struct {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {
        {0, "in 0 sec."},        {5, "5 sec. ago"},         {59, "59 sec. ago"},     {60, "1 min. ago"},
        {3599, "59 min. ago"},   {7200, "2 hr. ago"},       {86400, "1 day ago"},    {3 * 86400, "3 days ago"},
        {8 * 86400, "1 wk. ago"}, {62 * 86400, "2 mo. ago"}, {400 * 86400, "1 yr. ago"}, {-90, "in 1 min."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RelativeAge::abbreviated(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.text)) << c.secondsAgo;
}

} // namespace
