#include "support/PrivateKWin.h"

#include "support/EventLoop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kKWin = QStringLiteral("/usr/bin/kwin_wayland");
const QString kPortal = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kPortalKde = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");
const QString kSocket = QStringLiteral("wayland-kwin");
} // namespace

PrivateKWin::PrivateKWin(const QString &busAddress)
    : PrivateWaylandDesktop(QStringLiteral("kwin"), QStringLiteral("KDE"), {})
    , m_busAddress(busAddress)
{
    if (!prepared())
        return;
    for (const QString &program : {kKWin, kPortal, kPortalKde}) {
        if (!QFileInfo(program).isExecutable()) {
            m_error = QStringLiteral("missing ") + program;
            return;
        }
    }
    QFile binary(kKWin);
    if (!binary.open(QIODevice::ReadOnly) || !writeOwnFile(QStringLiteral("bin/kwin_wayland"), binary.readAll(), true))
        return;
    if (!writeOwnFile(QStringLiteral("bin/ready"), "#!/bin/sh\n" + readyCommand().toUtf8() + '\n', true))
        return;

    QProcessEnvironment env = userEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    // KWin finds whom its screenshots may serve from the caller's executable, which it cannot read
    // for a test's programs of another user.
    env.insert(QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"), QStringLiteral("1"));
    startCompositor(path(QStringLiteral("bin/kwin_wayland")),
                    {QStringLiteral("--virtual"), QStringLiteral("--xwayland"), QStringLiteral("--no-lockscreen"), QStringLiteral("--socket"), kSocket,
                     QStringLiteral("--width"), QStringLiteral("1280"), QStringLiteral("--height"), QStringLiteral("800"),
                     path(QStringLiteral("bin/ready"))},
                    env, kSocket);
    if (!isRunning())
        return;
    // Services the bus starts from now on live on this desktop, as a Plasma session's start tells
    // its bus once KWin is up: the accessibility registry among them, which opens the display it
    // is given.
    if (!updateActivationEnvironment())
        return;

    // The portal's KDE side draws its dialogs as native windows of this desktop; the portal asks
    // it for what a KDE session offers.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay());
    env.insert(QStringLiteral("DISPLAY"), display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("KWIN_WAYLAND_NO_PERMISSION_CHECKS"));
    if (!startService(kPortalKde, QStringLiteral("org.freedesktop.impl.portal.desktop.kde"), env, m_portalKde))
        return;
    // The portal itself runs as the programs it serves, as a session's does: it reads who asks from
    // their process, which another user may not open.
    startService(kPortal, QStringLiteral("org.freedesktop.portal.Desktop"), env, m_portal, false);
}

PrivateKWin::~PrivateKWin()
{
    for (auto *process : {m_portal.get(), m_portalKde.get()}) {
        if (process)
            stop(*process);
    }
}

std::unique_ptr<QProcess> PrivateKWin::startKeyboard(const QString &program) const
{
    QProcessEnvironment env = userEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return startAsUser(program, {}, env, QString());
}

bool PrivateKWin::updateActivationEnvironment()
{
    const QString name = QStringLiteral("parlune-kwin-environment");
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, name);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    QProcessEnvironment session;
    addTo(session);
    QMap<QString, QString> variables;
    for (const QString &key : session.keys())
        variables.insert(key, session.value(key));
    qDBusRegisterMetaType<QMap<QString, QString>>();
    call << QVariant::fromValue(variables);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    QDBusConnection::disconnectFromBus(name);
    if (reply.type() != QDBusMessage::ReplyMessage)
        m_error = QStringLiteral("the session bus took no environment: ") + reply.errorMessage();
    return m_error.isEmpty();
}

bool PrivateKWin::startService(const QString &program, const QString &busName, const QProcessEnvironment &environment,
                               std::unique_ptr<QProcess> &into, bool desktopUser)
{
    const QString name = QFileInfo(program).fileName();
    std::unique_ptr<QProcess> process = startAsUser(program, {}, environment, name, desktopUser);
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("parlune-kwin-") + name);
    const bool owned = EventLoop::runUntil(
        [&] { return bus.interface()->isServiceRegistered(busName).value() || process->state() == QProcess::NotRunning; }, 30000)
        && bus.interface()->isServiceRegistered(busName).value();
    QDBusConnection::disconnectFromBus(QStringLiteral("parlune-kwin-") + name);
    into = std::move(process);
    if (!owned)
        m_error = QStringLiteral("%1 did not come up: %2").arg(name, logTail(name));
    return owned;
}
