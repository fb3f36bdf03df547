// The illustrated keyboard: its five rows at the sizes the caps give, the reveal, the highlight,
// and taps reported by key identifier (never for the space bar).
#include "onboarding/KeyboardRows.h"

#include "support/EventLoop.h"
#include "support/QuickViewHost.h"


#include <gtest/gtest.h>

namespace {

// The argument is pasted as it stands into the QML array, so identifiers bring their own quotes
// and commas: "space", "nothing" becomes a list of two strings, and a null QString leaves an empty
// list. The root rectangle gathers each reported identifier in its tapped property, in the order
// the taps came, for the tests to read back.
std::unique_ptr<QuickViewHost> keyboard(const QString &highlighted)
{
    return QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    width: 700; height: 300
    color: "white"
    property var tapped: []
    MacKeyboardView {
        objectName: "keyboard"
        anchors.centerIn: parent
        highlightedIds: [%1]
        unit: 32
        gap: 5
        onKeyTapped: (id) => parent.tapped = parent.tapped.concat([id])
    }
}
)").arg(highlighted));
}

TEST(MacKeyboardViewTest, RowsRiseIntoPlaceAtTheirWidths)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    auto host = keyboard(QString());
    ASSERT_EQ(host->errors(), QString());
    ASSERT_TRUE(host->show());
    // Every row starts hidden; all five are in place once the steps have run.
    EXPECT_EQ(host->item(QStringLiteral("keyRow4"))->opacity(), 0.0);
    // Widths and glow are read only after the reveal, with the last row's full opacity as its end.
    ASSERT_TRUE(EventLoop::runUntil([&] { return host->item(QStringLiteral("keyRow4"))->opacity() == 1.0; }));

    const QList<QList<KeyDef>> rows = KeyboardRows::all();
    for (int index = 0; index < rows.size(); ++index) {
        // The 32 and the 5 are the unit and gap set in keyboard() and have to change with them; a
        // row of n caps has n - 1 gaps.
        const double expected = KeyboardRows::units(rows[index]) * 32 + (rows[index].size() - 1) * 5;
        EXPECT_NEAR(host->item(QStringLiteral("keyRow%1").arg(index))->width(), expected, 0.01) << index;
    }
    // Fixed numbers beside the computed ones: a changed key table would move the loop's
    // expectation along with it, but not these two.
    EXPECT_NEAR(host->item(QStringLiteral("keyRow0"))->width(), 254, 0.01);
    EXPECT_NEAR(host->item(QStringLiteral("keyRow3"))->width(), 413.4, 0.01);
    // Nothing highlighted: no cap glows.
    for (const QString &id : {QStringLiteral("fn"), QStringLiteral("lctrl"), QStringLiteral("kQ")})
        EXPECT_FALSE(host->item(QStringLiteral("keyCap_") + id)->property("selected").toBool());
}

TEST(MacKeyboardViewTest, HighlightedCapsGlowAndTapsNameTheirKey)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs the test desktop";
    auto host = keyboard(QStringLiteral("\"space\", \"nothing\""));
    ASSERT_EQ(host->errors(), QString());
    ASSERT_TRUE(host->show());
    ASSERT_TRUE(EventLoop::runUntil([&] { return host->item(QStringLiteral("keyRow4"))->opacity() == 1.0; }));
    QQuickItem *space = host->item(QStringLiteral("keyCap_space"));
    EXPECT_TRUE(space->property("selected").toBool());
    // Looked up inside the space cap, so an outline on another cap would not do.
    EXPECT_TRUE(QuickViewHost::find(space, QStringLiteral("waveOutline"))->isVisible());

    host->click(space);
    host->click(host->item(QStringLiteral("keyCap_kQ")));
    host->click(host->item(QStringLiteral("keyCap_lctrl")));
    // Space was clicked first, yet the list begins with kQ: exact equality checks both the order
    // and that the space bar added nothing.
    EXPECT_EQ(host->root()->property("tapped").toStringList(), (QStringList{"kQ", "lctrl"}));
}

} // namespace
