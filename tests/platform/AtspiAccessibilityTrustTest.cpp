// Accessibility trust against the desktop's real accessibility bus launcher.
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "support/ChildProcess.h"
#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/ThreadedBusService.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>

namespace {
bool setEnabled(bool enabled)
{
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusMessage reply = properties.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                               QVariant::fromValue(QDBusVariant(enabled)));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The bus launcher's status object as the real one speaks it: a property, and a change signal
// that the launcher sends whenever the desktop's switch moves. Counts how often it is asked.
class FakeAccessibilityStatus : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled)

public:
    explicit FakeAccessibilityStatus(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    std::atomic<int> asked = 0;
    bool isEnabled()
    {
        ++asked;
        return m_enabled;
    }
    void switchTo(bool enabled)
    {
        m_enabled = enabled;
        QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.a11y.Status") << QVariantMap{{QStringLiteral("IsEnabled"), enabled}} << QStringList{};
        m_bus.send(changed);
    }

private:
    QDBusConnection m_bus;
    std::atomic<bool> m_enabled = false;
};
} // namespace

// The companion asks every second and a half: the answer comes from the launcher's change signal,
// not from a bus round trip each time, and a launcher that goes away takes its "yes" with it.
TEST(AtspiAccessibilityTrust, AsksTheLauncherOnceAndFollowsItsSwitchAfterwards)
{
    ChildProcess bus;
    const QString address = startPrivateSessionBus(bus);
    if (address.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon";
    ThreadedBusService launcher(address);
    QDBusConnection appSide = QDBusConnection::connectToBus(address, QStringLiteral("a11y-app-side"));
    ASSERT_TRUE(launcher.isConnected() && appSide.isConnected());
    FakeAccessibilityStatus *status = launcher.serveObject<FakeAccessibilityStatus>(
        QStringLiteral("/org/a11y/bus"), QDBusConnection::ExportAllProperties, launcher.connection());
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(launcher.take(QStringLiteral("org.a11y.Bus")));

    AtspiAccessibilityTrust trust(appSide);
    EXPECT_FALSE(trust.isTrusted());
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(trust.isTrusted());
    EXPECT_EQ(status->asked, 1);

    status->switchTo(true);
    EXPECT_TRUE(EventLoop::runUntil([&] { return trust.isTrusted(); }, 5000));
    status->switchTo(false);
    EXPECT_TRUE(EventLoop::runUntil([&] { return !trust.isTrusted(); }, 5000));
    EXPECT_EQ(status->asked, 1);

    status->switchTo(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return trust.isTrusted(); }, 5000));
    ASSERT_TRUE(launcher.release(QStringLiteral("org.a11y.Bus")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return !trust.isTrusted(); }, 5000));

    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-app-side"));
}

TEST(AtspiAccessibilityTrust, TheLaunchPromptSaysHowButOnlyTheUsersRequestSwitchesItOn)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || !setEnabled(false))
        GTEST_SKIP() << "needs the test desktop's accessibility bus";
    struct Restore {
        ~Restore() { setEnabled(false); }
    } restore;
    AtspiAccessibilityTrust trust;
    ASSERT_FALSE(trust.isTrusted());

    LogCapture log;
    EXPECT_FALSE(trust.promptIfNeeded());
    EXPECT_FALSE(trust.isTrusted()); // the whole session's accessibility stays as the user left it
    EXPECT_FALSE(log.startingWith(QStringLiteral("Brenvoll AccessibilityTrust: accessibility is off")).isEmpty());

    QSignalSpy changed(&trust, &AccessibilityTrust::trustChanged);
    trust.requestAccess();
    EXPECT_TRUE(EventLoop::runUntil([&] { return trust.isTrusted(); }));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(trust.requestAccess());
    EXPECT_TRUE(trust.promptIfNeeded());
}

#include "AtspiAccessibilityTrustTest.moc"
