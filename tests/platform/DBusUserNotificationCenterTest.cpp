/*
 * Runs the notification center against a fake notification server on the session bus and checks
 * the traffic in both directions. A request goes out through add(), and the server keeps its
 * texts, actions and hints in its shown list. The server then sends signals, which come back as
 * responseReceived. The capabilities handed to the fake decide how the same request is rendered.
 * Categories are set before a request is added, because the request names its category only by
 * identifier.
 */
#include "platform/linux/DBusUserNotificationCenter.h"

#include "support/EventLoop.h"
#include "support/FakeNotificationServer.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

namespace {

using Response = UserNotificationCenter::Response;

UserNotificationCenter::Category askCategory()
{
    // The identifier "ask" is what askRequest() refers to. REPLY carries a send title and a
    // placeholder for typed text, while OPEN_DASHBOARD leaves both empty.
    return {QStringLiteral("ask"),
            {UserNotificationCenter::Action{QStringLiteral("REPLY"), QStringLiteral("Reply"), true, QStringLiteral("Send"),
                                            QStringLiteral("Type a reply…")},
             UserNotificationCenter::Action{QStringLiteral("OPEN_DASHBOARD"), QStringLiteral("View in Dashboard"), false, {}, {}}}};
}

UserNotificationCenter::Request askRequest()
{
    // The body holds <, > and &, so a test can tell an escaped body from a raw one. The taskId
    // entry has to come back in the userInfo of a response.
    return {QStringLiteral("req-1"), QStringLiteral("Agent asks"), QStringLiteral("Use <b>draft</b> & send?"),
            QStringLiteral("ask"), {{QStringLiteral("taskId"), QStringLiteral("42")}}};
}

class DBusNotifications : public testing::Test
{
protected:
    void SetUp() override
    {
        // An address set to an empty string counts as missing too, and the test is then skipped
        // rather than failed.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs the private session bus of the test desktop";
    }
};

TEST_F(DBusNotifications, PostsWithActionsAndDeliversAnswersFromTheServer)
{
    FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup"),
                                   QStringLiteral("inline-reply")});
    ASSERT_TRUE(server.isRegistered());
    DBusUserNotificationCenter center;
    center.setCategories({askCategory()});
    QList<Response> responses;
    QObject::connect(&center, &UserNotificationCenter::responseReceived, [&](const Response &r) { responses << r; });

    EXPECT_TRUE(EventLoop::await(center.requestAuthorization()));
    // Four, because the fake was given four capabilities above.
    EXPECT_EQ(EventLoop::await(center.capabilities()).size(), 4);
    EventLoop::await(center.add(askRequest()));
    ASSERT_EQ(server.shown.size(), 1);
    const auto &shown = server.shown.first();
    EXPECT_EQ(shown.summary, QStringLiteral("Agent asks"));
    EXPECT_EQ(shown.body, QStringLiteral("Use &lt;b&gt;draft&lt;/b&gt; &amp; send?")); // no markup from our texts
    // The list is flat, with each key followed by its label. REPLY goes out under the key
    // inline-reply because this server offers that capability, and "default" stands for a click on
    // the notification itself.
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("inline-reply"),
                                          QStringLiteral("Reply"), QStringLiteral("OPEN_DASHBOARD"),
                                          QStringLiteral("View in Dashboard")}));
    EXPECT_EQ(shown.hints.value(QStringLiteral("x-kde-reply-placeholder-text")).toString(), QStringLiteral("Type a reply…"));
    EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
    EXPECT_FALSE(shown.hints.contains(QStringLiteral("suppress-sound")));

    server.reply(shown.id, QStringLiteral("yes, send it"));
    server.invokeAction(shown.id, QStringLiteral("OPEN_DASHBOARD"));
    server.invokeAction(shown.id, QStringLiteral("default"));
    // The three signals must be answered in the order they were sent, since the checks below go by
    // index. The typed reply comes back as REPLY, so the inline-reply key has to be mapped back to
    // the category's own identifier.
    ASSERT_TRUE(EventLoop::runUntil([&] { return responses.size() == 3; }));
    EXPECT_EQ(responses[0].actionIdentifier, QStringLiteral("REPLY"));
    EXPECT_EQ(responses[0].userText, QStringLiteral("yes, send it"));
    EXPECT_EQ(responses[0].userInfo.value(QStringLiteral("taskId")), QStringLiteral("42"));
    EXPECT_EQ(responses[1].actionIdentifier, QStringLiteral("OPEN_DASHBOARD"));
    EXPECT_EQ(responses[2].actionIdentifier, UserNotificationCenter::defaultActionIdentifier);
    EXPECT_EQ(responses[2].requestIdentifier, QStringLiteral("req-1"));
}

TEST_F(DBusNotifications, ReplyWithoutInlineReplyBecomesAPlainAction)
{
    FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body")});
    ASSERT_TRUE(server.isRegistered());
    DBusUserNotificationCenter center;
    center.setCategories({askCategory()});
    EventLoop::await(center.add(askRequest()));
    ASSERT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.shown.first().body, QStringLiteral("Use <b>draft</b> & send?")); // plain-text server
    // With no inline-reply capability the action keeps its own key, so the user still gets a
    // button but no text field.
    EXPECT_TRUE(server.shown.first().actions.contains(QStringLiteral("REPLY")));
    EXPECT_FALSE(server.shown.first().actions.contains(QStringLiteral("inline-reply")));

    // A quiet notice asks the server for silence instead of the message sound.
    UserNotificationCenter::Request quiet = askRequest();
    // The copy keeps the identifier req-1, yet the server records a second entry, hence the count
    // of two below.
    quiet.playsSound = false;
    EventLoop::await(center.add(quiet));
    ASSERT_EQ(server.shown.size(), 2);
    EXPECT_FALSE(server.shown.last().hints.contains(QStringLiteral("sound-name")));
    EXPECT_TRUE(server.shown.last().hints.value(QStringLiteral("suppress-sound")).toBool());
}

TEST_F(DBusNotifications, IgnoresForgedSignalsAndUnknownIds)
{
    FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("inline-reply")});
    ASSERT_TRUE(server.isRegistered());
    DBusUserNotificationCenter center;
    center.setCategories({askCategory()});
    int responses = 0;
    QObject::connect(&center, &UserNotificationCenter::responseReceived, [&](const Response &) { ++responses; });
    EventLoop::await(center.add(askRequest()));
    const uint id = server.shown.first().id;

    // Another client on the bus sends the same signal for our id: it is not the server.
    QDBusConnection forger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
    // Path, interface, member and id all match a genuine reply; only the sending connection
    // differs, so the sender is what the center has to tell them apart by.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("NotificationReplied"));
    forged << id << QStringLiteral("rm -rf everything");
    forger.send(forged);
    // The real server, but for an id we never posted.
    server.invokeAction(id + 100, QStringLiteral("default"));
    // A real answer afterwards still arrives, so the ones before had their chance to be seen.
    server.invokeAction(id, QStringLiteral("default"));
    // Waiting for at least one, not exactly one, lets the check below report a surplus as a count.
    // The extra 200 gives late signals time to arrive before the count must be 1.
    ASSERT_TRUE(EventLoop::runUntil([&] { return responses >= 1; }));
    EventLoop::runFor(200);
    EXPECT_EQ(responses, 1);
    // Qt keeps a named connection in its own table beyond the local variable, so it has to be
    // closed by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
}

TEST_F(DBusNotifications, NoServerIsAnError)
{
    // No fake is created here, so this holds only while nothing else on the bus serves
    // notifications. Both calls must report the failure through the awaited task.
    DBusUserNotificationCenter center;
    EXPECT_THROW(EventLoop::await(center.requestAuthorization()), UserNotificationCenter::Error);
    EXPECT_THROW(EventLoop::await(center.add(askRequest())), UserNotificationCenter::Error);
}

} // namespace
