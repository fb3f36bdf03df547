// A guided tutorial from the typed request to its end, on a two-monitor desktop of this test's own
// (a CTest fixture): the pill's real window and model, the real screenshot of the monitor under the
// pointer, element location and the reply over HTTP from the fake service, the companion, and
// real clicks made with xdotool and heard by the X click source.
#include "agent/MessageLogStore.h"
#include "agent/PassiveMemoryExtractor.h"
#include "companion/CompanionManager.h"
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/MessageListModel.h"
#include "pill/PillModel.h"
#include "platform/Clock.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "platform/linux/XInputClickSource.h"
#include "screen/ComputerUseDetector.h"
#include "screen/ScreenCapture.h"
#include "support/EventLoop.h"
#include "support/FakeProxy.h"
#include "support/ProxyEnvironment.h"
#include "support/QuickViewHost.h"

#include <QAbstractItemModel>
#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QWidget>
#include <QWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;

// Where the element-location answer clicks, in the right-hand monitor's own points (its
// 1280 × 800 screenshot is sent at that size, so the answer needs no scaling).
const QPoint kLocated(1000, 600);

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QCoro::Task<PointerTask::Hit> locate(ComputerUseDetector *detector, QByteArray jpeg, QString question, int width, int height)
{
    co_return co_await detector->detect(std::move(jpeg), std::move(question), width, height);
}

QString lastUserText(const FakeProxy::Request &request)
{
    const json body = request.json();
    const json &content = body["messages"].back()["content"];
    if (content.is_string())
        return QString::fromStdString(content.get<std::string>());
    return QString::fromStdString(content.back()["text"].get<std::string>());
}

class TutorialEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("PARLUNE_TEST_DISPLAY_FILE"))
            GTEST_SKIP() << "needs its two-monitor desktop fixture (ctest)";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "missing xdotool";
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen->geometry().left() == 1280)
                right = screen;
        }
        ASSERT_NE(right, nullptr) << "the fixture has a right-hand monitor at x = 1280";
        ASSERT_TRUE(clicks.isConnected());

        // Element location goes straight to the Messages endpoint with the developer key; the
        // chat takes whichever road the turn picks: Claude there, DeepSeek through the relay.
        qputenv("ANTHROPIC_API_KEY", "sk-ant-tutorial");
        proxy.installContract();
        proxy.route("POST", QStringLiteral("/v1/messages"), [this](const FakeProxy::Request &request) {
            if (!request.json().contains("tools"))
                return chatReply(request, true);
            const json toolUse{{"type", "tool_use"}, {"id", "t1"}, {"name", "computer"},
                               {"input", {{"action", "left_click"}, {"coordinate", {kLocated.x(), kLocated.y()}}}}};
            return FakeProxy::Response::json(200, {{"content", {toolUse}}});
        });
        proxy.route("POST", QStringLiteral("/v1/deepseek"), [this](const FakeProxy::Request &request) {
            if (request.hasHeader("x-parlune-internal"))
                return FakeProxy::Response::sse(FakeProxy::deepSeekEvents({QStringLiteral("Opening Settings")}));
            return chatReply(request, false);
        });
        extractor.enabled = false;

        PillModel::Services services;
        services.claude = &claude;
        services.screenCapture = &capture;
        services.messageLog = &messageLog;
        services.memoryExtractor = &extractor;
        services.detect = [this](QByteArray jpeg, QString question, int width, int height) {
            return locate(&detector, std::move(jpeg), std::move(question), width, height);
        };
        services.clicks = &clicks;
        overlay.pindleCompanion = &companion;
        pill = std::make_unique<PillWindowController>(std::move(services), &overlay, &store, &windows);
    }

    void TearDown() override
    {
        pill.reset();
        qunsetenv("ANTHROPIC_API_KEY");
        ScreenCapture::resetLatch();
    }

    // The first step, or the end once the user has clicked.
    FakeProxy::Response chatReply(const FakeProxy::Request &request, bool anthropic)
    {
        chatRequests.append(request);
        const QString text = lastUserText(request) == PillModel::tutorialContinuation
            ? QStringLiteral("Done![TUTORIAL_DONE]")
            : QStringLiteral("Click the gear. [POINT:9,9:gear][BREAK]");
        return FakeProxy::Response::sse(anthropic ? FakeProxy::anthropicEvents({text}) : FakeProxy::deepSeekEvents({text}));
    }

    // The texts the pill's chat area draws.
    QStringList shownLines() const
    {
        QStringList lines;
        QQuickItem *chat = QuickViewHost::find(pill->panel()->rootObject(), QStringLiteral("chatArea"));
        if (!chat)
            return lines;
        const auto *rows = chat->property("model").value<QAbstractItemModel *>();
        for (int row = 0; rows && row < rows->rowCount(); ++row)
            lines.append(rows->index(row, 0).data(MessageListModel::TextRole).toString());
        return lines;
    }

    FakeProxy proxy;
    ProxyEnvironment environment{proxy};
    QTemporaryDir dir;
    ConversationStore store{dir.filePath(QStringLiteral("conversations.json")), &Clock::system()};
    X11ScreenGrabber grabber;
    ScreenCapture capture{&grabber, Clock::system()};
    ClaudeClient claude{ClaudeClient::Options{proxy.url(QStringLiteral("/v1/messages")), nullptr}};
    ComputerUseDetector detector{proxy.url(QStringLiteral("/v1/messages"))};
    MessageLogStore messageLog{dir.filePath(QStringLiteral("logs")), &Clock::system()};
    PassiveMemoryExtractor extractor{PassiveMemoryExtractor::Services{}};
    XInputClickSource clicks;
    CompanionManager companion;
    OverlayWindowController overlay;
    X11PanelWindowSystem windows;
    QList<FakeProxy::Request> chatRequests;
    QScreen *right = nullptr;
    std::unique_ptr<PillWindowController> pill;
};

} // namespace

TEST_F(TutorialEndToEnd, AClickNearThePointedElementAsksForTheNextStepUntilTheModelIsDone)
{
    // The pill opens by the pointer on the right-hand monitor, which is the one captured.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(right->geometry().left() + 200), QStringLiteral("150")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return QGuiApplication::screenAt(QCursor::pos()) == right; }));
    // The program whose settings the user wants, on that monitor: a bare desktop reads as blank.
    QWidget program;
    program.setWindowTitle(QStringLiteral("Settings app"));
    program.setStyleSheet(QStringLiteral("background: #c8d4e0"));
    program.setGeometry(right->geometry().left() + 300, 250, 500, 350);
    program.show();
    ASSERT_TRUE(EventLoop::runUntil([&] { return program.windowHandle() && program.windowHandle()->isExposed(); }));
    pill->show();
    ASSERT_TRUE(EventLoop::runUntil([&] { return pill->panel()->isExposed() && pill->isKeyWindow(); }));
    PillModel *model = pill->model();

    model->setQuery(QStringLiteral("walk me through opening settings"));
    model->submit();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model->submitting() && model->tutorial()->isWaiting(); }, 15000));

    // The companion flies to the element, in global coordinates: the monitor's left edge plus x.
    const QPointF target(1280 + kLocated.x(), kLocated.y());
    EXPECT_EQ(companion.detectedElementScreenLocation(), target);
    EXPECT_EQ(companion.detectedElementDisplayFrame(), QRectF(right->geometry()));
    EXPECT_EQ(model->tutorial()->currentTarget(), target);
    ASSERT_EQ(chatRequests.size(), 1);
    EXPECT_TRUE(shownLines().contains(QStringLiteral("Click the gear.")));

    // The user clicks just beside it.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(target.x() + 12), QString::number(target.y() - 9),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return chatRequests.size() == 2 && !model->submitting(); }, 15000));
    EXPECT_EQ(lastUserText(chatRequests.at(1)), PillModel::tutorialContinuation);
    EXPECT_FALSE(model->tutorial()->isActive());
    EXPECT_FALSE(model->tutorial()->isWaiting());
    ASSERT_TRUE(EventLoop::runUntil([&] { return shownLines().contains(QStringLiteral("Done!")); }));
    for (const QString &line : shownLines())
        EXPECT_FALSE(line.contains(QStringLiteral("TUTORIAL_DONE"))) << line.toStdString();
}
