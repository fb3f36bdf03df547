#include "app/cloud/Endpoints.h"
#include "platform/UserDefaults.h"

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
    Endpoints::setRelayHeaders(inside, RequestScope{QStringLiteral("9F2C-TASK"), true});
    EXPECT_EQ(inside.rawHeader("x-parlune-task-id"), "9F2C-TASK");
    EXPECT_EQ(inside.rawHeader("x-parlune-internal"), "1");
}
