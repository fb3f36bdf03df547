// The settings page's actions over real files in a temporary folder: nothing is cleared without a
// confirmation, and a confirmed clear really empties the conversations file or the facts file.
#include "agent/MemoryStore.h"
#include "app/AppearanceController.h"
#include "dashboard/views/SettingsModel.h"
#include "dashboard/views/StealthMode.h"
#include "pill/ConversationStore.h"
#include "platform/Clock.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FixedClock.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SettingsActions : public testing::Test
{
protected:
    SettingsActions()
        : defaults(dir.filePath(QStringLiteral("defaults.json")))
        , clock(QDateTime(QDate(2026, 3, 10), QTime(9, 30), Qt::UTC))
        , memory(MemoryStore::Services{dir.filePath(QStringLiteral("Parlune")), &clock, nullptr, QStringList{}})
    {
        conversations = std::make_unique<ConversationStore>(conversationsPath(), &Clock::system());
        conversations->startNew();
        conversations->startNew();
        conversations->flushPendingSave();
        QFile facts(factsPath());
        EXPECT_TRUE(facts.open(QIODevice::WriteOnly | QIODevice::Truncate));
        facts.write("# Memory\n- Prefers tea over coffee\n");
        facts.close();
        settings = std::make_unique<SettingsModel>(
            SettingsModel::Services{conversations.get(), &memory, &defaults, &trust, [this] { ++replays; }});
    }

    QString conversationsPath() const { return dir.filePath(QStringLiteral("Brenvoll/conversations.json")); }
    QString factsPath() const { return dir.filePath(QStringLiteral("Parlune/memory.md")); }
    QStringList archived() const
    {
        return QDir(dir.filePath(QStringLiteral("Parlune/memory/archive"))).entryList({QStringLiteral("*.md")}, QDir::Files);
    }
    // What a store opened afresh on the file finds.
    qsizetype conversationsOnDisk() const { return ConversationStore(conversationsPath(), &Clock::system()).conversations().size(); }

    QTemporaryDir dir;
    UserDefaults defaults;
    FixedClock clock;
    MemoryStore memory;
    FakeAccessibilityTrust trust;
    std::unique_ptr<ConversationStore> conversations;
    std::unique_ptr<SettingsModel> settings;
    int replays = 0;
};

TEST_F(SettingsActions, CancellingEitherConfirmationClearsNothing)
{
    const QByteArray facts = readFile(factsPath());
    ASSERT_EQ(conversationsOnDisk(), 2);

    settings->requestClearConversations();
    EXPECT_EQ(settings->pendingConfirmation(), QStringLiteral("clearConversations"));
    EXPECT_EQ(settings->confirmationMessage(), QStringLiteral("Delete every conversation?"));
    EXPECT_EQ(settings->confirmationButton(), QStringLiteral("Delete"));
    EXPECT_EQ(conversations->conversations().size(), 2);
    settings->cancel();

    settings->requestClearMemory();
    EXPECT_EQ(settings->confirmationMessage(), QStringLiteral("Clear durable memory.md?"));
    EXPECT_EQ(settings->confirmationButton(), QStringLiteral("Clear"));
    settings->cancel();

    EXPECT_EQ(settings->pendingConfirmation(), QString());
    conversations->flushPendingSave();
    EXPECT_EQ(conversationsOnDisk(), 2);
    EXPECT_EQ(readFile(factsPath()), facts);
    EXPECT_TRUE(archived().isEmpty());
}

TEST_F(SettingsActions, ConfirmedClearingOfConversationsEmptiesTheFileAndLeavesTheFacts)
{
    const QByteArray facts = readFile(factsPath());
    settings->requestClearConversations();
    settings->confirm();
    EXPECT_EQ(settings->pendingConfirmation(), QString());
    EXPECT_TRUE(conversations->conversations().isEmpty());
    EXPECT_EQ(conversations->activeId(), std::nullopt);
    conversations->flushPendingSave();
    EXPECT_EQ(conversationsOnDisk(), 0);
    EXPECT_EQ(readFile(factsPath()), facts);
}

TEST_F(SettingsActions, ConfirmedClearingOfMemoryArchivesTheFactsAndRemovesTheFile)
{
    const QByteArray facts = readFile(factsPath());
    settings->requestClearMemory();
    settings->confirm();
    EXPECT_FALSE(QFile::exists(factsPath()));
    EXPECT_EQ(archived(), QStringList{QStringLiteral("2026-03-10-09-30-00.md")});
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("Parlune/memory/archive/2026-03-10-09-30-00.md"))), facts);
    EXPECT_EQ(conversationsOnDisk(), 2);
}

TEST_F(SettingsActions, WithoutTheDelegatesStoreClearingConversationsDoesNothing)
{
    SettingsModel alone(SettingsModel::Services{nullptr, &memory, &defaults, nullptr, {}});
    alone.requestClearConversations();
    alone.confirm();
    alone.replayOnboarding();
    EXPECT_EQ(conversations->conversations().size(), 2);
    settings->replayOnboarding();
    EXPECT_EQ(replays, 1);
}

TEST_F(SettingsActions, PrivacyNamesTheFilesTheStoresKeep)
{
    // The stores' own files, not a folder the text assumes: conversations are Brenvoll's.
    const QString text = settings->privacyText();
    EXPECT_TRUE(text.contains(conversations->fileUrl())) << text.toStdString();
    EXPECT_TRUE(text.contains(memory.memoryPath())) << text.toStdString();

    // Under the home folder they read from "~"; the delegate's stores are those of ~/.local/share.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", dir.path().toUtf8());
    qunsetenv("XDG_DATA_HOME");
    MemoryStore homeMemory(MemoryStore::Services{});
    const QString home = SettingsModel(SettingsModel::Services{nullptr, &homeMemory, &defaults, nullptr, {}}).privacyText();
    qputenv("HOME", oldHome);
    qputenv("XDG_DATA_HOME", oldData);
    EXPECT_TRUE(home.contains(QStringLiteral("in ~/.local/share/Brenvoll/conversations.json and")))
        << home.toStdString();
    EXPECT_TRUE(home.contains(QStringLiteral("durable memory in ~/.local/share/Parlune/memory.md."))) << home.toStdString();
}

TEST_F(SettingsActions, TheTrustPollRunsOnlyWhileThePageIsShown)
{
    trust.trusted = true;
    EXPECT_FALSE(settings->accessibilityTrusted());
    settings->appeared();
    EXPECT_TRUE(settings->accessibilityTrusted());
    EXPECT_TRUE(settings->isTrustPollRunning());
    settings->disappeared();
    EXPECT_FALSE(settings->isTrustPollRunning());
}

struct StealthCase {
    const char *name;
    std::optional<QVariant> stored;
    const char *reads;
};

TEST_F(SettingsActions, StealthReadsTheStoredBoolAndAutomaticRemovesTheKey)
{
    const StealthCase cases[] = {
        {"absent", std::nullopt, "auto"},
        {"true", QVariant(true), "alwaysOn"},
        {"false", QVariant(false), "alwaysOff"},
        {"a string", QVariant(QStringLiteral("yes")), "auto"},
        {"a number", QVariant(1), "auto"},
    };
    for (const StealthCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults.setValue(StealthSetting::defaultsKey, *c.stored);
        else
            defaults.remove(StealthSetting::defaultsKey);
        EXPECT_EQ(StealthMode::toString(StealthMode::read(defaults)), QLatin1String(c.reads));
        EXPECT_EQ(SettingsModel(SettingsModel::Services{nullptr, &memory, &defaults, nullptr, {}}).stealthMode(), QLatin1String(c.reads));
    }

    settings->setStealthMode(QStringLiteral("alwaysOff"));
    EXPECT_EQ(defaults.boolean(StealthSetting::defaultsKey), false);
    settings->setStealthMode(QStringLiteral("alwaysOn"));
    EXPECT_EQ(defaults.boolean(StealthSetting::defaultsKey), true);
    settings->setStealthMode(QStringLiteral("auto"));
    EXPECT_FALSE(defaults.contains(StealthSetting::defaultsKey));
    settings->setStealthMode(QStringLiteral("sometimes"));
    EXPECT_EQ(settings->stealthMode(), QStringLiteral("auto"));
}

TEST_F(SettingsActions, PickingAnAppearanceStoresItsRawValueAndAppliesIt)
{
    AppearanceController &appearance = AppearanceController::shared();
    appearance.setMode(AppearanceController::Mode::Light);
    appearance.apply();
    SettingsModel page(SettingsModel::Services{nullptr, &memory, &defaults, nullptr, {}});
    EXPECT_EQ(page.appearanceMode(), QStringLiteral("light"));
    page.setAppearanceMode(QStringLiteral("dark"));
    EXPECT_EQ(defaults.string(AppearanceController::preferenceKey), QStringLiteral("dark"));
    EXPECT_EQ(appearance.mode(), AppearanceController::Mode::Dark);
    EXPECT_TRUE(appearance.isDark());
    page.setAppearanceMode(QStringLiteral("light"));
    EXPECT_FALSE(appearance.isDark());
    EXPECT_EQ(defaults.string(AppearanceController::preferenceKey), QStringLiteral("light"));
}

} // namespace
