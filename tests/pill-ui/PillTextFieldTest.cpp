// The pill's input in a real window: growth from one line to five, the keys that send and break
// the line, an input method's composition, and text that arrives from outside.
#include "support/EventLoop.h"
#include "support/QuickViewHost.h"

#include <QInputMethodEvent>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Fixture that hosts the field in a small QML scene whose root stands in for the model. An edit
// goes out through onEdited into the root's query and comes back through the text binding, so
// query() shows what an owner of the field would hold, and submits() counts the submitted signals.
class PillTextField : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the test desktop (scripts/with-test-services.sh)";
        host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    width: 300; height: 200
    color: BrenvollStyle.paper
    property string query
    property int submits: 0
    PillTextField {
        objectName: "field"
        x: 10; y: 10; width: 280; height: fieldHeight
        placeholder: "Ask anything"
        text: parent.query
        onEdited: function(text) { parent.query = text }
        onSubmitted: parent.submits++
    }
}
)"));
        ASSERT_TRUE(host->errors().isEmpty()) << host->errors().toStdString();
        ASSERT_TRUE(host->show());
        host->view().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host->view()));
        field = host->item(QStringLiteral("field"));
        area = host->item(QStringLiteral("pillTextArea"));
        ASSERT_TRUE(field && area);
        // Key clicks are sent to the window, which hands them to the item with active focus, so no
        // test may type before the inner text area has it.
        area->forceActiveFocus();
        ASSERT_TRUE(EventLoop::runUntil([&] { return area->hasActiveFocus(); }));
    }

    qreal height() const { return field->height(); }
    QString query() const { return host->root()->property("query").toString(); }
    int submits() const { return host->root()->property("submits").toInt(); }
    // Sends one key click per character and takes Latin-1 text only. Line breaks go through key(),
    // since Return and Shift+Return mean different things here.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&host->view(), c.toLatin1());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&host->view(), k, modifiers); }

    std::unique_ptr<QuickViewHost> host;
    // Both items belong to the scene in host and are valid only as long as it lives.
    QQuickItem *field = nullptr;
    QQuickItem *area = nullptr;
};

TEST_F(PillTextField, GrowsFromOneLineToFiveAndShrinksBack)
{
    EXPECT_EQ(height(), 23);
    type(QStringLiteral("one"));
    EXPECT_EQ(height(), 23);
    qreal previous = height();
    for (int line = 2; line <= 5; ++line) {
        key(Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("line"));
        EXPECT_GT(height(), previous) << "line " << line;
        previous = height();
    }
    // Four added lines took the height from 23 to 91, 17 a line on average.
    EXPECT_EQ(height(), 91);
    key(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("six"));
    EXPECT_EQ(height(), 91); // scrolls from here on
    // Four breaks from the loop and one before "six": the text keeps growing after the height has
    // stopped.
    EXPECT_EQ(query().count(QLatin1Char('\n')), 5);
    EXPECT_EQ(submits(), 0);

    // Ends only because each Backspace also reaches the root's query through onEdited.
    while (!query().isEmpty())
        key(Qt::Key_Backspace);
    EXPECT_EQ(height(), 23);
}

TEST_F(PillTextField, ReturnAndControlReturnSendShiftReturnBreaksTheLine)
{
    type(QStringLiteral("hi"));
    key(Qt::Key_Return, Qt::ShiftModifier);
    type(QStringLiteral("there"));
    EXPECT_EQ(query(), QStringLiteral("hi\nthere"));
    EXPECT_EQ(submits(), 0);

    key(Qt::Key_Return);
    EXPECT_EQ(submits(), 1);
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits(), 2);
    EXPECT_EQ(query(), QStringLiteral("hi\nthere")); // no line break from either
}

TEST_F(PillTextField, ReturnWhileAnInputMethodComposesDoesNotSend)
{
    type(QStringLiteral("ni"));
    QInputMethodEvent compose(QStringLiteral("ha"), {});
    QCoreApplication::sendEvent(area, &compose);
    // Without a composition under way, the Return below would be an ordinary one and the check
    // would prove nothing.
    ASSERT_TRUE(area->property("inputMethodComposing").toBool());
    key(Qt::Key_Return);
    EXPECT_EQ(submits(), 0);

    // An event with a commit string and no preedit text ends the composition, so the same key
    // sends again.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ha"));
    QCoreApplication::sendEvent(area, &commit);
    key(Qt::Key_Return);
    EXPECT_EQ(submits(), 1);
}

TEST_F(PillTextField, TextFromOutsideLeavesTheCaretAtItsEnd)
{
    type(QStringLiteral("open"));
    // Moves the caret from 4 to 2, away from the end, so that a caret left alone can be told from
    // one put at the end.
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    ASSERT_EQ(area->property("cursorPosition").toInt(), 2);

    // The same text again changes nothing, not even the caret.
    host->root()->setProperty("query", QStringLiteral("open"));
    EXPECT_EQ(area->property("cursorPosition").toInt(), 2);

    host->root()->setProperty("query", QStringLiteral("open mail"));
    EXPECT_EQ(area->property("text").toString(), QStringLiteral("open mail"));
    // 9 is the length of "open mail": the caret jumps from 2 to the end of the new text.
    EXPECT_EQ(area->property("cursorPosition").toInt(), 9);
}

} // namespace
