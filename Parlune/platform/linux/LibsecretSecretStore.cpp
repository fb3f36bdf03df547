// glib uses "signals" as a field name; include it before anything that pulls in Qt's keywords.
#include <libsecret/secret.h>

#include "platform/linux/LibsecretSecretStore.h"

#include "platform/Log.h"

#include "BuildConfig.h"

PARLUNE_LOGGING_CATEGORY(lcSecrets, "SecretStore")

namespace {
// "service" is the application's identifier; items are matched by it and by the account only,
// so items stored by `secret-tool store service … account …` are found as well.
const SecretSchema *schema()
{
    static const SecretSchema value = {
        "com.tovrine.brenvoll",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &value;
}

// Errors name the failure only; never the secret.
void logFailure(const char *what, GError *error)
{
    if (!error)
        return;
    Log::warning(lcSecrets(), QStringLiteral("Brenvoll SecretStore: %1 failed: %2")
                                  .arg(QLatin1String(what), QString::fromUtf8(error->message)));
    g_error_free(error);
}
} // namespace

bool LibsecretSecretStore::isAvailable()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        logFailure("connecting to the Secret Service", error);
        return false;
    }
    g_object_unref(service);
    return true;
}

std::optional<QByteArray> LibsecretSecretStore::lookup(const QString &account)
{
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    gchar *value = secret_password_lookup_sync(schema(), nullptr, &error, "service", BuildConfig::bundleIdentifier,
                                               "account", name.constData(), nullptr);
    if (!value) {
        logFailure("lookup", error);
        return std::nullopt;
    }
    QByteArray result(value);
    secret_password_free(value);
    return result;
}

bool LibsecretSecretStore::store(const QString &account, const QByteArray &secret)
{
    const QByteArray name = account.toUtf8();
    const QByteArray label = QByteArrayLiteral("Parlune ") + name;
    // An item stored by another tool (another schema name) would otherwise shadow the new one.
    if (!remove(account))
        return false;
    GError *error = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                   secret.constData(), nullptr, &error, "service",
                                                   BuildConfig::bundleIdentifier, "account", name.constData(), nullptr);
    logFailure("store", error);
    return ok;
}

bool LibsecretSecretStore::remove(const QString &account)
{
    const QByteArray name = account.toUtf8();
    GError *error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service",
                                                        BuildConfig::bundleIdentifier, "account", name.constData(), nullptr);
    if (error) {
        logFailure("remove", error);
        return false;
    }
    Q_UNUSED(removed); // nothing to remove is still success
    return true;
}
