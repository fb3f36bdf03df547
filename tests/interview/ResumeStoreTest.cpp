/*
 * Checks how ResumeStore loads its documents file, takes over an old résumé when that file yields
 * no documents, and builds the briefing text. The tests put bytes on disk before they open a
 * store, and opening a second one on the same two paths stands for the next launch.
 */
#include "interview/ResumeStore.h"

#include "support/FileBytes.h"
#include "support/LogCapture.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

// The documents file and the old résumé side by side in a temporary Brenvoll folder.
class DocsFiles : public testing::Test
{
protected:
    QString docsPath() const { return m_dir.filePath(u"interview-docs.json"_s); }
    QString resumePath() const { return m_dir.filePath(u"resume.txt"_s); }
    std::unique_ptr<ResumeStore> open() { return std::make_unique<ResumeStore>(docsPath(), resumePath()); }
    // The part after the last hyphen is left open, so a file is found whatever suffix it was set
    // aside under.
    QStringList setAside() const { return QDir(m_dir.path()).entryList({u"interview-docs.json.corrupt-*"_s}); }

    QTemporaryDir m_dir;
};

TEST_F(DocsFiles, NothingOnDiskGivesNoDocuments)
{
    EXPECT_TRUE(open()->docs().isEmpty());
    EXPECT_EQ(open()->enabledBriefing(), u""_s);
    EXPECT_FALSE(QFile::exists(docsPath()));
}

TEST_F(DocsFiles, TheOldResumeIsTakenOverOnce)
{
    ASSERT_TRUE(writeAll(resumePath(), "  Ten years of C++ \n"));
    LogCapture log;
    auto store = open();
    ASSERT_EQ(store->docs().size(), 1);
    EXPECT_EQ(store->docs().at(0).label, u"Résumé"_s);
    // The body keeps its outer spaces and line break; they are trimmed in the briefing alone.
    EXPECT_EQ(store->docs().at(0).body, u"  Ten years of C++ \n"_s);
    EXPECT_TRUE(store->docs().at(0).enabled);
    EXPECT_EQ(store->enabledBriefing(), u"## Résumé\nTen years of C++"_s);
    EXPECT_FALSE(log.startingWith(u"migrated legacy resume.txt into docs vault"_s).isEmpty());
    EXPECT_TRUE(QFile::exists(docsPath()));

    // The next launch reads the documents file, not the changed résumé, which stays untouched.
    ASSERT_TRUE(writeAll(resumePath(), "Changed"));
    auto next = open();
    EXPECT_EQ(next->docs(), store->docs());
    EXPECT_EQ(readAll(resumePath()), "Changed");
}

TEST_F(DocsFiles, ABlankResumeIsNotTakenOver)
{
    ASSERT_TRUE(writeAll(resumePath(), " \n\t\n"));
    EXPECT_TRUE(open()->docs().isEmpty());
    EXPECT_FALSE(QFile::exists(docsPath()));
}

TEST_F(DocsFiles, AnUndecodableDocumentsFileIsSetAsideBeforeTheResumeIsTakenOver)
{
    // Well-formed JSON whose one record has no enabled field, so it parses but does not decode as
    // a document.
    const QByteArray lacksEnabled = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","label":"CV","body":"text"}])";
    ASSERT_TRUE(writeAll(docsPath(), lacksEnabled));
    ASSERT_TRUE(writeAll(resumePath(), "Rust"));
    auto store = open();
    ASSERT_EQ(store->docs().size(), 1);
    EXPECT_EQ(store->docs().at(0).body, u"Rust"_s);
    ASSERT_EQ(setAside().size(), 1);
    // Compared byte for byte: setting the file aside must lose nothing of what the user had.
    EXPECT_EQ(readAll(m_dir.filePath(setAside().first())), lacksEnabled);
}

TEST_F(DocsFiles, StoredDocumentsReadBackWithTheirBriefing)
{
    // The switched-off document and the blank one are stored and read back, yet get no heading in
    // the briefing.
    const QList<ResumeStore::Doc> docs{
        {QUuid::createUuid(), u"CV"_s, u"Rust and C++."_s, true},
        {QUuid::createUuid(), u"Off"_s, u"hidden"_s, false},
        {QUuid::createUuid(), u"Blank"_s, u"  "_s, true},
        {QUuid::createUuid(), u"Talks"_s, u"\nCppCon\n"_s, true},
    };
    ASSERT_TRUE(writeAll(docsPath(), ResumeStore::encode(docs)));
    auto store = open();
    EXPECT_EQ(store->docs(), docs);
    EXPECT_EQ(store->enabledBriefing(), u"## CV\nRust and C++.\n\n## Talks\nCppCon"_s);
}
} // namespace
