// Which layout sway applies to its keyboards, from its answer to get_inputs: the layouts as sway
// describes them ("English (Dvorak)") turned back into XKB's names, a keyboard of the machine's
// before a virtual one, the layout in use among several.
#include "platform/wayland/SwayKeyboardLayout.h"

#include "support/QStringPrinter.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

// googletest calls this when a comparison fails, so a mismatch reads as layouts, variants and
// active index: US beside Russian with the second in use prints "us,ru / , #1".
void PrintTo(const SwayKeyboardLayout::Layout &layout, std::ostream *out)
{
    *out << layout.layouts.toStdString() << " / " << layout.variants.toStdString() << " #" << layout.active;
}

namespace {
using Layout = SwayKeyboardLayout::Layout;

// A piece of XKB's list as evdev.lst has it.
const QString rulesList = QStringLiteral("! model\n"
                                         "  pc105           Generic 105-key PC\n"
                                         "\n"
                                         "! layout\n"
                                         "  us              English (US)\n"
                                         "  fr              French\n"
                                         "  ru              Russian\n"
                                         "  de              German\n"
                                         "\n"
                                         "! variant\n"
                                         "  dvorak          us: English (Dvorak)\n"
                                         "  bepo            fr: French (BEPO)\n"
                                         "  neo             de: German (Neo 2)\n"
                                         "\n"
                                         "! option\n"
                                         "  grp:alt_shift_toggle Alt+Shift\n");

// Builds one entry of the get_inputs array. The names go into the JSON list as they are, so the
// caller brings the quotes and the commas between several: "English (US)", "Russian" makes a
// keyboard with two layouts.
QByteArray keyboard(const char *identifier, const char *names, int active = 0, const char *type = "keyboard")
{
    // The first call fills %1 to %3 in one pass and leaves %4 to the second, which writes the
    // index as a bare JSON number.
    return QStringLiteral(R"({"identifier": "%1", "type": "%2", "xkb_layout_names": [%3], "xkb_active_layout_index": %4})")
        .arg(QLatin1String(identifier), QLatin1String(type), QLatin1String(names))
        .arg(active)
        .toUtf8();
}
} // namespace

TEST(SwayKeyboardLayout, TheLayoutComesFromSwaysDescriptionOfItsKeyboards)
{
    struct Case {
        const char *name;
        QList<QByteArray> inputs;
        std::optional<Layout> expected;
    };
    // The raw string needs a delimiter of its own: a description such as "English (Dvorak)" holds
    // a parenthesis followed by a quote, which would end a plain raw string early.
    const QByteArray dvorak = keyboard("1:1:AT_Translated_Set_2_keyboard", R"j("English (Dvorak)")j");
    // Variants run parallel to layouts: two layouts without variants give ",", while a single one
    // gives an empty string. An index past the end, 3 with one layout, falls back to 0. The
    // virtual keyboard stands first where the machine's must win, so taking the first entry would
    // fail that case.
    const Case cases[] = {
        {"Dvorak", {dvorak}, Layout{QStringLiteral("us"), QStringLiteral("dvorak"), 0}},
        {"Bépo", {keyboard("1:1:kbd", R"j("French (BEPO)")j")}, Layout{QStringLiteral("fr"), QStringLiteral("bepo"), 0}},
        {"a layout without variant", {keyboard("1:1:kbd", R"j("German")j")}, Layout{QStringLiteral("de"), QString(), 0}},
        {"Russian in use beside US", {keyboard("1:1:kbd", R"j("English (US)", "Russian")j", 1)},
         Layout{QStringLiteral("us,ru"), QStringLiteral(","), 1}},
        {"the machine's keyboard before a virtual one",
         {keyboard("0:0:virtual_keyboard", R"j("English (US)")j"), dvorak}, Layout{QStringLiteral("us"), QStringLiteral("dvorak"), 0}},
        {"only virtual keyboards", {keyboard("0:0:virtual_keyboard", R"j("German (Neo 2)")j")}, Layout{QStringLiteral("de"), QStringLiteral("neo"), 0}},
        {"a keymap of a program's own is passed over",
         {keyboard("0:0:virtual_keyboard", R"j("(unnamed)")j"), keyboard("0:0:virtual_keyboard", R"j("French (BEPO)")j")},
         Layout{QStringLiteral("fr"), QStringLiteral("bepo"), 0}},
        {"a pointer is no keyboard", {keyboard("2:2:mouse", R"j("French (BEPO)")j", 0, "pointer")}, std::nullopt},
        {"no keyboard", {}, std::nullopt},
        {"a layout this machine does not list", {keyboard("1:1:kbd", R"j("Klingon")j")}, std::nullopt},
        {"an index past the layouts", {keyboard("1:1:kbd", R"j("English (US)")j", 3)}, Layout{QStringLiteral("us"), QString(), 0}},
    };
    for (const Case &c : cases) {
        // No inputs make "[]", which is valid JSON without a keyboard, unlike the malformed text
        // after the loop.
        const QByteArray inputs = '[' + c.inputs.join(',') + ']';
        EXPECT_EQ(SwayKeyboardLayout::fromInputs(inputs, rulesList), c.expected) << c.name;
    }
    // An unreadable answer gives the same empty result as one without a usable keyboard, so a
    // caller cannot tell them apart.
    EXPECT_EQ(SwayKeyboardLayout::fromInputs("not json", rulesList), std::nullopt);
}

// The list this machine's XKB has names the layouts sway describes.
TEST(SwayKeyboardLayout, TheInstalledListNamesDvorakAndBepo)
{
    const QString installed = SwayKeyboardLayout::installedRulesList();
    // The list depends on the machine, so its absence skips the test rather than failing it.
    if (installed.isEmpty())
        GTEST_SKIP() << "no XKB rules list here";
    const QByteArray inputs = '[' + keyboard("1:1:kbd", R"j("English (Dvorak)", "French (BEPO)")j") + ']';
    // The parentheses around the expected layout keep the macro from splitting its arguments at
    // the commas inside the braces.
    EXPECT_EQ(SwayKeyboardLayout::fromInputs(inputs, installed), (Layout{QStringLiteral("us,fr"), QStringLiteral("dvorak,bepo"), 0}));
}
