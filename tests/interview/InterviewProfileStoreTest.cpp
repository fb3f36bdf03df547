/*
 * Exercises a profile store that keeps its list in a JSON file and its active choice in the user
 * defaults. The tests go through one fixture whose folder, defaults and hand-driven clock outlive
 * the stores, so opening a second store on them plays the part of a restart. Stamps are compared
 * exactly, because time moves only when a test advances the clock.
 */
#include "interview/InterviewProfileStore.h"

#include "platform/DateCodec.h"
#include "platform/UserDefaults.h"

#include "support/FileBytes.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
using namespace Qt::Literals::StringLiterals;

// Both stamps get the same instant, so a later updatedAt can only come from the store. The four
// empty texts are the resume, job description, company info and notes.
InterviewProfile blank(const QString &name, const QDateTime &created)
{
    return {QUuid::createUuid(), name, {}, {}, {}, {}, created, created};
}

// A store over real files in a temporary folder, reopened as the next launch would.
class ProfileFiles : public testing::Test
{
protected:
    // The subfolder does not exist at first. Only writeFile makes it here, so in the other tests
    // the store has to create it on its first write.
    QString path() const { return m_dir.filePath(u"Parlune/interview-profiles.json"_s); }
    // The store receives the addresses of fixture members, so it has to stay within the test body.
    std::unique_ptr<InterviewProfileStore> open()
    {
        return std::make_unique<InterviewProfileStore>(path(), &defaults, &clock);
    }
    // Reads the defaults directly instead of asking a store, which separates the persisted choice
    // from the one held in memory.
    std::optional<QString> storedActive() const { return defaults.string(InterviewProfileStore::activeProfileKey); }
    // A failed ASSERT_TRUE leaves only this helper; the calling test carries on.
    void writeFile(const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        ASSERT_TRUE(writeAll(path(), bytes));
    }
    // Returns bare file names, so callers prepend the folder. A missing folder gives an empty
    // list.
    QStringList setAside() const
    {
        return QDir(QFileInfo(path()).absolutePath()).entryList({u"interview-profiles.json.corrupt-*"_s});
    }

    // Has to stay declared before defaults, whose initializer asks it for a path.
    QTemporaryDir m_dir;
    UserDefaults defaults{m_dir.filePath(u"defaults.json"_s)};
    ManualClock clock;
};

TEST_F(ProfileFiles, FirstProfileBecomesActiveAndEverythingSurvivesARestart)
{
    auto store = open();
    EXPECT_TRUE(store->profiles().isEmpty());
    EXPECT_EQ(store->activeProfileID(), std::nullopt);

    // Three days back here and 1.5 s forward below keep creation and update times apart: add must
    // restamp updatedAt but leave createdAt alone.
    const QDateTime created = clock.now().addDays(-3);
    const InterviewProfile first = blank(u"Acme"_s, created);
    const InterviewProfile second = blank(u"Globex"_s, created);
    clock.advanceMs(1500);
    store->add(first);
    store->add(second);
    EXPECT_EQ(store->activeProfileID(), first.id);
    // QUuid prints lower-case hex, while the stored form is upper case without braces, hence
    // toUpper.
    EXPECT_EQ(storedActive(), first.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(store->profiles().at(0).updatedAt, clock.now());
    EXPECT_EQ(store->profiles().at(0).createdAt, created);

    // Compact, unsorted, dates as plain seconds since 2001.
    const auto document = nlohmann::json::parse(readAll(path()).toStdString());
    const auto &written = document["profiles"][0];
    EXPECT_TRUE(written["createdAt"].is_number());
    EXPECT_DOUBLE_EQ(written["updatedAt"].get<double>(), DateCodec::toReferenceSeconds(clock.now()));
    EXPECT_FALSE(readAll(path()).contains('\n'));

    auto reopened = open();
    EXPECT_EQ(reopened->profiles(), store->profiles());
    EXPECT_EQ(reopened->activeProfile(), store->profiles().at(0));
}

TEST_F(ProfileFiles, UpdateReplacesInPlaceAndIgnoresUnknownIds)
{
    auto store = open();
    const InterviewProfile a = blank(u"A"_s, clock.now());
    const InterviewProfile b = blank(u"B"_s, clock.now());
    store->add(a);
    store->add(b);
    const QByteArray before = readAll(path());

    // Its fresh id matches no stored profile. Comparing the file's bytes also catches a mere
    // restamp of the profiles already there.
    InterviewProfile stranger = blank(u"Stranger"_s, clock.now());
    store->update(stranger);
    EXPECT_EQ(readAll(path()), before);
    EXPECT_EQ(store->profiles().size(), 2);

    clock.advanceMs(60'000);
    // The copy keeps a's id, by which update finds the entry to replace. Its own updatedAt is a
    // minute old by now, so the check below passes only if the store stamps it.
    InterviewProfile edited = a;
    edited.notes = u"ask about on-call"_s;
    store->update(edited);
    EXPECT_EQ(store->profiles().at(0).notes, u"ask about on-call"_s);
    EXPECT_EQ(store->profiles().at(0).updatedAt, clock.now());
    // B still at index 1 shows that the edited profile kept its place instead of moving to the
    // end.
    EXPECT_EQ(store->profiles().at(1).name, u"B"_s);
    EXPECT_EQ(open()->profiles().at(0).notes, u"ask about on-call"_s);
}

TEST_F(ProfileFiles, DeletingAndChoosingTheActiveProfile)
{
    auto store = open();
    const InterviewProfile a = blank(u"A"_s, clock.now()), b = blank(u"B"_s, clock.now()), c = blank(u"C"_s, clock.now());
    store->add(a);
    store->add(b);
    store->add(c);

    // An id that names no profile is refused, so the first one added stays active.
    store->setActive(QUuid::createUuid());
    EXPECT_EQ(store->activeProfileID(), a.id);
    // Choosing writes only the user defaults.
    const QByteArray file = readAll(path());
    store->setActive(c.id);
    EXPECT_EQ(storedActive(), c.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(readAll(path()), file);

    // An inactive or unknown id still rewrites the file and keeps the choice.
    QFile::remove(path());
    // The file was deleted just before, so its existence afterwards proves that a write took place
    // even though nothing was removed.
    store->remove(QUuid::createUuid());
    EXPECT_TRUE(QFile::exists(path()));
    store->remove(b.id);
    EXPECT_EQ(store->activeProfileID(), c.id);

    // Removing the active profile passes the choice to one that remains, here a, the only one
    // left. Removing that too clears the choice both in memory and in the defaults.
    store->remove(c.id);
    EXPECT_EQ(store->activeProfileID(), a.id);
    store->remove(a.id);
    EXPECT_EQ(store->activeProfileID(), std::nullopt);
    EXPECT_EQ(storedActive(), std::nullopt);
    EXPECT_TRUE(open()->profiles().isEmpty());
}

TEST_F(ProfileFiles, AStaleActiveIdSurvivesLoading)
{
    const QUuid stale = QUuid::createUuid();
    // Stored before the store is opened, so that it is met as a leftover from an earlier run.
    defaults.setValue(InterviewProfileStore::activeProfileKey, stale.toString(QUuid::WithoutBraces).toUpper());
    auto store = open();
    // The id is reported as stored, while the lookup of its profile comes back empty; callers have
    // to expect the two to disagree.
    EXPECT_EQ(store->activeProfileID(), stale);
    EXPECT_EQ(store->activeProfile(), std::nullopt);
    // Adding does not replace a stored choice, even one that names nothing.
    store->add(blank(u"A"_s, clock.now()));
    EXPECT_EQ(store->activeProfileID(), stale);
}

TEST_F(ProfileFiles, AnUndecodableFileIsSetAsideNotOverwritten)
{
    // Valid JSON whose only profile has no notes key. The other two cases are broken syntax and an
    // id that is not a UUID, so one bad profile is enough to reject the whole file.
    const QByteArray lacksNotes =
        R"({"profiles":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"A","resumeText":"","jobDescription":"","companyInfo":"","createdAt":1,"updatedAt":2}]})";
    const QByteArray cases[] = {lacksNotes, "{not json", R"({"profiles":[{"id":"nope","name":"A","resumeText":"","jobDescription":"","companyInfo":"","notes":"","createdAt":1,"updatedAt":2}]})"};
    for (const QByteArray &bytes : cases) {
        // Clears what the previous round set aside, so that the count of one below belongs to this
        // round.
        for (const QString &old : setAside())
            QFile::remove(QFileInfo(path()).absolutePath() + u'/' + old);
        writeFile(bytes);
        auto store = open();
        EXPECT_TRUE(store->profiles().isEmpty()) << bytes.constData();
        // Has to be an ASSERT: first() on the next line needs a non-empty list.
        ASSERT_EQ(setAside().size(), 1) << bytes.constData();
        EXPECT_EQ(readAll(QFileInfo(path()).absolutePath() + u'/' + setAside().first()), bytes);
        // Saving after the rejection must produce a file that loads again, holding just the new
        // profile.
        store->add(blank(u"Fresh"_s, clock.now()));
        EXPECT_EQ(open()->profiles().size(), 1);
    }
}
} // namespace
