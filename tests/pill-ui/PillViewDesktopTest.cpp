// The pill's view in its real window over the real model: what the card, the field, the header
// and the help show, and what a click or a key does.
#include "companion/OverlayWindowController.h"
#include "pill-ui/PillViewState.h"
#include "pill-ui/PillWindowController.h"
#include "pill/ConversationStore.h"
#include "pill/PillModel.h"
#include "platform/StealthSetting.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11PanelWindowSystem.h"
#include "support/EventLoop.h"
#include "support/PasteTarget.h"
#include "support/QuickViewHost.h"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

namespace {

class PillViewDesktop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        UserDefaults::standard().remove(StealthSetting::defaultsKey);
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
        controller = std::make_unique<PillWindowController>(&overlay, &store, &windows);
    }
    void TearDown() override
    {
        controller.reset();
        UserDefaults::standard().remove(StealthSetting::defaultsKey);
        UserDefaults::standard().remove(PillViewState::helpSeenKey);
    }

    QQuickItem *item(const char *name) const
    {
        return QuickViewHost::find(controller->panel()->rootObject(), QString::fromUtf8(name));
    }
    bool shows(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible() && found->opacity() > 0;
    }
    PillViewState *state() const { return qobject_cast<PillViewState *>(controller->panel()->rootObject()->property("viewState").value<QObject *>()); }

    void showAndSettle()
    {
        controller->show();
        ASSERT_TRUE(EventLoop::runUntil([&] {
            return controller->panel()->isExposed() && controller->panel()->rootObject()->opacity() == 1.0
                && controller->isKeyWindow();
        }));
    }

    void click(const char *name)
    {
        QQuickItem *target = item(name);
        ASSERT_NE(target, nullptr) << name;
        const QPoint local = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        const QPoint global = controller->panel()->mapToGlobal(local);
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}));
        EventLoop::runFor(60);
        ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("1")}));
        EventLoop::runFor(120);
    }

    OverlayWindowController overlay;
    ConversationStore store;
    X11PanelWindowSystem windows;
    std::unique_ptr<PillWindowController> controller;
};

TEST_F(PillViewDesktop, TrailingSlotFollowsTheQueryAndBlankSendsNothing)
{
    showAndSettle();
    PillModel *model = controller->model();
    struct Case {
        const char *query;
        bool send;
    };
    for (const Case c : {Case{"", false}, Case{"   ", true}, Case{"hi", true}}) {
        model->setQuery(QString::fromUtf8(c.query));
        EventLoop::runFor(50);
        EXPECT_EQ(shows("sendButton"), c.send) << c.query;
    }
    model->setQuery(QStringLiteral("   "));
    EventLoop::runFor(50);
    click("sendButton");
    const auto active = store.active();
    EXPECT_TRUE(!active || active->messages.isEmpty());
}

TEST_F(PillViewDesktop, PlaceholderNamesTheVoiceState)
{
    showAndSettle();
    QQuickItem *field = item("pillTextArea");
    ASSERT_NE(field, nullptr);
    struct Case {
        VoiceUIState voice;
        const char *placeholder;
    };
    for (const Case &c : {Case{VoiceUIState::idle(), "Ask anything…"},
                          Case{VoiceUIState::recording(), "Listening… (release Ctrl+Alt to send)"},
                          Case{VoiceUIState::transcribing(), "Transcribing…"},
                          Case{VoiceUIState::error(QStringLiteral("No microphone")), "No microphone"}}) {
        controller->model()->setVoiceState(c.voice);
        EXPECT_EQ(field->property("placeholderText").toString(), QString::fromUtf8(c.placeholder));
    }
}

TEST_F(PillViewDesktop, HeaderSaysReadyOnceTheFieldLosesTheKeys)
{
    store.append(ChatMessage::make(ChatMessage::Role::User, QStringLiteral("<b>hello</b>"), QDateTime::currentDateTimeUtc()));
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("statusHeader"); }));
    QQuickItem *chip = item("statusChip");
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(EventLoop::runUntil([&] { return chip->property("text").toString() == QStringLiteral("Listening"); }));
    controller->hide();
    ASSERT_TRUE(EventLoop::runUntil([&] { return chip->property("text").toString() == QStringLiteral("Ready"); }));

    UserDefaults::standard().setValue(StealthSetting::defaultsKey, true);
    showAndSettle();
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows("stealthChip"); }));
    EXPECT_FALSE(shows("statusChip"));
}

TEST_F(PillViewDesktop, HelpOpensOnceByItselfAndAgainFromItsButton)
{
    showAndSettle();
    QObject *popover = controller->panel()->rootObject()->findChild<QObject *>(QStringLiteral("helpPopover"));
    ASSERT_NE(popover, nullptr);
    auto open = [&] { return popover->property("opened").toBool(); };
    ASSERT_TRUE(EventLoop::runUntil(open));
    EXPECT_TRUE(UserDefaults::standard().value(PillViewState::helpSeenKey).toBool());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(EventLoop::runUntil([&] { return !popover->property("visible").toBool(); }));
    EXPECT_TRUE(controller->isVisible());
    click("helpButton");
    ASSERT_TRUE(EventLoop::runUntil(open));
}

} // namespace
