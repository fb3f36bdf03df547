/*
 * Checks how settings and secrets are resolved from compiled values, Info.json, a secret store,
 * the environment and a secrets file under the home directory. The parser is fed byte strings
 * directly, while the precedence tests install a store, write the file and compare what secret()
 * returns as sources come and go. The installed store, the environment and that file are shared by
 * the whole process, so tests use random names where they can and clear what they set. The last
 * test talks to a real keyring and is skipped unless PARLUNE_TEST_DESKTOP is set.
 */
#include "app/AppBundleConfiguration.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/FakePlatform.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace AppBundleConfiguration;

namespace {
// Installs a store for one scope and leaves none installed afterwards, whatever was there before.
// Declare it after the store it points to: locals are destroyed in reverse order, so the pointer
// is withdrawn before the store dies.
struct StoreGuard {
    explicit StoreGuard(SecretStore *store) { SecretStore::install(store); }
    ~StoreGuard() { SecretStore::install(nullptr); }
};

QString secretsFilePath()
{
    return QDir::homePath() + QStringLiteral("/.config/parlune/secrets.env");
}

// The ASSERT macros need a void function and return only from this helper, so a failure here is
// recorded but the calling test carries on.
void writeSecretsFile(const QByteArray &contents, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.config/parlune"));
    QFile file(secretsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    // Set explicitly because the mode a new file gets depends on the umask, and the result of
    // secret() depends on these bits. The contents reach the disk at the latest when the QFile is
    // destroyed on return.
    ASSERT_TRUE(file.setPermissions(permissions));
}

QString uniqueName(const char *stem)
{
    // Id128 gives bare hex digits without braces or dashes, so the result also works as an
    // environment variable name, for example PARLUNE_TEST_SECRET_1F3A09BC.
    return QString::fromLatin1(stem) + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
}
} // namespace

TEST(SecretsFile, ParsesLinesExactly)
{
    struct Case {
        const char *file;
        const char *name;
        // nullopt means the name was not found, which differs from "", a name found with an empty
        // value.
        std::optional<const char *> expected;
    };
    // A line splits at its first equals sign only, so A=b=c== yields b=c==. There is no shell
    // syntax: quotes and a trailing # stay in the value, and a leading export stays in the name.
    const Case cases[] = {
        {"# OPENAI_API_KEY=commented\n \t OPENAI_API_KEY \t=\t sk-one \t\n", "OPENAI_API_KEY", "sk-one"},
        {"A=b=c==\n", "A", "b=c=="},
        {"A=\"quoted value\"\n", "A", "\"quoted value\""},
        {"A=value # not a comment\n", "A", "value # not a comment"},
        {"export OPENAI_API_KEY=sk\n", "OPENAI_API_KEY", std::nullopt},
        {"export OPENAI_API_KEY=sk\n", "export OPENAI_API_KEY", "sk"},
        {"a=lower\n", "A", std::nullopt},
        {"A=\nA=later\n", "A", ""}, // the first match ends the search, even when empty
        {"no equals sign\n\n   \nA=x", "A", "x"},
        {"A=crlf\r\n", "A", "crlf\r"}, // secret() trims the carriage return
        {"\xc2\xa0" "A\xc2\xa0=\xc2\xa0nbsp\xc2\xa0\n", "A", "nbsp"}, // no-break spaces trim too
        {"A=\xff\xfe\n", "A", std::nullopt}, // not UTF-8: the file does not count
    };
    for (const Case &c : cases) {
        const auto value = secretsFileValue(QByteArray(c.file), QString::fromUtf8(c.name));
        if (c.expected)
            EXPECT_EQ(value, QString::fromUtf8(*c.expected)) << c.file;
        else
            EXPECT_FALSE(value.has_value()) << c.file;
    }
}

TEST(BundleConfiguration, StringValuesAreTrimmedAndFallBackToTheInfoFile)
{
    QTemporaryDir resources;
    QFile info(resources.filePath(QStringLiteral("Info.json")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"VoiceTranscriptionProvider": "assemblyai", "OpenAITranscriptionModel": 3})");
    // Closing flushes the buffered bytes, which stringValue() needs because it opens the file by
    // its path.
    info.close();
    // The blank provider counts as absent, so assemblyai comes from the file. The model trims to
    // gpt-4o and wins over the file's 3, which shows only once the compiled map is empty.
    const QMap<QString, QString> compiled{{QStringLiteral("VoiceTranscriptionProvider"), QStringLiteral("   ")},
                                          {QStringLiteral("OpenAITranscriptionModel"), QStringLiteral(" \n gpt-4o \n")}};
    EXPECT_EQ(stringValue(QStringLiteral("OpenAITranscriptionModel"), compiled, resources.path()), QStringLiteral("gpt-4o"));
    EXPECT_EQ(stringValue(QStringLiteral("VoiceTranscriptionProvider"), compiled, resources.path()), QStringLiteral("assemblyai"));
    EXPECT_FALSE(stringValue(QStringLiteral("OpenAITranscriptionModel"), {}, resources.path())); // a number is absent
    EXPECT_FALSE(stringValue(QStringLiteral("Missing"), compiled, resources.path()));
}

TEST(BundleConfiguration, SecretOrderIsKeyringThenEnvironmentThenFile)
{
    MemorySecretStore keyring;
    StoreGuard guard(&keyring);
    const QString name = uniqueName("PARLUNE_TEST_SECRET_");
    const QByteArray env = name.toUtf8();
    writeSecretsFile(name.toUtf8() + "= from-file \r\n");

    // Sources are added from the lowest rank up, so each changed result proves that the newcomer
    // outranks those still present.
    EXPECT_EQ(secret(name), QStringLiteral("from-file"));
    qputenv(env.constData(), "  from-env\n");
    EXPECT_EQ(secret(name), QStringLiteral("from-env"));
    keyring.items.insert(name, " \n\t");
    EXPECT_EQ(secret(name), QStringLiteral("from-env")); // a blank keyring item does not count
    keyring.items.insert(name, "from-keyring");
    EXPECT_EQ(secret(name), QStringLiteral("from-keyring"));
    // All three sources must go before the final check, since any one left would still supply the
    // name.
    qunsetenv(env.constData());
    QFile::remove(QDir::homePath() + QStringLiteral("/.config/parlune/secrets.env"));
    keyring.items.clear();
    EXPECT_FALSE(secret(name));
}

TEST(SecretsFile, IsIgnoredWithAWarningWhenOthersCanReadIt)
{
    MemorySecretStore keyring;
    StoreGuard guard(&keyring);
    const QString name = uniqueName("PARLUNE_TEST_SECRET_");
    constexpr auto owner = QFile::ReadOwner | QFile::WriteOwner;
    const struct {
        QFile::Permissions permissions;
        bool used;
    } cases[] = {
        {owner, true},
        {QFile::ReadOwner, true},
        {owner | QFile::ReadGroup, false},
        {owner | QFile::ReadOther, false},
        {owner | QFile::ReadGroup | QFile::ReadOther, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.permissions));
        writeSecretsFile(name.toUtf8() + "=sk-file\n", c.permissions);
        LogCapture log;
        EXPECT_EQ(secret(name), c.used ? std::optional(QStringLiteral("sk-file")) : std::nullopt);
        // The match covers the full message with its path, so rewording the warning means changing
        // this string too.
        const QString warning = QStringLiteral("Brenvoll AppBundleConfiguration: ignoring ") + secretsFilePath()
            + QStringLiteral(": group or others can read it (chmod 600 it to use it)");
        EXPECT_EQ(log.contains(warning), !c.used);
        // Whether the file was used or ignored, the secret's value must not reach the log.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("sk-file")));
    }
    QFile::remove(secretsFilePath());
}

TEST(BundleConfiguration, ApiKeyIsNeverABuildSettingButASecret)
{
    MemorySecretStore keyring;
    StoreGuard guard(&keyring);
    EXPECT_FALSE(stringValue(QStringLiteral("OpenAIAPIKey")));
    keyring.items.insert(QStringLiteral("OpenAIAPIKey"), "sk-from-keyring");
    EXPECT_EQ(stringValue(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-from-keyring"));
}

TEST(SecretService, ItemsSeededWithSecretToolAreFound)
{
    if (!qEnvironmentVariableIsSet("PARLUNE_TEST_DESKTOP"))
        GTEST_SKIP() << "needs the test desktop's gnome-keyring (scripts/with-test-services.sh)";
    LibsecretSecretStore store;
    ASSERT_TRUE(store.isAvailable());
    StoreGuard guard(&store);
    const QString name = uniqueName("PARLUNE_KEYRING_");

    QProcess tool;
    // The item is created outside LibsecretSecretStore, so finding it shows that the class
    // searches by these same service and account attributes.
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("store"), QStringLiteral("--label=test"),
                                               QStringLiteral("service"), QStringLiteral("com.tovrine.brenvoll"),
                                               QStringLiteral("account"), name});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("  seeded-value\n");
    // secret-tool reads the secret until end of input, so without this it would keep waiting until
    // the timeout below.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    // A different value in the environment makes the winner visible, and serves as the fallback
    // once the item is removed.
    qputenv(name.toUtf8().constData(), "from-env");
    EXPECT_EQ(secret(name), QStringLiteral("seeded-value")); // the keyring wins, trimmed
    // The seeded name is a prefix of this one, so a hit would mean names are not matched whole.
    EXPECT_FALSE(keychainValue(name + QStringLiteral("_OTHER")));

    // Our own writes round-trip, and removal is final.
    EXPECT_TRUE(store.store(name, "second"));
    EXPECT_EQ(store.lookup(name), QByteArray("second"));
    EXPECT_TRUE(store.remove(name));
    EXPECT_FALSE(store.lookup(name));
    // With the keyring item gone, the search moves on to the variable set earlier.
    EXPECT_EQ(secret(name), QStringLiteral("from-env"));
    qunsetenv(name.toUtf8().constData());
}
