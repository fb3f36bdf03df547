#include "app/cloud/Endpoints.h"

#include "platform/Log.h"
#include "platform/SecureUrl.h"
#include "platform/UserDefaults.h"

#include "BuildConfig.h"

#include <QMutex>
#include <QUuid>

PARLUNE_LOGGING_CATEGORY(lcEndpoints, "Endpoints")

namespace Endpoints {

QUrl base()
{
    const QUrl builtIn(QString::fromUtf8(BuildConfig::proxyOrigin));
    if (!qEnvironmentVariableIsSet("BRENVOLL_WORKER_URL"))
        return builtIn;
    const QString text = qEnvironmentVariable("BRENVOLL_WORKER_URL");
    const QUrl override(text, QUrl::StrictMode);
    // An override that does not parse must never stop the app: the built-in origin serves instead.
    if (!override.isValid() || override.scheme().isEmpty() || override.host().isEmpty()) {
        Log::warning(lcEndpoints(), QStringLiteral("Brenvoll Endpoints: BRENVOLL_WORKER_URL is not a URL; using the built-in proxy"));
        return builtIn;
    }
    // The proxy gets the user's bearer token and every relayed prompt: never in the clear
    // across a network.
    if (!SecureUrl::isHttpsOrLoopbackHttp(override)) {
        Log::warning(lcEndpoints(), QStringLiteral("Brenvoll Endpoints: BRENVOLL_WORKER_URL is neither https nor http on this "
                                                   "machine; using the built-in proxy"));
        return builtIn;
    }
    return override;
}

QUrl url(const QUrl &base, const QString &path)
{
    QUrl result = base;
    QString basePath = result.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    QString tail = path;
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    result.setPath(basePath + u'/' + tail);
    return result;
}

QUrl url(const QString &path)
{
    return url(base(), path);
}

QString deviceId()
{
    // Two first reads at once must not store two identifiers.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    UserDefaults &defaults = UserDefaults::standard();
    if (const std::optional<QString> stored = defaults.string(deviceIdKey))
        return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    defaults.setValue(deviceIdKey, id);
    return id;
}

void setRelayHeaders(QNetworkRequest &request, const RequestScope &scope)
{
    request.setRawHeader("x-brenvoll-device-id", deviceId().toUtf8());
    if (scope.taskId)
        request.setRawHeader("x-parlune-task-id", scope.taskId->toUtf8());
    if (scope.isInternal)
        request.setRawHeader("x-parlune-internal", "1");
}

} // namespace Endpoints
