#include "platform/wayland/AtspiFrontmostApplication.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QUuid>

#include <QCoro/QCoroDBusPendingCall>

#include <vector>

namespace {
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kWindowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
constexpr uint kStateActive = 1; // ATSPI_STATE_ACTIVE, a bit of the first word of a state set

struct Reference {
    QString service;
    QString path;
};

std::vector<Reference> references(const QDBusMessage &reply)
{
    std::vector<Reference> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return found;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        Reference reference;
        QDBusObjectPath path;
        list.beginStructure();
        list >> reference.service >> path;
        list.endStructure();
        reference.path = path.path();
        found.push_back(reference);
    }
    list.endArray();
    return found;
}

QDBusMessage call(const QString &service, const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return message;
}

QDBusMessage nameOf(const QString &service, const QString &path)
{
    return call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {kAccessible, QStringLiteral("Name")});
}

QString stringOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
}
} // namespace

AtspiFrontmostApplication::AtspiFrontmostApplication(FrontmostApplication *xwayland, const QDBusConnection &sessionBus,
                                                     QObject *parent)
    : WaylandFrontmostApplication(xwayland, parent)
    , m_connectionName(QStringLiteral("parlune-a11y-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_bus(m_connectionName)
{
    QDBusMessage ask = call(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                            QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = sessionBus.call(ask, QDBus::Block, kCallTimeoutMs);
    if (!address.isValid() || address.value().isEmpty()) {
        m_error = QStringLiteral("the session has no accessibility bus");
        return;
    }
    m_bus = QDBusConnection::connectToBus(address.value(), m_connectionName);
    if (!m_bus.isConnected()) {
        m_error = QStringLiteral("the accessibility bus does not answer");
        return;
    }
    for (const QString &member : {QStringLiteral("Activate"), QStringLiteral("Deactivate")}) {
        m_bus.connect(QString(), QString(), kWindowEvents, member, this, SLOT(windowEvent(QDBusMessage)));
        // Toolkits send the window events only while someone has asked the registry for them.
        m_bus.call(call(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry, QStringLiteral("RegisterEvent"),
                        {QStringLiteral("window:") + member.toLower()}),
                   QDBus::NoBlock);
    }
    findActiveWindow(QPointer(this));
}

AtspiFrontmostApplication::~AtspiFrontmostApplication()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool AtspiFrontmostApplication::isAvailable() const
{
    return m_error.isEmpty();
}

QString AtspiFrontmostApplication::error() const
{
    return m_error;
}

QString AtspiFrontmostApplication::identifierOf(const QString &name, const QString &command)
{
    const QString base = name.trimmed().isEmpty() ? command.trimmed() : name.trimmed();
    return base.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

void AtspiFrontmostApplication::windowEvent(const QDBusMessage &event)
{
    const QString service = event.service();
    const QString path = event.path();
    if (event.member() == QLatin1String("Activate")) {
        m_activeService = service;
        m_activePath = path;
        describe(QPointer(this), service, path, ++m_generation);
    } else if (service == m_activeService && path == m_activePath) {
        m_activeService.clear();
        m_activePath.clear();
        ++m_generation;
        setNativeActive(std::nullopt, {});
    }
}

QCoro::Task<void> AtspiFrontmostApplication::describe(QPointer<AtspiFrontmostApplication> self, QString service, QString path,
                                                      quint64 generation)
{
    QDBusConnection bus = self->m_bus;
    QDBusMessage pidCall = call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {service});
    const QDBusMessage pidReply = co_await bus.asyncCall(pidCall, kCallTimeoutMs);
    const QDBusMessage appName = co_await bus.asyncCall(nameOf(service, kRootPath), kCallTimeoutMs);
    const QDBusMessage windowName = co_await bus.asyncCall(nameOf(service, path), kCallTimeoutMs);
    if (!self || self->m_generation != generation)
        co_return;
    App app;
    if (pidReply.type() == QDBusMessage::ReplyMessage && !pidReply.arguments().isEmpty())
        app.pid = pidReply.arguments().constFirst().toLongLong();
    // Our own windows live on Xwayland, where the X source tells them and their stand-ins.
    if (app.pid == QCoreApplication::applicationPid())
        co_return;
    QString command;
    if (app.pid > 0) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(app.pid));
        if (comm.open(QIODevice::ReadOnly))
            command = QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    app.name = stringOf(appName);
    if (app.name.isEmpty())
        app.name = command;
    app.bundleIdentifier = identifierOf(app.name, command);
    self->setNativeActive(app, stringOf(windowName));
}

QCoro::Task<void> AtspiFrontmostApplication::findActiveWindow(QPointer<AtspiFrontmostApplication> self)
{
    // The window already active at the start: the one whose state says so among every
    // application's windows.
    QDBusConnection bus = self->m_bus;
    const quint64 generation = self->m_generation;
    const QDBusMessage applications =
        co_await bus.asyncCall(call(kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren")), kCallTimeoutMs);
    for (const Reference &application : references(applications)) {
        const QDBusMessage windows =
            co_await bus.asyncCall(call(application.service, application.path, kAccessible, QStringLiteral("GetChildren")),
                                   kCallTimeoutMs);
        for (const Reference &window : references(windows)) {
            const QDBusMessage state =
                co_await bus.asyncCall(call(window.service, window.path, kAccessible, QStringLiteral("GetState")), kCallTimeoutMs);
            if (!self || self->m_generation != generation)
                co_return;
            const QDBusArgument words =
                state.arguments().isEmpty() ? QDBusArgument() : state.arguments().constFirst().value<QDBusArgument>();
            QList<uint> bits;
            if (state.type() == QDBusMessage::ReplyMessage)
                words >> bits;
            if (!bits.isEmpty() && (bits.constFirst() & (1u << kStateActive))) {
                self->m_activeService = window.service;
                self->m_activePath = window.path;
                co_await describe(self, window.service, window.path, generation);
                if (self)
                    self->adoptInitial();
                co_return;
            }
        }
    }
}
