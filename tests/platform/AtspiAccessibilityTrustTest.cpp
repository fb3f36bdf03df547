// Accessibility trust against the desktop's real accessibility bus launcher.
#include "platform/linux/AtspiAccessibilityTrust.h"
#include "support/LogCapture.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

#include <gtest/gtest.h>

namespace {
bool setEnabled(bool enabled)
{
    QDBusInterface properties(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"));
    const QDBusMessage reply = properties.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                                               QVariant::fromValue(QDBusVariant(enabled)));
    return reply.type() == QDBusMessage::ReplyMessage;
}
} // namespace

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

    EXPECT_TRUE(trust.requestAccess());
    EXPECT_TRUE(trust.isTrusted());
    EXPECT_TRUE(trust.promptIfNeeded());
}
