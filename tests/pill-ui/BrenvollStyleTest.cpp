// The kit's palette as the style object resolves it in each appearance, and its faces.
#include "app/AppDelegate.h"
#include "app/AppearanceController.h"
#include "pill-ui/kit/BrenvollStyle.h"

#include "BuildConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// One row of the table: `name` is the property name asked of the style object, and each array
// holds red, green, blue and alpha in that order, as fractions from 0 to 1.
struct Expected {
    const char *name;
    float light[4];
    float dark[4];
};

// The editorial palette's own values.
const Expected editorial[] = {
    {"paper", {0.961f, 0.945f, 0.918f, 1}, {0.051f, 0.051f, 0.055f, 1}},
    {"bone", {0.922f, 0.898f, 0.851f, 1}, {0.094f, 0.094f, 0.106f, 1}},
    {"ink900", {0.039f, 0.039f, 0.043f, 1}, {0.961f, 0.945f, 0.918f, 1}},
    {"ink600", {0.357f, 0.357f, 0.369f, 1}, {0.639f, 0.639f, 0.651f, 1}},
    {"ink400", {0.604f, 0.604f, 0.616f, 1}, {0.471f, 0.471f, 0.486f, 1}},
    {"hairline", {0.039f, 0.039f, 0.043f, 0.15f}, {0.961f, 0.945f, 0.918f, 0.12f}},
};

// Switches the shared AppearanceController, not one style object, so the choice outlives the test
// that made it. Tests that use this go back to light at their end, so later ones don't start in
// dark.
void setDark(bool dark)
{
    AppearanceController &appearance = AppearanceController::shared();
    appearance.setMode(dark ? AppearanceController::Mode::Dark : AppearanceController::Mode::Light);
    appearance.apply();
}

TEST(BrenvollStyle, EditorialColoursInBothAppearances)
{
    // One style object lives through both passes, so the test also proves that an existing object
    // follows a switch rather than reading the appearance once when built.
    BrenvollStyle style;
    for (const bool dark : {false, true}) {
        setDark(dark);
        EXPECT_EQ(style.dark(), dark);
        for (const Expected &e : editorial) {
            // The lookup is by string, so a misspelt name still compiles. It yields an invalid
            // colour that reads as black, which misses every row: the smallest red, green or blue
            // in the table is 0.039, far beyond the tolerance.
            const QColor c = style.property(e.name).value<QColor>();
            const float *want = dark ? e.dark : e.light;
            const float got[4] = {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
            // The tolerance is one step of an 8-bit channel, so a colour stored in whole steps
            // still passes: 0.15 is 38.25 steps, and 38 / 255 = 0.149 is close enough.
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(got[i], want[i], 1.0 / 255) << e.name << (dark ? " dark" : " light") << " component " << i;
        }
    }
    setDark(false);
}

// Composites `top` over the opaque `under`, and gives the result's lightness (0 to 1).
double lightnessOver(const QColor &top, const QColor &under)
{
    // Plain source-over blending for each channel. A channel of 0.961 at alpha 0.12 over 0.051
    // gives 0.961 * 0.12 + 0.051 * 0.88 = 0.160. The result is built without an alpha, hence
    // opaque, and its HSL lightness is the mean of its largest and smallest channels.
    const double a = top.alphaF();
    const auto mix = [a](double t, double u) { return t * a + u * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), under.redF())), float(mix(top.greenF(), under.greenF())),
                            float(mix(top.blueF(), under.blueF())))
        .lightnessF();
}

// Each colour the views draw with resolves to its own role's value in the applied appearance,
// and the text colours stand out from the surfaces they are drawn on in both.
TEST(BrenvollStyle, EverySemanticColourHasBothAppearances)
{
    BrenvollStyle style;
    for (const bool dark : {false, true}) {
        setDark(dark);
        const auto appearance = dark ? BrenvollPalette::Appearance::Dark : BrenvollPalette::Appearance::Light;
        for (const BrenvollPalette::Role role : BrenvollPalette::allRoles) {
            const QString name = BrenvollPalette::name(role);
            // Names and roles must map both ways. Two roles sharing a name would fail here, as the
            // name can lead back to just one of them.
            EXPECT_EQ(BrenvollPalette::roleFromName(name), role) << name.toStdString();
            const QColor got = style.property(name.toLatin1()).value<QColor>();
            const BrenvollPalette::Rgba want = BrenvollPalette::components(role, appearance);
            // Checked before the channels because an invalid colour reads as opaque black and
            // could pass for a role that really is black.
            ASSERT_TRUE(got.isValid()) << name.toStdString();
            EXPECT_NEAR(got.redF(), want.r, 1.0 / 255) << name.toStdString() << (dark ? " dark" : " light");
            EXPECT_NEAR(got.greenF(), want.g, 1.0 / 255) << name.toStdString() << (dark ? " dark" : " light");
            EXPECT_NEAR(got.blueF(), want.b, 1.0 / 255) << name.toStdString() << (dark ? " dark" : " light");
            EXPECT_NEAR(got.alphaF(), want.a, 1.0 / 255) << name.toStdString() << (dark ? " dark" : " light");
        }
        // Text on the chat's window, the paper and the material: at least a quarter apart in lightness.
        for (const char *text : {"label", "secondaryLabel", "ink900", "ink600", "accent", "red"}) {
            for (const char *surface : {"windowBackground", "paper", "thinMaterial"}) {
                const QColor under = style.property(surface).value<QColor>();
                // Drops the surface's alpha, since lightnessOver needs an opaque base. A
                // translucent surface is therefore judged by its own colour, not by what might lie
                // behind it.
                const QColor opaqueUnder = QColor::fromRgbF(under.redF(), under.greenF(), under.blueF());
                const QColor top = style.property(text).value<QColor>();
                // The absolute difference serves both appearances, as text is darker than its
                // surface in light and lighter in dark. For ink900 on paper in light, 0.041
                // against 0.940 is about 0.90 apart; for ink600 on paper in dark, 0.645 against
                // 0.053 is about 0.59.
                EXPECT_GT(std::abs(lightnessOver(top, opaqueUnder) - opaqueUnder.lightnessF()), 0.25)
                    << text << " on " << surface << (dark ? " dark" : " light");
            }
        }
    }
    setDark(false);
}

TEST(BrenvollStyle, AnnouncesEveryAppearanceChange)
{
    BrenvollStyle style;
    // Sets a known start before the spy is attached, so this call can't add to the count.
    setDark(false);
    QSignalSpy changed(&style, &BrenvollStyle::appearanceChanged);
    setDark(true);
    setDark(true);
    setDark(false);
    // Light to dark and dark to light count; the repeated dark in between must stay silent.
    EXPECT_EQ(changed.count(), 2);
}

TEST(BrenvollStyle, FractionalPixelSizesBecomePoints)
{
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
    // A point is 1/72 inch, so at 96 dpi 10.5 pixels become 7.875 points. Points are used because
    // QFont takes pixel sizes only as whole numbers, which would lose the half.
    EXPECT_DOUBLE_EQ(BrenvollStyle::pointSize(10.5), 10.5 * 72 / dpi);
    BrenvollStyle style;
    const QFont font = style.face(QString(), 10.5, 3, true);
    EXPECT_NEAR(font.pointSizeF() * dpi / 72, 10.5, 1e-6);
    EXPECT_EQ(font.letterSpacing(), 3);
    EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_EQ(font.capitalization(), QFont::AllUppercase);
}

TEST(BrenvollStyle, IconsAndTheirSecondLayers)
{
    EXPECT_EQ(BrenvollStyle::icon(QStringLiteral("sparkle")), QUrl(QStringLiteral("qrc:/Parlune/Ui/Resources/icons/sparkle.svg")));
    // A layer name goes between the symbol's name and the extension, and the dots within the
    // symbol's name are kept.
    EXPECT_EQ(BrenvollStyle::icon(QStringLiteral("xmark.circle.fill"), QStringLiteral("secondary")),
              QUrl(QStringLiteral("qrc:/Parlune/Ui/Resources/icons/xmark.circle.fill.secondary.svg")));
    EXPECT_TRUE(BrenvollStyle::hasIconLayer(QStringLiteral("xmark.circle.fill"), QStringLiteral("secondary")));
    EXPECT_FALSE(BrenvollStyle::hasIconLayer(QStringLiteral("sparkle"), QStringLiteral("secondary")));

    for (const QString &name : BrenvollStyle::symbolNames()) {
        // QFile doesn't open qrc: URLs; the same resource is reached by putting a colon before the
        // URL's path.
        QFile file(QStringLiteral(":") + BrenvollStyle::icon(name).path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    }
    const auto drawing = [](const QString &name) {
        QFile file(QStringLiteral(":") + BrenvollStyle::icon(name).path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Guards against two symbols sharing one drawing. If neither file opened, both sides would be
    // empty and equal, so that fails too.
    EXPECT_NE(drawing(QStringLiteral("sparkle")), drawing(QStringLiteral("sparkles")));
}

// The faces are committed files: each must be there, unchanged, with its licence.
TEST(KitFonts, CommittedFacesMatchTheirChecksums)
{
    const QDir fonts(QString::fromUtf8(BuildConfig::resourcesDir) + QStringLiteral("/fonts"));
    QFile sums(fonts.filePath(QStringLiteral("SHA256SUMS")));
    ASSERT_TRUE(sums.open(QIODevice::ReadOnly)) << sums.fileName().toStdString();
    QStringList files;
    for (const QByteArray &line : sums.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // Each line is a digest and a file name. simplified() shrinks the run of spaces between
        // them to one, so the split gives exactly two parts; a file name containing a space would
        // fail the next check.
        const QList<QByteArray> parts = line.simplified().split(' ');
        ASSERT_EQ(parts.size(), 2) << line.toStdString();
        QFile file(fonts.filePath(QString::fromUtf8(parts[1])));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        // toHex() writes lowercase, so the digests in the list must be lowercase as well.
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(), parts[0]) << parts[1].toStdString();
        files.append(QString::fromUtf8(parts[1]));
    }
    // The loop above checks only what the list mentions, so a face dropped from the list would go
    // unnoticed without this.
    for (const char *expected : {"DepartureMono-Regular.otf", "Fraunces-Black.ttf", "Fraunces-BlackItalic.ttf", "Geist-Regular.ttf"})
        EXPECT_TRUE(files.contains(QLatin1String(expected))) << expected;
    for (const char *licence : {"DepartureMono-OFL.txt", "Fraunces-OFL.txt", "Geist-OFL.txt"}) {
        QFile file(fonts.filePath(QLatin1String(licence)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << licence;
        EXPECT_TRUE(file.readAll().contains("SIL OPEN FONT LICENSE Version 1.1")) << licence;
    }
}

// Runs before the faces are registered below (tests of a file run in order).
TEST(KitFonts, DisplayFaceFallsBackToDejaVuSerifBoldWhenFrauncesIsMissing)
{
    // Font families are visible to the whole process, so the fallback can be seen only while no
    // Fraunces is present, whether installed or registered.
    if (QFontDatabase::families().contains(QStringLiteral("Fraunces")))
        GTEST_SKIP() << "Fraunces is installed on this desktop";
    const auto face = BrenvollStyle::resolveFace(BrenvollStyle::displayFace);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(face->weight, QFont::Bold);
    // QFontInfo reports the font actually chosen, not the one requested, so this also needs DejaVu
    // Serif Bold on the machine.
    const QFontInfo info(BrenvollStyle().face(BrenvollStyle::displayFace, 24));
    EXPECT_EQ(info.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(info.weight(), QFont::Bold);
}

TEST(KitFonts, RegisteredFacesResolveExactly)
{
    // Registration lasts beyond this test, which is why the fallback test has to come first. The
    // rest is pointless unless all four faces load, so a different count stops here.
    ASSERT_EQ(AppDelegate::registerBundledFonts(QString::fromUtf8(BuildConfig::resourcesDir)), 4);
    BrenvollStyle style;
    EXPECT_EQ(style.monoFamily(), QStringLiteral("Departure Mono"));

    struct FaceCase {
        QString name;
        QString family;
        int weight;
        bool italic;
    };
    const FaceCase cases[] = {
        {BrenvollStyle::textFace, QStringLiteral("Geist"), QFont::Normal, false},
        {BrenvollStyle::monoFace, QStringLiteral("Departure Mono"), QFont::Normal, false},
        {BrenvollStyle::displayFace, QStringLiteral("Fraunces"), QFont::Black, false},
        {BrenvollStyle::displayItalicFace, QStringLiteral("Fraunces"), QFont::Black, true},
    };
    for (const FaceCase &c : cases) {
        const QFontInfo info(style.face(c.name, 24));
        EXPECT_EQ(info.family(), c.family) << c.name.toStdString();
        EXPECT_EQ(info.weight(), c.weight) << c.name.toStdString();
        EXPECT_EQ(info.italic(), c.italic) << c.name.toStdString();
        // Family, weight and slant could agree on a near match; this also demands that the font
        // system found precisely what was requested.
        EXPECT_TRUE(info.exactMatch()) << c.name.toStdString();
    }
    // An unknown face name resolves to nothing instead of quietly falling back to another face.
    EXPECT_FALSE(BrenvollStyle::resolveFace(QStringLiteral("Helvetica")));
}

} // namespace
