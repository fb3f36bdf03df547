#include "platform/wayland/PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QRandomGenerator>

#include <limits>

#include <QCoro/QCoroDBus>
#include <QCoro/QCoroSignal>

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Holds a Response that may come before or after the method's own reply.
class ResponseCatcher : public QObject
{
    Q_OBJECT

public:
    bool arrived = false;
    PortalResponse response;

public Q_SLOTS:
    void receive(uint code, const QVariantMap &results)
    {
        if (arrived)
            return;
        arrived = true;
        response.response = code;
        response.results = results;
        Q_EMIT received();
    }

Q_SIGNALS:
    void received();
};
} // namespace

namespace DesktopPortal {

QString newToken()
{
    return QStringLiteral("parlune%1").arg(QRandomGenerator::global()->generate());
}

QString objectPath(const QDBusConnection &bus, const QString &kind, const QString &token)
{
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(u':') ? 1 : 0);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3").arg(kind, sender, token);
}

QCoro::Task<PortalResponse> request(QDBusConnection bus, QString portalService, QString interface, QString method,
                                    QVariantList arguments, QVariantMap options)
{
    const QString token = newToken();
    options.insert(QStringLiteral("handle_token"), token);
    ResponseCatcher catcher;
    // Listening before the call: a portal that needs no dialog may answer before its reply.
    QString listening = objectPath(bus, QStringLiteral("request"), token);
    bus.connect(portalService, listening, kRequestInterface, QStringLiteral("Response"), &catcher,
                SLOT(receive(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, path, interface, method);
    call.setArguments(arguments << options);
    // A consent dialog may stay open for as long as the user likes.
    const QDBusMessage reply = co_await bus.asyncCall(call, std::numeric_limits<int>::max());
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(portalService, listening, kRequestInterface, QStringLiteral("Response"), &catcher,
                       SLOT(receive(uint, QVariantMap)));
        PortalResponse failed;
        failed.error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        co_return failed;
    }
    // Portals older than handle_token put the request elsewhere and say where.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != listening && !catcher.arrived) {
        bus.disconnect(portalService, listening, kRequestInterface, QStringLiteral("Response"), &catcher,
                       SLOT(receive(uint, QVariantMap)));
        listening = handle;
        bus.connect(portalService, listening, kRequestInterface, QStringLiteral("Response"), &catcher,
                    SLOT(receive(uint, QVariantMap)));
    }
    if (!catcher.arrived)
        co_await qCoro(&catcher, &ResponseCatcher::received);
    bus.disconnect(portalService, listening, kRequestInterface, QStringLiteral("Response"), &catcher,
                   SLOT(receive(uint, QVariantMap)));
    co_return catcher.response;
}

QCoro::Task<uint> interfaceVersion(QDBusConnection bus, QString portalService, QString interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << interface << QStringLiteral("version");
    // A portal that is not running is started by the bus; one that hangs must not hold the launch.
    const QDBusMessage reply = co_await bus.asyncCall(call, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return 0u;
    co_return reply.arguments().value(0).value<QDBusVariant>().variant().toUInt();
}

Registration registerApp(QDBusConnection bus, const QString &appId, QString *error, const QString &portalService, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, path, QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                       QStringLiteral("Register"));
    call << appId << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Registration::Registered;
    if (error)
        *error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface")
        || name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
        || name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        return Registration::NotOffered;
    return Registration::Refused;
}

} // namespace DesktopPortal

#include "PortalRequest.moc"
