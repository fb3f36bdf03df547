// Every component of the visual kit in a real window under the test desktop, light and dark.
#include "app/AppDelegate.h"
#include "pill-ui/kit/BrenvollPalette.h"
#include "support/EventLoop.h"
#include "support/QuickViewHost.h"

#include "BuildConfig.h"

#include <QFontMetricsF>
#include <QImage>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using BrenvollPalette::Appearance;
using BrenvollPalette::Role;

// One QML sheet holds the components, and each test loads it into a new window, once in light and
// once in dark. The tests find items by objectName, then check either their properties and
// geometry or the pixels of a grabbed image. Expected colours come from the C++ palette, so a
// pixel check also ties the QML style to that palette. The appearance is process-wide state: it is
// set before the sheet loads and put back to light after each test.
const QString sheet = QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    width: 600
    height: column.implicitHeight + 48
    color: BrenvollStyle.paper
    Column {
        id: column
        x: 24; y: 24; width: 552; spacing: 18
        Item {
            // Whole-pixel places, so that equal texts draw equal pixels.
            width: parent.width
            height: 16
            EditorialEyebrow { objectName: "eyebrow"; x: 0; text: "Today's notes" }
            EditorialEyebrow { objectName: "eyebrowUpper"; x: 150; text: "TODAY'S NOTES" }
            Text {
                objectName: "eyebrowAsWritten"; x: 300; text: "Today's notes"; textFormat: Text.PlainText
                font: BrenvollStyle.face("DepartureMono-Regular", 10.5, 1.6)
                color: BrenvollStyle.ink900
            }
            EditorialEyebrow { x: 450; text: "muted"; muted: true }
        }
        DisplayTitle { objectName: "titleSpaced"; leading: "Good "; italic: "evening" }
        DisplayTitle { objectName: "titleTouching"; leading: "Good"; italic: "evening"; size: 28 }
        EditorialDivider { width: parent.width }
        Row {
            spacing: 12
            EditorialButton { objectName: "outlineButton"; label: "Cancel" }
            EditorialButton { objectName: "solidButton"; label: "Save"; solid: true }
            EditorialButton { objectName: "destructiveButton"; label: "Delete"; solid: true; destructive: true }
        }
        TabHeader { objectName: "header"; width: parent.width; eyebrow: "Dictations"; trailingEyebrow: "12 today"; title: "Your "; italic: "words" }
        TabHeader { objectName: "headerAlone"; width: parent.width; eyebrow: "Memory"; title: "Facts"; size: 26 }
        Row {
            spacing: 10
            StatusChip { objectName: "liveChip"; text: "listening"; trailing: "mic"; variant: StatusChip.Live }
            StatusChip { objectName: "okChip"; text: "ready"; variant: StatusChip.Ok }
            StatusChip { objectName: "inkChip"; text: "3 tasks"; trailing: "queued"; variant: StatusChip.Ink }
            StatusChip { objectName: "ghostChip"; text: "idle"; variant: StatusChip.Ghost }
        }
        SpringValue { objectName: "spring"; response: 0.32; dampingFraction: 0.92 }
        Row {
            spacing: 28
            PanelSculpted { objectName: "paperPanel"; width: 180; height: 84; cornerRadius: 14 }
            PanelSculpted { objectName: "inkPanel"; width: 180; height: 84; cornerRadius: 14; variant: PanelSculpted.Ink }
            MicWaveform { objectName: "waveform"; audioPowerLevel: 0.3; anchors.verticalCenter: parent.verticalCenter }
        }
        Flow {
            width: parent.width
            spacing: 10
            Repeater {
                model: BrenvollStyle.symbolNames
                SymbolIcon {
                    required property string modelData
                    objectName: "icon_" + modelData
                    name: modelData
                    size: 22
                    color: modelData === "xmark.circle.fill"
                        ? Qt.rgba(BrenvollStyle.ink900.r, BrenvollStyle.ink900.g, BrenvollStyle.ink900.b, 0.55)
                        : BrenvollStyle.ink900
                    secondaryColor: modelData === "xmark.circle.fill" ? BrenvollStyle.windowBackground : "transparent"
                }
            }
        }
    }
}
)");

// Names the appearance explicitly instead of reading the current one, so a test can ask for the
// colours of the side it is about to switch to.
QColor paletteColor(Role role, bool dark)
{
    return BrenvollPalette::color(role, dark ? Appearance::Dark : Appearance::Light);
}

// The largest difference in one channel, with alpha ignored: (250, 248, 240) against (247, 248,
// 241) gives 3. A limit of 1 or 2 therefore allows for rounding in blending but not for another
// shade.
int channelDistance(const QColor &a, const QColor &b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// An unweighted sum from 0 to 765. It serves to order two shades of similar hue and is no measure
// of perceived brightness.
int lightness(const QColor &c)
{
    return c.red() + c.green() + c.blue();
}

class KitSheetTest : public testing::TestWithParam<bool>
{
protected:
    // Runs once, before the first window exists. The width checks measure text with QFontMetricsF,
    // which must find the same bundled faces that the QML text uses.
    static void SetUpTestSuite()
    {
        AppDelegate::registerBundledFonts(QString::fromUtf8(BuildConfig::resourcesDir));
    }

    void SetUp() override
    {
        // A skip in SetUp also skips the test body, but TearDown still runs, with host still null.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs the X server of the test desktop";
        dark = GetParam();
        // Must come before the sheet is loaded, so that its first frame is already drawn in the
        // tested appearance.
        QuickViewHost::setDark(dark);
        host = QuickViewHost::fromQml(sheet);
        // A QML mistake leaves no root item. Stopping here reports the QML errors instead of
        // crashing in the test body.
        ASSERT_TRUE(host->root()) << host->errors().toStdString();
        ASSERT_TRUE(host->show());
        // Gives the window a moment to lay out and draw before a test reads geometry or pixels.
        EventLoop::runFor(50);
    }

    // Later tests in the same process would otherwise start in dark. It leaves host alone, because
    // it also runs after a skip.
    void TearDown() override { QuickViewHost::setDark(false); }

    // A missing name is recorded as a failure, yet the test goes on and gets null: the fatal
    // ASSERT macros can't be used in a function that returns a value.
    QQuickItem *item(const char *name)
    {
        QQuickItem *found = host->item(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // The image is a snapshot, so a test that changes the sheet has to grab after the change.
    QImage grab() { return host->view().grabWindow(); }

    // The window pixel at a point given in `item`'s coordinates.
    static QColor pixelAt(const QImage &image, QQuickItem *item, QPointF local)
    {
        // Scene coordinates are used directly as image pixels, which holds at a device pixel ratio
        // of 1. toPoint rounds, so a local y of 1.5 in an item at a whole-pixel place reads row 2.
        const QPoint p = item->mapToScene(local).toPoint();
        return image.pixelColor(p);
    }

    static QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

    bool dark = false;
    std::unique_ptr<QuickViewHost> host;
};

TEST_P(KitSheetTest, EyebrowDrawsUpperCaseAndKeepsItsText)
{
    QQuickItem *eyebrow = item("eyebrow");
    ASSERT_TRUE(eyebrow);
    // Upper case is a matter of drawing: the text property must still return what the caller set.
    EXPECT_EQ(eyebrow->property("text").toString(), QStringLiteral("Today's notes"));
    QQuickItem *upper = item("eyebrowUpper");
    QQuickItem *asWritten = item("eyebrowAsWritten");
    ASSERT_TRUE(upper && asWritten);
    // All three regions are cut to this one width. Images of different sizes compare unequal, so
    // cutting each text to its own width would make the last check pass without looking at a
    // pixel.
    const qreal upperWidth = upper->width();

    const QImage image = grab();
    const auto region = [&](QQuickItem *text) {
        const QRectF r = sceneRect(text);
        return image.copy(QRect(r.topLeft().toPoint(), QSize(qCeil(upperWidth), qCeil(r.height()))));
    };
    // Same pixels as the text written in upper case; not those of the text as written.
    EXPECT_EQ(region(eyebrow), region(upper));
    // Keeps the check above honest: if nothing were drawn, all regions would be equal and this
    // line would fail.
    EXPECT_NE(region(eyebrow), region(asWritten));
}

TEST_P(KitSheetTest, DisplayTitleTakesItsSpaceOnlyFromLeading)
{
    QQuickItem *spaced = item("titleSpaced");
    QQuickItem *touching = item("titleTouching");
    ASSERT_TRUE(spaced && touching);
    for (QQuickItem *title : {spaced, touching}) {
        // Both titles contain parts with these names, so the search starts at the title and not at
        // the sheet.
        QQuickItem *leading = QuickViewHost::find(title, QStringLiteral("leadingPart"));
        QQuickItem *italic = QuickViewHost::find(title, QStringLiteral("italicPart"));
        ASSERT_TRUE(leading && italic);
        EXPECT_TRUE(italic->isVisible());
        // Plain text keeps characters such as < in a title from being read as markup.
        EXPECT_EQ(italic->property("textFormat").toInt(), int(Qt::PlainText));
        const QFont leadingFont = leading->property("font").value<QFont>();
        const QFont italicFont = italic->property("font").value<QFont>();
        EXPECT_FALSE(leadingFont.italic());
        EXPECT_TRUE(italicFont.italic());
        // One line: the parts share a baseline.
        EXPECT_NEAR(leading->y() + leading->property("baselineOffset").toReal(),
                    italic->y() + italic->property("baselineOffset").toReal(), 0.5);
        const QString text = leading->property("text").toString();
        // horizontalAdvance counts a trailing space, so the italic part has to start exactly where
        // the leading text ends, with no spacing added by the layout. Spacing in a row would show
        // up here for both titles.
        EXPECT_NEAR(italic->x(), QFontMetricsF(leadingFont).horizontalAdvance(text), 0.5);
    }
    // "Good " leaves a space's width before the italic part; "Good" none.
    QQuickItem *spacedLeading = QuickViewHost::find(spaced, QStringLiteral("leadingPart"));
    QQuickItem *spacedItalic = QuickViewHost::find(spaced, QStringLiteral("italicPart"));
    const qreal space = QFontMetricsF(spacedLeading->property("font").value<QFont>()).horizontalAdvance(QLatin1Char(' '));
    // The next comparison allows an error of 0.5. If the space were that narrow, a title that
    // dropped it would pass as well.
    EXPECT_GT(space, 2);
    const QFont spacedFont = spacedLeading->property("font").value<QFont>();
    // Measures "Good" without its space, so what remains up to the italic part must be one space.
    // The loop above can't show this, because it measures whatever text the leading part holds.
    EXPECT_NEAR(spacedItalic->x() - QFontMetricsF(spacedFont).horizontalAdvance(QStringLiteral("Good")), space, 0.5);
}

TEST_P(KitSheetTest, TabHeaderSpacingAndTrailingEyebrow)
{
    QQuickItem *header = item("header");
    ASSERT_TRUE(header);
    QQuickItem *row = QuickViewHost::find(header, QStringLiteral("eyebrowRow"));
    QQuickItem *divider = QuickViewHost::find(header, QStringLiteral("divider"));
    QQuickItem *title = QuickViewHost::find(header, QStringLiteral("title"));
    QQuickItem *trailing = QuickViewHost::find(header, QStringLiteral("trailingEyebrow"));
    ASSERT_TRUE(row && divider && title && trailing);
    EXPECT_DOUBLE_EQ(row->y(), 0);
    // The header is checked from top to bottom as gaps between neighbours, so the font's line
    // height doesn't matter. With an eyebrow row 14 high, the divider would be at 14 + 12 = 26 and
    // the title at 26 + 0.5 + 28 = 54.5.
    EXPECT_NEAR(divider->y() - (row->y() + row->height()), 12, 0.01);
    EXPECT_NEAR(divider->height(), 0.5, 0.01);
    EXPECT_NEAR(title->y() - (divider->y() + divider->height()), 28, 0.01);
    // The space under the title belongs to the header's own height, so content placed right below
    // the header needs no margin of its own for it.
    EXPECT_NEAR(header->height() - (title->y() + title->height()), 32, 0.01);
    EXPECT_NEAR(divider->width(), header->width(), 0.01);
    EXPECT_TRUE(trailing->isVisible());
    // Maps the trailing text's right end into the header, since its x is relative to its own
    // parent. It must touch the header's right edge.
    EXPECT_NEAR(trailing->mapToItem(header, QPointF(trailing->width(), 0)).x(), header->width(), 0.5);

    QQuickItem *alone = item("headerAlone");
    ASSERT_TRUE(alone);
    QQuickItem *aloneEyebrow = QuickViewHost::find(alone, QStringLiteral("eyebrow"));
    // Without a trailing text the item still exists but is hidden, so it is looked up and tested
    // for visibility, not for absence.
    EXPECT_FALSE(QuickViewHost::find(alone, QStringLiteral("trailingEyebrow"))->isVisible());
    EXPECT_DOUBLE_EQ(aloneEyebrow->mapToItem(alone, QPointF(0, 0)).x(), 0);
}

TEST_P(KitSheetTest, ButtonsFillByState)
{
    const QImage image = grab();
    // Reads one pixel 4 below the button's top edge. A pixel nearer the middle could hit a glyph
    // of the label and give a mixed colour.
    const auto fillOf = [&](const char *name) {
        QQuickItem *button = item(name);
        // Centre column, inside the top padding, clear of the label.
        return button ? pixelAt(image, button, QPointF(button->width() / 2, 4)) : QColor();
    };
    const QColor destructive = fillOf("destructiveButton");
    // The red is held to ranges instead of a palette role, so one check serves both appearances:
    // strong red, with green and blue well below it.
    EXPECT_GT(destructive.red(), 190) << destructive.name().toStdString();
    EXPECT_LT(destructive.green(), 110) << destructive.name().toStdString();
    EXPECT_LT(destructive.blue(), 110) << destructive.name().toStdString();
    EXPECT_LE(channelDistance(fillOf("solidButton"), paletteColor(Role::Ink900, dark)), 2);
    // The outline button has to show the same paper as the page around it.
    EXPECT_LE(channelDistance(fillOf("outlineButton"), paletteColor(Role::Paper, dark)), 2);

    QQuickItem *label = QuickViewHost::find(item("destructiveButton"), QStringLiteral("label"));
    ASSERT_TRUE(label);
    // Reads the colour property instead of pixels, because the smoothed edges of small glyphs
    // blend with the fill.
    EXPECT_LE(channelDistance(label->property("color").value<QColor>(), paletteColor(Role::Paper, dark)), 1);
}

TEST_P(KitSheetTest, ChipsStartWithTheirDotOrText)
{
    QQuickItem *ghost = item("ghostChip");
    QQuickItem *live = item("liveChip");
    ASSERT_TRUE(ghost && live);
    QQuickItem *ghostLabel = QuickViewHost::find(ghost, QStringLiteral("label"));
    EXPECT_FALSE(QuickViewHost::find(ghost, QStringLiteral("dot"))->isVisible());
    // 12 is the chip's side padding. The hidden dot must give up its space too, or the label would
    // start further right.
    EXPECT_DOUBLE_EQ(ghostLabel->mapToItem(ghost, QPointF(0, 0)).x(), 12);

    QQuickItem *dot = QuickViewHost::find(live, QStringLiteral("dot"));
    ASSERT_TRUE(dot->isVisible());
    EXPECT_DOUBLE_EQ(dot->mapToItem(live, QPointF(0, 0)).x(), 12);
    // Padding 12, dot 6 and gap 8 put the label at 26. The mapping to the chip makes the result
    // independent of any rows nested inside it.
    EXPECT_DOUBLE_EQ(QuickViewHost::find(live, QStringLiteral("label"))->mapToItem(live, QPointF(0, 0)).x(), 12 + 6 + 8);
    EXPECT_TRUE(QuickViewHost::find(live, QStringLiteral("trailing"))->isVisible());
    // This chip is given no trailing text, so that part must be hidden.
    EXPECT_FALSE(QuickViewHost::find(item("okChip"), QStringLiteral("trailing"))->isVisible());
    // Text on the ink chip is paper.
    EXPECT_LE(channelDistance(QuickViewHost::find(item("inkChip"), QStringLiteral("label"))->property("color").value<QColor>(),
                              paletteColor(Role::Paper, dark)),
              1);
}

TEST_P(KitSheetTest, LiveDotBreathesOnlyWhileShown)
{
    QQuickItem *dot = QuickViewHost::find(item("liveChip"), QStringLiteral("dot"));
    ASSERT_TRUE(dot);
    const qreal first = dot->opacity();
    // Long enough for the pulse to reach a clearly different opacity. A much shorter wait could
    // compare two nearly equal values.
    EventLoop::runFor(800);
    const qreal second = dot->opacity();
    EXPECT_NE(first, second);
    for (qreal o : {first, second}) {
        // The pulse runs between 0.55 and 1; the small margin absorbs floating-point error at the
        // two ends.
        EXPECT_GE(o, 0.55 - 1e-6);
        EXPECT_LE(o, 1.0 + 1e-6);
    }
    // The Ok chip shows a dot as well, but a steady one: the pulse belongs to the live variant.
    EXPECT_DOUBLE_EQ(QuickViewHost::find(item("okChip"), QStringLiteral("dot"))->opacity(), 1.0);

    // The object behind the waveform's bars carries the flag that says whether it ticks. It is
    // checked before and after hiding, so a flag stuck at either value fails.
    QObject *waveformBars = item("waveform")->property("bars").value<QObject *>();
    ASSERT_TRUE(waveformBars);
    EXPECT_TRUE(waveformBars->property("active").toBool());
    EXPECT_TRUE(item("liveChip")->property("pulsing").toBool());

    // Hiding the window, not the items, is what has to stop both animations; otherwise an unseen
    // window would keep waking the process.
    host->view().hide();
    EventLoop::runFor(50);
    EXPECT_FALSE(waveformBars->property("active").toBool());
    EXPECT_FALSE(item("liveChip")->property("pulsing").toBool());
    // Taken after the stop, at whatever opacity the pulse had reached. The dot may rest anywhere,
    // but it must not move in the 300 ms that follow.
    const qreal resting = dot->opacity();
    EventLoop::runFor(300);
    EXPECT_DOUBLE_EQ(dot->opacity(), resting);
}

TEST_P(KitSheetTest, SpringValueMovesWithTheFramesAndRests)
{
    QQuickItem *spring = item("spring");
    ASSERT_TRUE(spring);
    EXPECT_TRUE(spring->property("settled").toBool());
    spring->setProperty("to", 100.0);
    // Read before the event loop runs again, so the spring must give up its settled state at once
    // and not on the next frame.
    EXPECT_FALSE(spring->property("settled").toBool());
    // Waits for the first movement before waiting for rest, which shows that the value is driven
    // by the event loop.
    ASSERT_TRUE(EventLoop::runUntil([&] { return spring->property("value").toReal() > 0; }, 1000));
    ASSERT_TRUE(EventLoop::runUntil([&] { return spring->property("settled").toBool(); }, 3000));
    // An exact comparison on purpose: at rest the value must be the target itself, not a number
    // close to it such as 99.999.
    EXPECT_EQ(spring->property("value").toReal(), 100.0);

    // The argument goes in as a QVariant because QML functions with untyped parameters take that
    // type. The event loop doesn't run before the next check, so the jump has to act immediately.
    QMetaObject::invokeMethod(spring, "jump", Q_ARG(QVariant, QVariant(20.0)));
    EXPECT_EQ(spring->property("value").toReal(), 20.0);
}

TEST_P(KitSheetTest, PanelIsLitAboveAndShadowedBelow)
{
    const QImage image = grab();
    // The same checks run on both panels, each against its own fill; page and shadow are expected
    // to behave alike for the two.
    for (const auto &[name, role] : {std::pair{"paperPanel", Role::Paper}, std::pair{"inkPanel", Role::Ink900}}) {
        QQuickItem *panel = item(name);
        ASSERT_TRUE(panel);
        const qreal cx = panel->width() / 2;
        EXPECT_LE(channelDistance(pixelAt(image, panel, QPointF(cx, panel->height() / 2)), paletteColor(role, dark)), 2) << name;
        // These two points lie 3 outside the panel, above and below it, on its centre line and so
        // away from the rounded corners.
        const QColor above = pixelAt(image, panel, QPointF(cx, -3));
        const QColor below = pixelAt(image, panel, QPointF(cx, panel->height() + 3));
        // Above the card is the bare page; the shadow below is ink900, which is a dark shade in
        // light and a faint light halo in dark.
        EXPECT_LE(channelDistance(above, paletteColor(Role::Paper, dark)), 1) << name;
        if (dark)
            EXPECT_GT(lightness(below), lightness(above)) << name;
        else
            EXPECT_LT(lightness(below), lightness(above)) << name;
        // The sheen: the top rows are lighter than the middle.
        const QColor top = pixelAt(image, panel, QPointF(cx, 1.5));
        // The sheen must lighten the top without tinting the middle, which the first check of this
        // loop holds to the plain palette colour.
        EXPECT_GT(lightness(top), lightness(pixelAt(image, panel, QPointF(cx, panel->height() / 2)))) << name;
    }
}

TEST_P(KitSheetTest, SwitchingTheAppearanceRecoloursTheShownSheet)
{
    QQuickItem *paperPanel = item("paperPanel");
    ASSERT_TRUE(paperPanel);
    const QPointF centre(paperPanel->width() / 2, paperPanel->height() / 2);
    // The sheet is already on screen and is not loaded again, so its colours must be live
    // bindings. A colour read once at creation would keep the old shade and fail below.
    QuickViewHost::setDark(!dark);
    EventLoop::runFor(50);
    const QImage image = grab();
    EXPECT_LE(channelDistance(pixelAt(image, paperPanel, centre), paletteColor(Role::Paper, !dark)), 2);
    // Pixel (2, 2) is bare page, since the column starts at 24. It shows that the background
    // switched as well as the panel.
    EXPECT_LE(channelDistance(image.pixelColor(2, 2), paletteColor(Role::Paper, !dark)), 1);
}

TEST_P(KitSheetTest, TwoLayerSymbolDrawsBothLayers)
{
    // The sheet builds this name from "icon_" and the symbol's own name, dots included.
    QQuickItem *icon = item("icon_xmark.circle.fill");
    ASSERT_TRUE(icon);
    const QImage image = grab();
    // The cross at the centre is the window background; the disc beside it is the faded ink.
    const QColor cross = pixelAt(image, icon, QPointF(icon->width() / 2, icon->height() / 2));
    // The limit is wider than for flat fills because the cross is only a few pixels wide at size
    // 22, and smoothing mixes in some of the disc.
    EXPECT_LE(channelDistance(cross, paletteColor(Role::WindowBackground, dark)), 12) << cross.name().toStdString();
    const QColor disc = pixelAt(image, icon, QPointF(icon->width() / 2, icon->height() * 0.2));
    // At 0.2 of the height, about 4 pixels down, the point is above the cross but inside the disc.
    // The large distance proves that the first layer was drawn too.
    EXPECT_GT(channelDistance(disc, paletteColor(Role::WindowBackground, dark)), 40) << disc.name().toStdString();
}

// Pictures for a look by eye, outside the suite: scripts/screenshots.sh runs it.
TEST_P(KitSheetTest, DISABLED_Screenshot)
{
    // The DISABLED_ prefix keeps this out of normal runs; it needs --gtest_also_run_disabled_tests
    // as well as the variable.
    const QString dirPath = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    if (dirPath.isEmpty())
        GTEST_SKIP() << "PARLUNE_SCREENSHOT_DIR is not set";
    // The suffix keeps the light and dark runs from overwriting each other's pictures.
    const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
    EXPECT_TRUE(host->grabTo(dirPath + QStringLiteral("/kit") + suffix));

    // The symbols large enough to judge their drawing.
    const auto icons = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    width: 8 * 64 + 16
    height: 2 * 64 + 16
    color: BrenvollStyle.paper
    Grid {
        x: 8; y: 8; columns: 8
        Repeater {
            model: BrenvollStyle.symbolNames
            Item {
                required property string modelData
                width: 64; height: 64
                SymbolIcon {
                    anchors.centerIn: parent
                    name: parent.modelData
                    size: 48
                    secondaryColor: BrenvollStyle.windowBackground
                }
            }
        }
    }
}
)"));
    // The grid is 8 cells of 64 plus margins, so 528 by 144, with room for 16 symbols. A longer
    // symbol list needs a taller sheet.
    ASSERT_TRUE(icons->root()) << icons->errors().toStdString();
    ASSERT_TRUE(icons->show());
    EXPECT_TRUE(icons->grabTo(dirPath + QStringLiteral("/symbols") + suffix));
}

// The parameter is the dark flag: false runs as Light, true as Dark.
INSTANTIATE_TEST_SUITE_P(Appearances, KitSheetTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
