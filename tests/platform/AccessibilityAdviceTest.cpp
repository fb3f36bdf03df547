/*
 * Checks AccessibilityAdvice with plain strings in and out, so the tests start no desktop or
 * accessibility bus. Advice is matched by fragments, case-sensitively, which leaves the wording
 * around them free. Words that must stay out of an answer get checks of their own.
 */
#include "platform/AccessibilityAdvice.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// Each desktop is told its own switch; an unknown one the bus switch any desktop has.
TEST(AccessibilityAdvice, EachDesktopIsToldItsOwnSwitch)
{
    struct Case {
        // May be a colon-separated list, the form XDG_CURRENT_DESKTOP has: "ubuntu:GNOME" must get
        // the GNOME answer.
        const char *desktop;
        // A fragment of the answer; KDE has two rows because its answer must hold both.
        const char *names;
    };
    const Case cases[] = {
        {"GNOME", "toolkit-accessibility true"},
        {"ubuntu:GNOME", "toolkit-accessibility true"},
        {"KDE", "System Settings → Accessibility"},
        {"KDE", "org.a11y.Status IsEnabled b true"},
        {"XFCE", "\"Enable assistive technologies\", then log out and back in"},
        {"MATE", "Control Center → Assistive Technologies"},
        {"X-Cinnamon", "System Settings → Accessibility"},
        {"", "org.a11y.Status IsEnabled b true"},
        {"i3", "install at-spi2-core"},
    };
    for (const Case &c : cases) {
        const QString how = AccessibilityAdvice::howToTurnOn(QLatin1String(c.desktop));
        // The arrows in the fragments are UTF-8; read as Latin-1, each would become three
        // characters and match nothing.
        EXPECT_TRUE(how.contains(QString::fromUtf8(c.names))) << c.desktop << ": " << how.toStdString();
        EXPECT_TRUE(how.contains(QStringLiteral("restart"))) << c.desktop;
    }
    EXPECT_FALSE(AccessibilityAdvice::howToTurnOn(QStringLiteral("XFCE")).contains(QStringLiteral("gsettings")));
}

TEST(AccessibilityAdvice, SaysWhatAnswersMiss)
{
    const QString lost = AccessibilityAdvice::whatIsLost(QStringLiteral("KDE"));
    EXPECT_TRUE(lost.contains(QStringLiteral("text")));
    EXPECT_TRUE(lost.contains(QStringLiteral("name of the program")));
    EXPECT_FALSE(lost.contains(QStringLiteral("cursor")));
    // GNOME's own programs give no text with the bus off: the line claims no reading of them.
    const QString gnome = AccessibilityAdvice::whatIsLost(QStringLiteral("ubuntu:GNOME"));
    // "cannot read the text" does not contain "reads", so this check and the next can both hold.
    EXPECT_FALSE(gnome.contains(QStringLiteral("reads"))) << gnome.toStdString();
    EXPECT_TRUE(gnome.contains(QStringLiteral("cannot read the text of the program you work in, GNOME's own programs included")))
        << gnome.toStdString();
}

TEST(AccessibilityAdvice, ChromiumBrowsersByTheirWindowClass)
{
    for (const char *browser : {"Chromium", "chromium-browser", "Google-chrome", "Brave-browser", "Vivaldi-stable"})
        EXPECT_TRUE(AccessibilityAdvice::isChromium(QLatin1String(browser))) << browser;
    // "chromatic" shares five letters with "Chromium", so matching on "chrom" alone would fail
    // here; an empty class is not Chromium either.
    for (const char *other : {"firefox-esr", "Navigator", "XTerm", "chromatic", ""})
        EXPECT_FALSE(AccessibilityAdvice::isChromium(QLatin1String(other))) << other;
}

} // namespace
