// The memory tab over a real memory folder: facts, the archive list and a clear that asks first.
#include "agent/MemoryStore.h"
#include "dashboard/MemoryTabModel.h"
#include "platform/TextFile.h"
#include "support/FakeUrlOpener.h"
#include "support/ManualClock.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MemoryTabModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        store = std::make_unique<MemoryStore>(MemoryStore::Services{dir.path(), &clock, &opener, QStringList{}});
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    void writeMemory(const QString &text) { ASSERT_TRUE(TextFile::writeUtf8(store->memoryPath(), text)); }
    void archiveFile(const QString &name, qint64 secondsAgo)
    {
        QDir().mkpath(store->archivePath());
        QFile file(QDir(store->archivePath()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("- old\n");
        file.flush();
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    }

    QTemporaryDir dir;
    ManualClock clock;
    FakeUrlOpener opener;
    std::unique_ptr<MemoryStore> store;
};

TEST(MemoryTabModel, FactsAreTheLinesThatAreNotHeadings)
{
    const struct {
        const char *file;
        QStringList facts;
        const char *label;
    } cases[] = {
        {"# About you\n\n## Facts\n- likes tea\n* works remotely\n", {QStringLiteral("likes tea"), QStringLiteral("works remotely")}, "2 facts"},
        {"  - word  \n", {QStringLiteral("word")}, "1 fact"},
        {"-word\n", {QStringLiteral("-word")}, "1 fact"},
        {"\tplain line\t\n", {QStringLiteral("plain line")}, "1 fact"},
        {"# Only\n## Headings\n", {}, "0 facts"},
        {"", {}, "empty"},
    };
    for (const auto &c : cases) {
        const QString file = QString::fromUtf8(c.file);
        EXPECT_EQ(MemoryTabModel::factsOf(file), c.facts) << c.file;
        EXPECT_EQ(MemoryTabModel::factsLabelOf(file), QString::fromUtf8(c.label)) << c.file;
    }
    // The file the store starts with says it is empty: no fact to count or list.
    EXPECT_EQ(MemoryTabModel::factsOf(MemoryStore::placeholderText), QStringList());
    EXPECT_EQ(MemoryTabModel::factsLabelOf(MemoryStore::placeholderText), QStringLiteral("empty"));
}

TEST_F(MemoryTabModelTest, ArchivedVersionsAreLabelledByTheirTimeAndTheNewestEightListed)
{
    for (int i = 0; i < 11; ++i)
        archiveFile(QStringLiteral("2025-03-%1-09-05-07.md").arg(10 + i), 100 * (i + 1));
    archiveFile(QStringLiteral("before-upgrade.md"), 1);
    MemoryTabModel model(store.get());

    EXPECT_EQ(model.archiveCount(), 12);
    const QVariantList shown = model.archive();
    ASSERT_EQ(shown.size(), MemoryTabModel::shownArchiveCount);
    EXPECT_EQ(shown[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("before-upgrade"));
    EXPECT_EQ(shown[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Mar 10 2025, 09:05 UTC"));
    EXPECT_EQ(MemoryTabModel::prettyArchiveLabel(QUrl::fromLocalFile(QStringLiteral("/a/2025-03-04-09-05-07.md"))),
              QStringLiteral("Mar 4 2025, 09:05 UTC"));
}

TEST_F(MemoryTabModelTest, ClearingAsksFirstAndCancelLeavesEveryFileAlone)
{
    writeMemory(QStringLiteral("- likes tea\n"));
    MemoryTabModel model(store.get());
    EXPECT_EQ(model.factsLabel(), QStringLiteral("1 fact"));

    model.requestClear();
    EXPECT_TRUE(model.confirmingClear());
    model.cancelClear();
    EXPECT_FALSE(model.confirmingClear());
    EXPECT_EQ(TextFile::readUtf8(store->memoryPath()), QStringLiteral("- likes tea\n"));
    EXPECT_EQ(model.archiveCount(), 0);

    model.requestClear();
    model.confirmClear();
    EXPECT_FALSE(QFile::exists(store->memoryPath()));
    EXPECT_EQ(model.factsLabel(), QStringLiteral("empty"));
    EXPECT_TRUE(model.memoryEmpty());
    ASSERT_EQ(model.archiveCount(), 1);
    EXPECT_EQ(TextFile::readUtf8(store->archiveEntries().first().toLocalFile()), QStringLiteral("- likes tea\n"));
}

TEST_F(MemoryTabModelTest, ReloadsWhenTheStoreChangesAndOpensFilesThroughIt)
{
    MemoryTabModel model(store.get());
    EXPECT_EQ(model.soulText(), store->currentSoul());

    store->remember(QStringLiteral("works remotely"));
    EXPECT_TRUE(model.facts().contains(QStringLiteral("works remotely"))) << model.memoryText().toStdString();

    model.openMemoryInEditor();
    model.openSoulInEditor();
    EXPECT_EQ(opener.opened, (QList<QUrl>{store->memoryFileUrl(), store->soulFileUrl()}));
}

} // namespace
