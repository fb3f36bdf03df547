// The table of stand-ins: texts written for the other platform in this desktop's words, and the
// README's list being the same table.
#include "platform/DesktopTerms.h"

#include "support/QStringPrinter.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(DesktopTerms, TextsOfTheOtherPlatformComeOutInThisDesktopsWords)
{
    // The variable replaces the name of the fn key, so a value inherited from the shell would
    // change the "Menu" expected in the table.
    qunsetenv("PARLUNE_FN_KEYSYM");
    // The match is sometimes a whole phrase and not a single symbol: "the right ⌥ (Option) key"
    // becomes "the Right Alt key", with no leftover "(Option)".
    const struct {
        const char *written;
        const char *shown;
    } cases[] = {
        {"fn / Globe key", "Menu key"},
        {"Right Command (⌘)", "Right Super"},
        {"Access your keyboard shortcuts (fn, ⌘, ⌃, etc.) from any app.",
         "Access your keyboard shortcuts (Menu, Super, Ctrl, etc.) from any app."},
        {"Tap the right ⌥ (Option) key to open the dashboard from anywhere.",
         "Tap the Right Alt key to open the dashboard from anywhere."},
        {"Right ⌘ only — left ⌘ stays bound to your usual ⌘C / ⌘V / ⌘W shortcuts.",
         "Right Super only — left Super keeps opening your desktop's menu and shortcuts."},
        {"Hold Control+Option to talk.", "Hold Ctrl+Alt to talk."},
        {"Light, dark, or follow your Mac's setting.", "Light, dark, or follow your desktop's setting."},
        {"Grant in System Settings → Privacy & Security → Screen Recording.",
         "Grant in your desktop's settings → Screen Recording."},
        {"History tab tracks every dictation", "Clipboard tab tracks every dictation"},
        // "fn" only as a word: other words keep their letters.
        {"fnord is no key; fn is.", "fnord is no key; Menu is."},
        {"An ordinary sentence stays as it is.", "An ordinary sentence stays as it is."},
        // A stand-in that opens a sentence keeps its capital.
        {"Right ⌃ only — only on full-size keyboards. MacBooks and compact Magic Keyboards don't have one.",
         "Right Ctrl only — only on full-size keyboards. Laptops and compact keyboards often don't have one."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopTerms::say(QString::fromUtf8(c.written)), QString::fromUtf8(c.shown)) << c.written;

    // say() has already run with the variable unset, so a key name remembered from those calls
    // would fail here.
    qputenv("PARLUNE_FN_KEYSYM", "F13");
    EXPECT_EQ(DesktopTerms::say(QStringLiteral("Tap fn anywhere")), QStringLiteral("Tap F13 anywhere"));
    qunsetenv("PARLUNE_FN_KEYSYM");
}

TEST(DesktopTerms, NoShownTextKeepsAWordOfTheOtherPlatform)
{
    for (const DesktopTerms::StandIn &row : DesktopTerms::standIns()) {
        // The search is for substrings and minds the case, so "Mac" also catches macOS and
        // MacBook.
        for (const char *word : {"⌘", "⌥", "⌃", "Mac", "macOS", "System Settings", "Globe", "AppleEvents"})
            EXPECT_FALSE(row.here.contains(QString::fromUtf8(word))) << row.here.toStdString();
    }
}

TEST(DesktopTerms, TheReadmeListsTheSameTable)
{
    // The README is compared with the rows as they read without a key of the user's own.
    qunsetenv("PARLUNE_FN_KEYSYM");
    // Without PARLUNE_SOURCE_DIR the path becomes /README.md, and the failure below prints it.
    QFile readme(qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly)) << readme.fileName().toStdString();
    const QString text = QString::fromUtf8(readme.readAll());
    QStringList expected;
    for (const DesktopTerms::StandIn &row : DesktopTerms::standIns())
        expected.append(QStringLiteral("| %1 | %2 |").arg(row.there, row.here));
    // The header must match to the letter, including the separator row, or the table is not found.
    const qsizetype start = text.indexOf(QStringLiteral("| written | shown here |\n|---|---|\n"));
    ASSERT_GE(start, 0);
    // The table ends at the first blank line, so one has to follow it in the README.
    const QString table = text.mid(start).section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_EQ(table.split(QLatin1Char('\n')).mid(2), expected);
}

} // namespace
