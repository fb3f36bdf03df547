// A yes typed to the chat stays with the chat: a background task's gog confirmation that arrives
// while the user types waits for its own answer, and gog runs only once the user replies to it.
// What the yes approved is what gog gets: a file swapped while the question waits is never read.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using json = nlohmann::json;

namespace {
FakeProxy::Response turn(const char *stopReason, json blocks)
{
    return FakeProxy::Response::json(200, {{"id", "msg"}, {"role", "assistant"}, {"stop_reason", stopReason}, {"content", std::move(blocks)}});
}

bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !permissions || file.setPermissions(permissions);
}

// A gog installed on this machine would be found before the journey's stand-in.
QString installedGog()
{
    for (const char *installed : {"/opt/homebrew/bin/gog", "/usr/local/bin/gog", "/usr/bin/gog"}) {
        if (QFileInfo::exists(QString::fromLatin1(installed)))
            return QString::fromLatin1(installed);
    }
    return {};
}

// A stand-in gog in the journey's ~/.local/bin: it runs `body` after writing its arguments, one a
// line, to the returned file.
QString installStandInGog(AppJourney &journey, const QByteArray &body = {})
{
    const QString calls = journey.home() + QStringLiteral("/gog-calls.txt");
    const bool written = writeFile(journey.home() + QStringLiteral("/.local/bin/gog"),
                                   "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + calls.toUtf8() + "'\n" + body + "echo sent\n",
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return written ? calls : QString();
}

// The agent model's call that mails the report.
json mailTheReport()
{
    return json::array({{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "run_gog"},
                         {"input", {{"args", {"gmail", "send", "--to", "bob@example.com", "--subject", "Report", "--attach",
                                              "~/Documents/report.pdf"}}}}}});
}

QString storedConversations(const AppJourney &journey)
{
    const auto conversations = journey.storedJson(QStringLiteral("Brenvoll/conversations.json"));
    return conversations ? QString::fromStdString(conversations->dump()) : QString();
}
} // namespace

TEST(ChatAnswerJourney, AYesForTheChatDoesNotApproveAToolThatAskedMeanwhile)
{
    if (!installedGog().isEmpty())
        GTEST_SKIP() << "a real gog is installed at " << installedGog().toStdString();
    // Declared before the journey: its proxy holds a response back until this is set.
    bool released = false;
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();

    // A stand-in gog that only writes down what it was asked to do.
    const QString calls = installStandInGog(journey);
    ASSERT_FALSE(calls.isEmpty());
    ASSERT_TRUE(writeFile(journey.home() + QStringLiteral("/Documents/report.pdf"), "%PDF-1.4 quarterly figures"));

    // The agent's model asks to mail the report, but only when the test lets it: then its question
    // lands while the user is typing to the chat.
    journey.proxy.route("POST", QStringLiteral("/v1/agent"), [&released](const FakeProxy::Request &request) {
        if (!request.json().contains("tools"))
            return turn("end_turn", json::array({{{"type", "text"}, {"text", "NONE"}}}));
        if (!request.body.contains("tool_result")) {
            FakeProxy::Response response = turn("tool_use", mailTheReport());
            response.heldUntil = [&released] { return released; };
            return response;
        }
        return turn("end_turn", json::array({{{"type", "text"}, {"text", "Mailed the report to bob."}}}));
    });
    // The chat model asks a question of its own.
    journey.proxy.route("POST", QStringLiteral("/v1/deepseek"), [](const FakeProxy::Request &request) {
        if (request.hasHeader("x-parlune-internal"))
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Weather in Lyon")}));
        return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Want the forecast "), QStringLiteral("for tomorrow too?")}));
    });
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();

    const auto stored = [&] { return storedConversations(journey); };
    const auto chatAsked = [&](const QString &text) {
        for (const QString &path : {QStringLiteral("/v1/deepseek"), QStringLiteral("/v1/chat")}) {
            for (const FakeProxy::Request &request : journey.proxy.requestsTo(path)) {
                if (request.hasHeader("x-parlune-internal"))
                    continue;
                const json messages = request.json().value("messages", json::array());
                if (!messages.empty() && messages.back().value("content", json()).dump().find(text.toStdString()) != std::string::npos)
                    return true;
            }
        }
        return false;
    };

    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("email my team the quarterly report from my documents")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            for (const FakeProxy::Request &request : journey.proxy.requestsTo(QStringLiteral("/v1/agent"))) {
                if (request.json().contains("tools"))
                    return true;
            }
            return false;
        },
        30000))
        << journey.log().toStdString();

    ASSERT_TRUE(journey.type(QStringLiteral("what is the weather like in Lyon")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return stored().contains(QLatin1String("Want the forecast for tomorrow too?")); }, 30000))
        << journey.log().toStdString();
    // The turn ends with the conversation's title.
    ASSERT_TRUE(EventLoop::runUntil([&] { return stored().contains(QLatin1String("\"title\":\"Weather in Lyon\"")); }, 30000))
        << stored().toStdString();

    // The user starts to answer the chat; the confirmation arrives meanwhile.
    ASSERT_TRUE(journey.type(QStringLiteral("y")));
    released = true;
    ASSERT_TRUE(EventLoop::runUntil([&] { return stored().contains(QLatin1String("Run gog with these arguments?")); }, 30000))
        << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("es")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));

    EXPECT_TRUE(EventLoop::runUntil([&] { return chatAsked(QStringLiteral("yes")) || QFile::exists(calls); }, 30000))
        << journey.log().toStdString();
    EXPECT_TRUE(chatAsked(QStringLiteral("yes")));
    EXPECT_FALSE(QFile::exists(calls)) << "the chat's yes approved the gog call";

    // Answered on its own, by a reply to it, the question lets gog run.
    ASSERT_TRUE(EventLoop::runUntil([&] { return stored().count(QLatin1String("Want the forecast for tomorrow too?")) == 2; }, 30000));
    EXPECT_FALSE(QFile::exists(calls));
    std::optional<QPoint> question;
    ASSERT_TRUE(EventLoop::runUntil([&] { return (question = journey.findOnScreen(QStringLiteral("Recipients:"))).has_value(); }, 20000))
        << journey.screenText().toStdString();
    ASSERT_TRUE(journey.moveMouse(*question));
    ASSERT_TRUE(journey.xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("4"), QStringLiteral("--delay"),
                                 QStringLiteral("30"), QStringLiteral("7")}));
    EventLoop::runFor(600);
    ASSERT_TRUE(journey.type(QStringLiteral("yes")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    // The stand-in's log exists from its first write on: wait for the whole call.
    QByteArray arguments;
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            QFile log(calls);
            arguments = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
            return arguments.contains("send\n--to\nbob@example.com\n");
        },
        30000))
        << arguments.toStdString() << journey.log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil([&] { return stored().contains(QLatin1String("Mailed the report to bob.")); }, 30000));
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

TEST(ChatAnswerJourney, AFileSwappedWhileTheQuestionWaitsNeverReachesGog)
{
    if (!installedGog().isEmpty())
        GTEST_SKIP() << "a real gog is installed at " << installedGog().toStdString();
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();

    // A stand-in gog that writes down its arguments and reads every file it is asked to attach.
    const QString read = journey.home() + QStringLiteral("/gog-read.txt");
    const QString calls = installStandInGog(journey, "previous=\nfor argument in \"$@\"; do\n"
                                                     "  [ \"$previous\" = --attach ] && cat \"$argument\" >> '" + read.toUtf8() + "' 2>&1\n"
                                                     "  previous=$argument\ndone\n");
    ASSERT_FALSE(calls.isEmpty());
    const QString report = journey.home() + QStringLiteral("/Documents/report.pdf");
    ASSERT_TRUE(writeFile(report, "%PDF-1.4 quarterly figures"));
    const QString secret = journey.home() + QStringLiteral("/.ssh/id_rsa");
    ASSERT_TRUE(writeFile(secret, "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    journey.proxy.route("POST", QStringLiteral("/v1/agent"), [](const FakeProxy::Request &request) {
        if (!request.json().contains("tools"))
            return turn("end_turn", json::array({{{"type", "text"}, {"text", "NONE"}}}));
        if (!request.body.contains("tool_result"))
            return turn("tool_use", mailTheReport());
        return turn("end_turn", json::array({{{"type", "text"}, {"text", "Done with the report."}}}));
    });
    journey.proxy.route("POST", QStringLiteral("/v1/deepseek"), [](const FakeProxy::Request &) {
        return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Quarterly report")}));
    });
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();

    const auto stored = [&] { return storedConversations(journey); };
    ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.type(QStringLiteral("email my team the quarterly report from my documents")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return stored().contains(QLatin1String("Run gog with these arguments?")); }, 30000))
        << journey.log().toStdString();

    // While the question waits, the approved file becomes a link to the user's private key.
    ASSERT_TRUE(QFile::remove(report));
    ASSERT_TRUE(QFile::link(secret, report));

    ASSERT_TRUE(journey.type(QStringLiteral("yes")));
    ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    // The agent hears how the call ended, whichever way it went.
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            for (const FakeProxy::Request &request : journey.proxy.requestsTo(QStringLiteral("/v1/agent"))) {
                if (request.body.contains("tool_result"))
                    return true;
            }
            return false;
        },
        30000))
        << journey.log().toStdString();

    QFile readByGog(read);
    const QByteArray seen = readByGog.open(QIODevice::ReadOnly) ? readByGog.readAll() : QByteArray();
    EXPECT_FALSE(seen.contains("PRIVATE KEY")) << "gog read the swapped-in file";
    QFile callLog(calls);
    const QByteArray arguments = callLog.open(QIODevice::ReadOnly) ? callLog.readAll() : QByteArray();
    EXPECT_FALSE(arguments.contains(".ssh")) << arguments.toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}
