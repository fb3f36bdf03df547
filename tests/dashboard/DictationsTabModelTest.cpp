// The dictations tab over real log and vocabulary files: search, durations, delete, clear and
// the vocabulary's count and reset.
#include "dashboard/DictationsTabModel.h"
#include "dictation/ClipboardHistory.h"
#include "dictation/PersonalVocabulary.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Member order matters. The directory exists before the stores that take paths in it, the clock
// before the stores that take its address, and the model comes last because it is handed pointers
// to the log, the vocabulary and the history.
class DictationsTabModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The clock moves one second between entries, so each has its own time. The tab lists
        // newest first: row 0 is the lunch, row 1 the call (no application), row 2 the release
        // notes.
        log.append(QStringLiteral("ship the release notes"), 4.2, QStringLiteral("Slack"));
        clock.advanceMs(1000);
        log.append(QStringLiteral("call mum tonight"), 65.9, std::nullopt);
        clock.advanceMs(1000);
        log.append(QStringLiteral("Lunch at noon"), 12, QStringLiteral("Mail"));
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.data(model.index(row), DictationsTabModel::TextRole).toString());
        return texts;
    }

    QJsonArray onDisk(const QString &name) const
    {
        QFile file(dir.filePath(name));
        // A file that cannot be opened reads as [-1], so a missing file never passes for an empty
        // list.
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray{{-1}};
    }

    QTemporaryDir dir;
    ManualClock clock;
    DictationLog log{dir.filePath(QStringLiteral("dictation-log.json")), &clock};
    PersonalVocabulary vocabulary{dir.filePath(QStringLiteral("personal-vocabulary.json")), &clock};
    ClipboardHistory history{dir.filePath(QStringLiteral("clipboard-history.json")), &clock};
    DictationsTabModel model{{&log, &vocabulary, &history}};
};

TEST(DictationsTabModel, DurationsAreSecondsUnderAMinuteThenMinutesAndSeconds)
{
    // The minute is decided on the raw value, before rounding: 59.96 is below 60 and prints
    // "60.0s". From a minute on, the fraction is dropped (65.9 is 1m 5s) and minutes run past an
    // hour: 3725 = 62 * 60 + 5.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{4.2, "4.2s"}, {12, "12.0s"}, {59.96, "60.0s"}, {60, "1m 0s"}, {65.9, "1m 5s"}, {3725, "62m 5s"}, {0, "0.0s"}};
    for (const auto &c : cases)
        EXPECT_EQ(DictationsTabModel::formatDuration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST_F(DictationsTabModelTest, SearchMatchesTextOrApplicationInAnyCase)
{
    const QStringList all{QStringLiteral("Lunch at noon"), QStringLiteral("call mum tonight"),
                          QStringLiteral("ship the release notes")};
    const struct {
        const char *search;
        QStringList shown;
    } cases[] = {
        {"", all},
        {" \n ", all},
        {"slack", {QStringLiteral("ship the release notes")}},
        {"MAIL", {QStringLiteral("Lunch at noon")}},
        {"ton", {QStringLiteral("call mum tonight")}},
        {"1m 5s", {}},
    };
    // One model takes the searches in turn, so each replaces the one before. Blank text counts as
    // no search, "ton" is found inside "tonight", and the shown duration "1m 5s" is not searched.
    for (const auto &c : cases) {
        model.setSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(shownTexts(), c.shown) << c.search;
    }
}

TEST_F(DictationsTabModelTest, RowsShowTheApplicationOnlyWhenKnown)
{
    EXPECT_EQ(model.data(model.index(0), DictationsTabModel::PastedIntoRole).toString(), QStringLiteral("Mail"));
    // An entry logged with std::nullopt gives an empty string, not a placeholder.
    EXPECT_EQ(model.data(model.index(1), DictationsTabModel::PastedIntoRole).toString(), QString());
    EXPECT_EQ(model.data(model.index(1), DictationsTabModel::DurationTextRole).toString(), QStringLiteral("1m 5s"));
}

TEST_F(DictationsTabModelTest, DeleteAndClearAreWrittenToTheLogAtOnce)
{
    // Entries are removed by id, not by row; row 1 is the middle entry, so both neighbours must
    // stay, in order.
    model.remove(model.data(model.index(1), DictationsTabModel::EntryIdRole).toString());
    const QJsonArray left = onDisk(QStringLiteral("dictation-log.json"));
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("Lunch at noon"));
    EXPECT_EQ(left[1].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("ship the release notes"));
    EXPECT_EQ(model.totalCount(), 2);

    model.clearAll();
    // Clearing leaves a file holding an empty array; a deleted file would read as [-1] here.
    EXPECT_EQ(onDisk(QStringLiteral("dictation-log.json")), QJsonArray{});
    EXPECT_EQ(model.totalCount(), 0);
    // A second log on the same path sees just what was written to disk.
    EXPECT_EQ(DictationLog(dir.filePath(QStringLiteral("dictation-log.json")), &clock).entries().size(), 0);
}

TEST_F(DictationsTabModelTest, TheVocabularyCountsActiveTermsAndResetEmptiesTheFile)
{
    // "Kubernetes" is uncommon after one hearing, "apple" active after three; "table" neither.
    vocabulary.observe(QStringLiteral("Kubernetes table"));
    for (int i = 0; i < 3; ++i)
        vocabulary.observe(QStringLiteral("apple"));
    // The vocabulary keeps all three terms, while the model counts and lists just the two that
    // qualify.
    ASSERT_EQ(vocabulary.terms().size(), 3);

    EXPECT_EQ(model.vocabularyCount(), 2);
    const QVariantList terms = model.vocabularyTerms();
    ASSERT_EQ(terms.size(), 2);
    // The term heard three times comes ahead of the one heard once.
    EXPECT_EQ(terms[0].toMap().value(QStringLiteral("canonical")).toString(), QStringLiteral("apple"));
    EXPECT_EQ(terms[0].toMap().value(QStringLiteral("count")).toInt(), 3);

    model.resetVocabulary();
    EXPECT_EQ(model.vocabularyCount(), 0);
    EXPECT_TRUE(vocabulary.terms().isEmpty());
    EXPECT_EQ(onDisk(QStringLiteral("personal-vocabulary.json")), QJsonArray{});
}

} // namespace
