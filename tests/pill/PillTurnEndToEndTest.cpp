// A screen question typed into the pill, end to end: a window shows known lines on an X server of
// the test's own (no other test's window can cover them), the pill's model is built as the pill
// window builds it at launch, the screenshot and its text recognition are the real ones, and a
// local server stands in for the proxy's DeepSeek relay. The checks run in a child process on
// that server, because this process's application is already connected to its own display.
#include "companion/OverlayWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/ScreenGrabber.h"
#include "platform/TextRecognizer.h"
#include "platform/linux/TesseractTextRecognizer.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "screen/OCRBridge.h"
#include "screen/ScreenCapture.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/LinesWindow.h"
#include "support/PrivateXServer.h"
#include "support/ProxyEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/TestHome.h"

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>

namespace {
const QString kChildMarker = QStringLiteral("PARLUNE_PILL_TURN_CHILD");
const QSize kRoot(1280, 800);

bool inChild()
{
    return qEnvironmentVariableIsSet(kChildMarker.toUtf8().constData());
}

QString userText(const FakeProxy::Request &request)
{
    return QString::fromStdString(request.json()["messages"].back()["content"].get<std::string>());
}

QString systemText(const FakeProxy::Request &request)
{
    return QString::fromStdString(request.json()["messages"].front()["content"].get<std::string>());
}

TEST(PillTurnEndToEnd, OnAPrivateDesktop)
{
    if (inChild())
        GTEST_SKIP() << "runs the checks below in the child";
    PrivateXServer server(kRoot);
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    QByteArray output;
    const int exitCode = server.runTests(QStringLiteral("PillTurnOnScreen.*"), kChildMarker, &output);
    std::cout << output.toStdString();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << "the child ran no passing test";
}

TEST(PillTurnOnScreen, AScreenQuestionSeesTheLinesAndTheChatIsKept)
{
    if (!inChild())
        GTEST_SKIP() << "runs in the child of PillTurnEndToEnd.OnAPrivateDesktop";
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), kRoot);

    // The platform services as the application installs them at launch.
    static X11ScreenGrabber grabber;
    ScreenGrabber::setShared(&grabber);
    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    recognizer->warmUp();
    TextRecognizer::setShared(recognizer);
    ScreenCapture::resetLatch();

    FakeProxy proxy;
    ProxyEnvironment environment(proxy);
    proxy.route("POST", QStringLiteral("/v1/deepseek"), [](const FakeProxy::Request &request) {
        if (request.header("x-parlune-internal") == "1")
            return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("\"Checking Four"), QStringLiteral(" Lines.\"\n")}));
        return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("two parts[BR"), QStringLiteral("EAK]here")}));
    });

    // Over the whole screen, so its pixels are the screenshot's.
    LinesWindow window(QRect(QPoint(), kRoot), LinesWindow::sample());
    window.show();
    ASSERT_TRUE(EventLoop::runUntil(&LinesWindow::isOnScreen, 20000)) << "the window never showed on the screen";

    OverlayWindowController overlay;
    ConversationStore store;
    PillModel model(&overlay, &store);

    model.setQuery(QStringLiteral("is that right"));
    model.submit();
    ASSERT_TRUE(model.submitting());
    // Recognition of a whole screen is slow on a loaded machine.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model.submitting(); }, 180000));
    EXPECT_EQ(model.lastErrorText(), QString());

    QList<FakeProxy::Request> replies, titles;
    for (const FakeProxy::Request &request : proxy.requestsTo(QStringLiteral("/v1/deepseek")))
        (request.header("x-parlune-internal") == "1" ? titles : replies).append(request);
    ASSERT_EQ(replies.size(), 1);
    ASSERT_EQ(titles.size(), 1);

    // The recognised lines go first, each near where it was drawn; the question follows.
    const QString sent = userText(replies[0]);
    const QString tail = QStringLiteral("\n\nUser's message:\nis that right");
    ASSERT_TRUE(sent.startsWith(OCRBridge::header + u'\n')) << sent.toStdString();
    ASSERT_TRUE(sent.endsWith(tail)) << sent.toStdString();
    static const QRegularExpression form(QStringLiteral("^  • \"(.*)\" @ \\((\\d+),(\\d+)\\)$"));
    QHash<QString, QPoint> found;
    for (const QString &line : sent.chopped(tail.size()).split(u'\n').mid(1)) {
        const QRegularExpressionMatch match = form.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        found.insert(match.captured(1), QPoint(match.captured(2).toInt(), match.captured(3).toInt()));
    }
    for (const LinesWindow::Line &line : window.lines()) {
        ASSERT_TRUE(found.contains(line.text)) << line.text.toStdString() << "\n" << sent.toStdString();
        const QPoint at = found.value(line.text);
        EXPECT_LE(std::abs(at.x() - line.centre.x()), 20) << line.text.toStdString();
        EXPECT_LE(std::abs(at.y() - line.centre.y()), 20) << line.text.toStdString();
    }
    EXPECT_TRUE(systemText(replies[0]).contains(QStringLiteral("image dimensions: 1280x800 pixels")));

    // The reply became two bubbles; the title request saw the whole exchange.
    ASSERT_TRUE(store.active());
    const QList<ChatMessage> messages = store.active()->messages;
    QStringList texts;
    for (const ChatMessage &message : messages) {
        texts.append(message.text);
        EXPECT_FALSE(message.isStreaming) << message.text.toStdString();
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("is that right"), QStringLiteral("two parts"), QStringLiteral("here")}));
    EXPECT_TRUE(userText(titles[0]).endsWith(QStringLiteral("\n\nuser: is that right\nassistant: two parts\nassistant: here")))
        << userText(titles[0]).toStdString();
    EXPECT_EQ(titles[0].json()["max_tokens"], 32);

    // The file on disk holds the same chat, finished and titled.
    store.flushPendingSave();
    QFile file(ConversationStore::defaultFileUrl());
    ASSERT_TRUE(file.fileName().startsWith(TestHome::root() + u'/')) << file.fileName().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const nlohmann::json saved = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    ASSERT_EQ(saved["conversations"].size(), 1u);
    const nlohmann::json &conversation = saved["conversations"][0];
    EXPECT_EQ(conversation["title"], "Checking Four Lines");
    EXPECT_EQ(saved["activeId"], conversation["id"]);
    ASSERT_EQ(conversation["messages"].size(), 3u);
    const char *expected[][2] = {{"user", "is that right"}, {"assistant", "two parts"}, {"assistant", "here"}};
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json &message = conversation["messages"][i];
        EXPECT_EQ(message["role"], expected[i][0]);
        EXPECT_EQ(message["text"], expected[i][1]);
        EXPECT_EQ(message.value("isStreaming", true), false) << expected[i][1];
    }
}
} // namespace
