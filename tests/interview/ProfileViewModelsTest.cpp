/*
 * Checks the profile list and the profile editor against one InterviewProfileStore kept in a
 * temporary folder. The list creates, expands and deletes profiles; the editor takes one by its
 * id, holds what is typed and writes it to the store on save, so a change made through one model
 * is looked for through the other or in the store itself. Time stamps come from a clock the tests
 * move by hand, and the PDFs to import are drawn on the spot and read back by Poppler.
 */
#include "interview/InterviewProfileStore.h"
#include "interview/views/ProfileEditorModel.h"
#include "interview/views/ProfilesListModel.h"

#include "platform/UserDefaults.h"
#include "platform/linux/PopplerPdfTextReader.h"

#include "support/FileBytes.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

// A one-page PDF with the given lines as real text, or with only a picture (a scan) when empty.
QString makePdf(const QString &dir, const QString &name, const QStringList &lines)
{
    const QString path = dir + u'/' + name;
    QPdfWriter writer(path);
    // Declared after the writer, so it is destroyed first: ending the painting completes the PDF,
    // and the file is whole when the caller gets its path.
    QPainter painter(&writer);
    if (lines.isEmpty()) {
        QImage scan(200, 100, QImage::Format_RGB32);
        scan.fill(Qt::gray);
        painter.drawImage(QRect(0, 0, 2000, 1000), scan);
    }
    // Positions are in the writer's units, 1200 to the inch by default: lines at 400, 700 and 1000
    // stand a quarter of an inch apart.
    int y = 400;
    for (const QString &line : lines) {
        painter.drawText(200, y, line);
        y += 300;
    }
    return path;
}

// The members' order matters: the folder comes before the files opened in it, and the store after
// the preferences and the clock it is given pointers to, so destruction in reverse order never
// leaves it with a dangling one.
class ProfileViews : public testing::Test
{
protected:
    ProfileViews() { PdfTextReader::setShared(std::make_shared<PopplerPdfTextReader>()); }
    // The reader is shared by the whole process, so it is taken back here and the next test starts
    // without it.
    ~ProfileViews() override { PdfTextReader::setShared(nullptr); }

    QStringList names() const
    {
        // One string a row: the name, then * for the active profile and ^ for an expanded one.
        QStringList out;
        for (int row = 0; row < list.rowCount(); ++row)
            out << list.data(list.index(row), ProfilesListModel::NameRole).toString()
                       + (list.data(list.index(row), ProfilesListModel::IsActiveRole).toBool() ? u"*"_s : u""_s)
                       + (list.data(list.index(row), ProfilesListModel::IsExpandedRole).toBool() ? u"^"_s : u""_s);
        return out;
    }
    QString idAt(int row) const { return list.data(list.index(row), ProfilesListModel::ProfileIdRole).toString(); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"defaults.json"_s)};
    ManualClock clock;
    InterviewProfileStore store{dir.filePath(u"interview-profiles.json"_s), &defaults, &clock};
    ProfilesListModel list;
    ProfileEditorModel editor;
    void SetUp() override
    {
        list.setStore(&store);
        list.setClock(&clock);
        editor.setStore(&store);
    }
};

TEST_F(ProfileViews, NewProfilesAreNamedAfterTheCountAndOpen)
{
    list.createNew();
    EXPECT_EQ(names(), QStringList{u"New profile 1*^"_s});
    list.createNew();
    list.createNew();
    EXPECT_EQ(names(), (QStringList{u"New profile 1*^"_s, u"New profile 2^"_s, u"New profile 3^"_s}));
    EXPECT_EQ(store.profiles().at(1).createdAt, clock.now());

    list.toggleExpanded(idAt(0));
    list.requestDelete(idAt(1));
    EXPECT_TRUE(list.deleteConfirmationShown());
    list.cancelDelete();
    EXPECT_EQ(store.profiles().size(), 3);
    // The count decides the name, so two profiles can share one.
    list.requestDelete(idAt(1));
    list.confirmDelete();
    EXPECT_FALSE(list.deleteConfirmationShown());
    // Two profiles are left, so this one is numbered 2 + 1 = 3 beside the older 3.
    list.createNew();
    EXPECT_EQ(names(), (QStringList{u"New profile 1*"_s, u"New profile 3^"_s, u"New profile 3^"_s}));

    // Deleting the active profile makes the first remaining one active.
    list.requestDelete(idAt(0));
    list.confirmDelete();
    EXPECT_EQ(names(), (QStringList{u"New profile 3*^"_s, u"New profile 3^"_s}));
}

TEST_F(ProfileViews, TheEditorStartsCleanAndSavesWhatWasTyped)
{
    list.createNew();
    list.createNew();
    editor.setProfileId(idAt(1));
    EXPECT_FALSE(editor.dirty());
    EXPECT_EQ(editor.name(), u"New profile 2"_s);
    EXPECT_FALSE(editor.isActive());

    const struct {
        QString typed;
        QString stored;
    } typedNames[] = {{u""_s, u"Untitled profile"_s}, {u" "_s, u" "_s}, {u"Acme — PM"_s, u"Acme — PM"_s}};
    for (const auto &c : typedNames) {
        editor.setName(c.typed);
        editor.setNotes(u"ask about on-call"_s + c.typed);
        EXPECT_TRUE(editor.dirty());
        // Moved before the save, so that a stamp left from the round before cannot pass.
        clock.advanceMs(1000);
        editor.save();
        EXPECT_FALSE(editor.dirty());
        EXPECT_EQ(store.profiles().at(1).name, c.stored);
        EXPECT_EQ(store.profiles().at(1).updatedAt, clock.now());
    }
    // A second store on the same file shows that the save reached the disk.
    EXPECT_EQ(InterviewProfileStore(dir.filePath(u"interview-profiles.json"_s), &defaults).profiles().at(1).notes,
              u"ask about on-call"_s + u"Acme — PM"_s);

    editor.makeActive();
    EXPECT_TRUE(editor.isActive());
    EXPECT_EQ(names().at(1), u"Acme — PM*^"_s);
}

TEST_F(ProfileViews, PdfImportAddsTheDocumentText)
{
    LogCapture log;
    list.createNew();
    editor.setProfileId(idAt(0));
    const QUrl first = QUrl::fromLocalFile(makePdf(dir.path(), u"cv.pdf"_s, {u"Ten years of C++"_s}));
    const QUrl second = QUrl::fromLocalFile(makePdf(dir.path(), u"talks.pdf"_s, {u"CppCon keynote"_s}));
    const QUrl scan = QUrl::fromLocalFile(makePdf(dir.path(), u"scan.pdf"_s, {}));
    const QString notPdf = dir.filePath(u"notes.pdf"_s);
    ASSERT_TRUE(writeAll(notPdf, "just text, not a PDF"));

    EXPECT_FALSE(editor.importPdf(u"resume"_s, QUrl::fromLocalFile(notPdf)));
    EXPECT_EQ(editor.resume(), u""_s);
    EXPECT_FALSE(editor.dirty());
    EXPECT_TRUE(log.contains(u"Brenvoll ProfileEditor: failed to open PDF at "_s + notPdf));

    // The field is still without text, so a scan counts as a failure; the same scan succeeds
    // further down once there is text to follow.
    EXPECT_FALSE(editor.importPdf(u"resume"_s, scan));
    EXPECT_EQ(editor.resume(), u""_s);
    EXPECT_TRUE(log.contains(u"Brenvoll ProfileEditor: PDF at "_s + scan.toLocalFile()
                             + u" yielded no extractable text (might be scanned / image-only)"_s));

    EXPECT_TRUE(editor.importPdf(u"resume"_s, first));
    EXPECT_TRUE(editor.resume().startsWith(u"Ten years of C++"_s)) << editor.resume().toStdString();
    EXPECT_TRUE(editor.dirty());
    const QString once = editor.resume();
    EXPECT_TRUE(editor.importPdf(u"resume"_s, second));
    EXPECT_TRUE(editor.resume().startsWith(once + u"\n\nCppCon keynote"_s)) << editor.resume().toStdString();
    // A scan adds only the separator to a field that has text.
    EXPECT_TRUE(editor.importPdf(u"resume"_s, scan));
    EXPECT_TRUE(editor.resume().endsWith(u"\n\n"_s));
    EXPECT_EQ(editor.jobDescription(), u""_s);
}
} // namespace
