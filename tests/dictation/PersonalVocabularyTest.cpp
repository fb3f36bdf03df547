// The personal vocabulary: learning, activity, ranking, eviction, the hint and the file.
#include "dictation/PersonalVocabulary.h"
#include "platform/Clock.h"
#include "platform/DateCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
// Time stands still until a test moves it, so a stored lastSeen can be compared for equality. Both
// readings come from the one field and move together.
class ManualClock : public Clock
{
public:
    QDateTime current = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    QDateTime now() const override { return current; }
    qint64 monotonicMs() const override { return current.toMSecsSinceEpoch(); }
    // Fractions work too: 0.5 days adds 43,200,000 ms. The cast drops any part of a millisecond.
    void advanceDays(double days) { current = current.addMSecs(qint64(days * 86400000)); }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Keeps the order of the terms, since several tests check the ranking through it.
QStringList canonicals(const QList<PersonalVocabulary::Term> &terms)
{
    QStringList out;
    for (const auto &term : terms)
        out << term.canonical;
    return out;
}

// Distinct letter-only words: "wab", "wac", …
QString word(int i)
{
    // The second and third letters count in base 26 and the last one changes every 676 words: 0
    // gives "waaa", 1 "waba", 27 "wbba". Digits can't be used to number the words, because
    // tokenising splits on them.
    return QStringLiteral("w") + QChar(u'a' + i / 26 % 26) + QChar(u'a' + i % 26) + QChar(u'a' + i / 676);
}

class Vocabulary : public testing::Test
{
protected:
    // Declaration order matters: path is built from dir, and vocabulary takes path and the address
    // of clock. Destruction runs in reverse, so vocabulary goes before the clock it points to and
    // the directory it writes in.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("personal-vocabulary.json"));
    ManualClock clock;
    std::unique_ptr<PersonalVocabulary> vocabulary = std::make_unique<PersonalVocabulary>(path, &clock);

    // The new instance shares only the path and clock with the old one, so the terms it reports
    // must have come from the file.
    void reload() { vocabulary = std::make_unique<PersonalVocabulary>(path, &clock); }
};
} // namespace

TEST(VocabularyWords, TokenisingAndUnusualWords)
{
    // A straight apostrophe or a hyphen stays inside a token, while the typographic apostrophe
    // splits it. Digits are dropped even when attached to letters, so "42abc" gives "abc". Single
    // letters such as "n" are still tokens here; short words are left out only when learning.
    const struct {
        QString text;
        QStringList tokens;
    } tokenCases[] = {
        {QStringLiteral("rock’n’roll"), {QStringLiteral("rock"), QStringLiteral("n"), QStringLiteral("roll")}},
        {QStringLiteral("rock-'n'-roll"), {QStringLiteral("rock-'n'-roll")}},
        {QStringLiteral("Don't e-mail 42abc, über!"), {QStringLiteral("Don't"), QStringLiteral("e-mail"), QStringLiteral("abc"), QStringLiteral("über")}},
        {QStringLiteral("  12 . 3 "), {}},
    };
    for (const auto &c : tokenCases)
        EXPECT_EQ(PersonalVocabulary::tokenise(c.text), c.tokens) << c.text.toStdString();

    const struct {
        const char *word;
        bool uncommon;
    } wordCases[] = {
        {"Zurich", true},     // capitalised
        {"Éclair", true},     // capitalised beyond ASCII
        {"strasbourg", true}, // more than 7 characters
        {"abcdefg", false},   // exactly 7
        {"blitz", true},      {"czar", true}, {"apple", false}, {"the", false}, {"pfad", true},
        {"re\u0301sume\u0301s", false}, // 7 characters written with 9 code points
    };
    for (const auto &c : wordCases)
        EXPECT_EQ(PersonalVocabulary::isUncommon(QString::fromUtf8(c.word)), c.uncommon) << c.word;
}

TEST_F(Vocabulary, WordsAreWholeCharactersInAnyScriptAndSpelling)
{
    const struct {
        const char *text;
        QList<std::pair<const char *, qint64>> terms; // canonical, count
    } cases[] = {
        // A combining accent stays on its letter, and both spellings are one word.
        {"cafe\u0301 and caf\u00e9", {{"caf\u00e9", 2}, {"and", 1}}},
        // Two letters with their accents are two characters, too short to learn.
        {"e\u0301e\u0301", {}},
        // Vowel signs and the virama are marks inside the word.
        {"\u0928\u092e\u0938\u094d\u0924\u0947 \u0928\u092e\u0938\u094d\u0924\u0947", {{"\u0928\u092e\u0938\u094d\u0924\u0947", 2}}},
        {"\u0645\u064e\u0631\u0652\u062d\u064e\u0628\u064b\u0627", {{"\u0645\u064e\u0631\u0652\u062d\u064e\u0628\u064b\u0627", 1}}},
        // An emoji with a skin-tone modifier separates words and is never one.
        {"great\U0001F44D\U0001F3FDwork", {{"great", 1}, {"work", 1}}},
    };
    for (const auto &c : cases) {
        // The cases share one vocabulary, so counts left from the previous case would spoil the
        // next.
        vocabulary->resetVocabulary();
        vocabulary->observe(QString::fromUtf8(c.text));
        QList<std::pair<QString, qint64>> seen, expected;
        for (const auto &term : vocabulary->terms())
            seen.append({term.canonical, term.count});
        for (const auto &[canonical, count] : c.terms)
            expected.append({QString::fromUtf8(canonical), count});
        // Compares order as well as content: "café" with count 2 must precede "and" with 1. Its
        // canonical is the composed spelling although the decomposed one came first in the text.
        EXPECT_EQ(seen, expected) << c.text;
    }
}

TEST_F(Vocabulary, NothingLearnableChangesNothingAndWritesNoFile)
{
    // "ok" and "an" have two letters, one short of the shortest word learned, and the numbers give
    // no tokens.
    vocabulary->observe(QStringLiteral("12, ok. 7 ?! an"));
    EXPECT_TRUE(vocabulary->terms().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(Vocabulary, LearnsCaseInsensitivelyAndActivatesByCountOrRarity)
{
    vocabulary->observe(QStringLiteral("Zurich apple the"));
    clock.advanceDays(1);
    vocabulary->observe(QStringLiteral("zurich, apple and the"));
    ASSERT_EQ(vocabulary->terms().size(), 4);
    const PersonalVocabulary::Term &zurich = vocabulary->terms().first();
    EXPECT_EQ(zurich.canonical, QStringLiteral("Zurich"));
    EXPECT_EQ(zurich.count, 2);
    EXPECT_EQ(zurich.lastSeen, clock.current);
    // "apple" and "the" also stand at 2 but are not active yet: a common word needs a count of 3,
    // while an unusual one is active from its first sighting.
    EXPECT_EQ(canonicals(vocabulary->activeTerms()), QStringList{QStringLiteral("Zurich")});

    vocabulary->observe(QStringLiteral("apple apple the"));
    // apple 4, the 3, Zurich 2: by count, then the newest first.
    EXPECT_EQ(canonicals(vocabulary->activeTerms()),
              (QStringList{QStringLiteral("apple"), QStringLiteral("the"), QStringLiteral("Zurich")}));
}

TEST_F(Vocabulary, HintNamesTheFirstSixtyActiveTerms)
{
    EXPECT_EQ(vocabulary->whisperPromptHint(), QString());
    vocabulary->observe(QStringLiteral("Oslo"));
    clock.advanceDays(1);
    vocabulary->observe(QStringLiteral("Zurich"));
    EXPECT_EQ(vocabulary->whisperPromptHint(), QStringLiteral("Vocabulary the speaker uses: Zurich, Oslo."));

    QStringList words;
    // Each word is capitalised and long, so one sighting makes it active. With Oslo and Zurich
    // that gives 72 active terms, more than the hint takes.
    for (int i = 0; i < 70; ++i)
        words << QStringLiteral("Strasbourg") + QString(QChar(u'a' + i % 26)) + QString(QChar(u'a' + i / 26));
    // All counts are 1, so the later date is what puts this batch ahead of Zurich and Oslo.
    clock.advanceDays(1);
    vocabulary->observe(words.join(QLatin1Char(' ')));
    const QString hint = vocabulary->whisperPromptHint();
    // Sixty names are joined by 59 separators.
    EXPECT_EQ(hint.count(QStringLiteral(", ")), 59);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("Vocabulary the speaker uses: ") + words.first() + QStringLiteral(", ")));
}

TEST_F(Vocabulary, EvictsTheLowestCountThenTheOldestAndKeepsTieOrder)
{
    QStringList batch;
    for (int i = 0; i < 198; ++i)
        batch << word(i);
    vocabulary->observe(batch.join(QLatin1Char(' ')));
    // The second sighting lifts the batch above the single-count words added next, so only those
    // compete for eviction.
    vocabulary->observe(batch.join(QLatin1Char(' '))); // all 198 at count 2
    vocabulary->observe(QStringLiteral("oldone"));
    clock.advanceDays(1);
    vocabulary->observe(QStringLiteral("newone"));
    // 198 + 2 fills the list exactly, and nothing has been evicted yet.
    ASSERT_EQ(vocabulary->terms().size(), 200);
    clock.advanceDays(1);
    // The 201st term forces one out. Three terms have count 1, and "oldone" has the earliest date
    // among them.
    vocabulary->observe(QStringLiteral("newest"));
    const QStringList kept = canonicals(vocabulary->terms());
    ASSERT_EQ(kept.size(), 200);
    EXPECT_FALSE(kept.contains(QStringLiteral("oldone")));
    EXPECT_EQ(kept.mid(0, 198), batch); // equal scores keep their list order
    EXPECT_EQ(kept.mid(198), (QStringList{QStringLiteral("newest"), QStringLiteral("newone")}));
}

TEST_F(Vocabulary, FileIsCompactWithReferenceDatesAndReadsBack)
{
    vocabulary->observe(QStringLiteral("Zurich zurich"));
    const QByteArray bytes = readAll(path);
    EXPECT_FALSE(bytes.contains('\n'));
    const auto document = nlohmann::json::parse(bytes.toStdString());
    // These two checks must stop the test on failure, because the lines below index element 0.
    ASSERT_TRUE(document.is_array());
    ASSERT_EQ(document.size(), 1u);
    EXPECT_EQ(document[0]["canonical"], "Zurich");
    EXPECT_EQ(document[0]["count"], 2);
    EXPECT_DOUBLE_EQ(document[0]["lastSeen"].get<double>(), DateCodec::toReferenceSeconds(clock.current));

    reload();
    EXPECT_EQ(vocabulary->terms().size(), 1);
    EXPECT_EQ(vocabulary->terms().first().lastSeen, clock.current);
}

TEST_F(Vocabulary, MalformedFileLoadsEmptyAndIsSetAsideNotOverwritten)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON, but the entry has no lastSeen, which is enough for the load to reject the file.
    file.write(R"([{"canonical":"Zurich","count":3}])");
    file.close();
    reload();
    EXPECT_TRUE(vocabulary->terms().isEmpty());
    // Learning a word saves the vocabulary to the same path, so the old content survives only if
    // it was moved away first.
    vocabulary->observe(QStringLiteral("Oslo"));
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("personal-vocabulary.json.corrupt-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), QByteArray(R"([{"canonical":"Zurich","count":3}])"));
}

TEST_F(Vocabulary, ResetWritesTheEmptyArray)
{
    vocabulary->observe(QStringLiteral("Zurich"));
    vocabulary->resetVocabulary();
    // A reset leaves a file holding an empty list, unlike a vocabulary that has never learned
    // anything, which has no file.
    EXPECT_EQ(readAll(path), QByteArray("[]"));
    EXPECT_TRUE(vocabulary->activeTerms().isEmpty());
}
