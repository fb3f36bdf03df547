#include "platform/wayland/ScreenshotPortal.h"

#include "platform/wayland/DBusService.h"
#include "platform/wayland/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroDBusPendingReply>
#include <QCoro/QCoroSignal>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Where the portal puts the Request object of a call with `token`: its path is documented so that
// a caller can listen before it calls.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService();
    sender.remove(0, 1); // the leading ':'
    sender.replace(u'.', u'_');
    return kPath + QStringLiteral("/request/") + sender + u'/' + token;
}
} // namespace

ScreenshotPortal::ScreenshotPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

bool ScreenshotPortal::isOffered()
{
    return DBusService::answersProperty(m_bus, kService, kPath, kInterface, QStringLiteral("version"));
}

std::optional<ScreenshotPortal::KeptAnswer> ScreenshotPortal::keptAnswer(const QString &appId)
{
    const QString store = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
    // Only a store that runs: asking the bus to start one could hold the caller for long.
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(store).value())
        return std::nullopt;
    QDBusMessage lookup = QDBusMessage::createMethodCall(store, QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"), store,
                                                         QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage reply = m_bus.call(lookup, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QMap<QString, QStringList> permissions;
    reply.arguments().at(0).value<QDBusArgument>() >> permissions;
    const QStringList answer = permissions.value(appId);
    if (answer.isEmpty())
        return std::nullopt;
    if (answer.first() == QLatin1String("yes"))
        return KeptAnswer::Yes;
    if (answer.first() == QLatin1String("no"))
        return KeptAnswer::No;
    return KeptAnswer::Ask;
}

void ScreenshotPortal::response(uint code, const QVariantMap &results)
{
    Q_EMIT answered(code, results);
}

QCoro::Task<ScreenshotPortal::Result> ScreenshotPortal::take(DesktopDialogParent from)
{
    QPointer<ScreenshotPortal> self(this);
    const QString token = QStringLiteral("parlune_shot_%1").arg(++m_serial);
    const QString path = requestPath(m_bus, token);
    // Listening before the call: the answer may come before the call returns.
    m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    struct Disconnect {
        QPointer<ScreenshotPortal> self;
        QString path;
        ~Disconnect()
        {
            if (self)
                self->m_bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), self.data(),
                                       SLOT(response(uint, QVariantMap)));
        }
    } disconnect{self, path};

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Screenshot"));
    call << from.portalHandle() << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("interactive"), false},
                                     {QStringLiteral("modal"), false}};
    const DesktopDialogParent::StepAside aside = from.stepAside();
    QDBusPendingReply<QDBusObjectPath> handle = m_bus.asyncCall(call, 5000);
    auto waiting = qCoro(this, &ScreenshotPortal::answered, std::chrono::milliseconds(kTimeoutMs));
    co_await handle;
    if (!self)
        co_return Result{QImage(), false, QStringLiteral("Parlune is quitting")};
    if (handle.isError())
        co_return Result{QImage(), false, QStringLiteral("the desktop's screenshot portal failed: ") + handle.error().message()};
    const auto answer = co_await std::move(waiting);
    if (!self)
        co_return Result{QImage(), false, QStringLiteral("Parlune is quitting")};
    if (!answer)
        co_return Result{QImage(), false, QStringLiteral("the desktop's screenshot portal did not answer")};
    const auto &[code, results] = *answer;
    if (code != 0) {
        // The answer's code does not tell the user's no from a failure: GNOME's portal says 2 to a
        // no, KDE's says 1 when KWin has no picture. The portal keeps the user's no in its store.
        if (keptAnswer(QGuiApplication::desktopFileName()) == KeptAnswer::No)
            co_return Result{QImage(), true, QStringLiteral("the desktop refused Parlune's screenshot")};
        co_return Result{QImage(), false, QStringLiteral("the desktop's screenshot portal gave up (answer %1)").arg(code)};
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile())
        co_return Result{QImage(), false, QStringLiteral("the desktop's screenshot portal sent no file")};
    const QString file = uri.toLocalFile();
    QImage image(file);
    // The file was made for this one picture; leaving it would fill the user's folder.
    QFile::remove(file);
    if (image.isNull())
        co_return Result{QImage(), false, QStringLiteral("the desktop's screenshot could not be read")};
    co_return Result{std::move(image), false, QString()};
}
