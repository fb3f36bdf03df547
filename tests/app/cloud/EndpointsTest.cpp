#include "app/cloud/Endpoints.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

#include "BuildConfig.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
struct EnvGuard {
    ~EnvGuard() { qunsetenv("BRENVOLL_WORKER_URL"); }
};
} // namespace

TEST(Endpoints, BaseIsTheBuiltInOriginOrAParsingOverride)
{
    EnvGuard guard;
    qunsetenv("BRENVOLL_WORKER_URL");
    const QString origin = QString::fromUtf8(BuildConfig::proxyOrigin);
    EXPECT_TRUE(origin.startsWith(QLatin1String("https://")));
    EXPECT_EQ(Endpoints::url(QStringLiteral("v1/chat")).toString(), origin + QStringLiteral("/v1/chat"));

    struct Case {
        const char *override;
        const char *path;
        const char *expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8787", "v1/chat", "http://127.0.0.1:8787/v1/chat"},
        {"https://dev.example.com/", "v1/deepseek", "https://dev.example.com/v1/deepseek"},
        {"https://dev.example.com/worker", "v1/account/signin/start", "https://dev.example.com/worker/v1/account/signin/start"},
        {"https://dev.example.com/worker/", "/v1/agent", "https://dev.example.com/worker/v1/agent"},
    };
    for (const Case &c : cases) {
        qputenv("BRENVOLL_WORKER_URL", c.override);
        EXPECT_EQ(Endpoints::url(QString::fromUtf8(c.path)).toString(), QString::fromUtf8(c.expected)) << c.override;
    }

    // Overrides that do not parse fall back to the built-in origin instead of stopping the app.
    for (const char *broken : {"", "not a url", "://nohost", "http://[::1"}) {
        qputenv("BRENVOLL_WORKER_URL", broken);
        EXPECT_EQ(Endpoints::base().toString(), origin) << broken;
    }
}

TEST(Endpoints, OnlyHttpsOrHttpOnThisMachineCarriesTheBearer)
{
    EnvGuard guard;
    const QString origin = QString::fromUtf8(BuildConfig::proxyOrigin);
    const struct {
        const char *override;
        bool accepted;
    } cases[] = {
        {"https://dev.example.com", true},
        {"https://203.0.113.7:8443/worker", true},
        {"http://127.0.0.1:8787", true},
        {"http://127.8.9.10", true},
        {"http://localhost:8787", true},
        {"http://[::1]:8787", true},
        {"http://dev.example.com", false},
        {"http://192.168.1.20:8787", false},
        {"http://localhost.example.com", false},
        {"http://[::ffff:10.0.0.1]", false},
        {"ftp://dev.example.com", false},
        {"ws://127.0.0.1:8787", false},
    };
    for (const auto &c : cases) {
        LogCapture log;
        qputenv("BRENVOLL_WORKER_URL", c.override);
        const QString base = Endpoints::base().toString();
        if (c.accepted) {
            EXPECT_EQ(base, QUrl(QString::fromUtf8(c.override)).toString()) << c.override;
            EXPECT_TRUE(log.startingWith(QStringLiteral("Brenvoll Endpoints:")).isEmpty()) << c.override;
        } else {
            EXPECT_EQ(base, origin) << c.override;
            EXPECT_FALSE(log.startingWith(QStringLiteral("Brenvoll Endpoints: BRENVOLL_WORKER_URL is neither https")).isEmpty())
                << c.override;
        }
    }
}

TEST(Endpoints, DeviceIdIsCreatedOnceAndNeverRewritten)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.remove(Endpoints::deviceIdKey);
    const QString first = Endpoints::deviceId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(first)
                    .hasMatch())
        << first.toStdString();
    EXPECT_EQ(defaults.string(Endpoints::deviceIdKey), first);
    EXPECT_EQ(Endpoints::deviceId(), first);

    defaults.setValue(Endpoints::deviceIdKey, QStringLiteral("ABC-Upper"));
    EXPECT_EQ(Endpoints::deviceId(), QStringLiteral("ABC-Upper"));
}

TEST(Endpoints, RelayHeadersFollowTheRequestScope)
{
    QNetworkRequest outside;
    Endpoints::setRelayHeaders(outside, RequestScope{});
    EXPECT_EQ(outside.rawHeader("x-brenvoll-device-id"), Endpoints::deviceId().toUtf8());
    EXPECT_FALSE(outside.hasRawHeader("x-parlune-task-id"));
    EXPECT_FALSE(outside.hasRawHeader("x-parlune-internal"));

    QNetworkRequest inside;
    Endpoints::setRelayHeaders(inside, RequestScope{QStringLiteral("9F2C-TASK"), true, std::nullopt});
    EXPECT_EQ(inside.rawHeader("x-parlune-task-id"), "9F2C-TASK");
    EXPECT_EQ(inside.rawHeader("x-parlune-internal"), "1");
}
