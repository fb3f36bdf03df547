/*
 * Pins the exact text left after cleanup, for replies through cleanedForDisplay and for titles
 * through cleanedTitle. The two differ in what they keep: a reply holds on to its line feeds and
 * outer blanks, while a title is folded into one line. Input that breaks off in the middle of a
 * mark gets its own cases, and the second test makes many of them by cutting markers at successive
 * lengths.
 */
#include "pill/DisplayCleanup.h"

#include "support/QStringPrinter.h"
#include "support/TextCase.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;
using DisplayCleanup::cleanedForDisplay;

TEST(DisplayCleanup, HidesMarkersAndMarkdownMarks)
{
    // Each pair is the input and the exact output. Letter case matters for some markers only:
    // [Break] goes like [BREAK], but [point:10,20] stays as text. Position matters for unfinished
    // ones: "[POI" at the end is dropped, while "[B" with more text behind it stays.
    const TextCase cases[] = {
        {u"look here [POINT:120,48:Save button] now"_s, u"look here now"_s},
        {u"first[BREAK]second"_s, u"firstsecond"_s},
        {u"first[Break]second"_s, u"firstsecond"_s},
        {u"tap the gear [POI"_s, u"tap the gear "_s},
        {u"see [point:10,20] there"_s, u"see [point:10,20] there"_s},
        {u"see [point:10,20]"_s, u"see [point:10,20]"_s},
        {u"done [tutorial_done]"_s, u"done "_s},
        {u"```python\nprint(1)\n```"_s, u"print(1)\n"_s},
        {u"here:\n```sh\nls -la\n```\ndone"_s, u"here:\nls -la\ndone"_s},
        // A language of more than a word goes with its fence line.
        {u"```c++\nint x;\n```\nok"_s, u"int x;\nok"_s},
        {u"```shell session\n$ ls\n```"_s, u"$ ls\n"_s},
        {u"run ``"_s, u"run "_s},
        {u"type `ls -la` in the terminal"_s, u"type ls -la in the terminal"_s},
        {u"**bold** text"_s, u"bold text"_s},
        {u"a ** b"_s, u"a ** b"_s},
        {u"a [B b"_s, u"a [B b"_s},
        // One pass over double spaces: three become two.
        {u"a [POINT:1,2]  b"_s, u"a  b"_s},
        // Nothing is trimmed; a double space anywhere is closed like a tag's gap.
        {u"\n hello \n"_s, u"\n hello \n"_s},
        {u"  hello"_s, u" hello"_s},
        // "$" also matches before a final line feed.
        {u"wait [BR\n"_s, u"wait \n"_s},
    };
    expectEachCase(cleanedForDisplay, cases);
}

TEST(DisplayCleanup, HidesEveryUnfinishedMarkerAtTheEnd)
{
    // These are opened code fences with nothing after them, which must vanish as a whole, language
    // name included.
    QStringList prefixes = {u"``"_s, u"```py\n"_s, u"```c+"_s, u"```objective-c\n"_s};
    for (const QString &whole : {u"[BREAK"_s, u"[POINT:1,2:La"_s, u"[CLICK:3"_s, u"[TUTORIAL_DONE"_s}) {
        // Starts at two characters, so a lone "[" is not asserted. "[BREAK" yields five prefixes,
        // from "[B" to "[BREAK"; the closing bracket is left out of the strings so that even the
        // longest prefix is unfinished.
        for (qsizetype n = 2; n <= whole.size(); ++n)
            prefixes.append(whole.left(n));
    }
    // The blank after "so far" must survive, so the cleanup may take the marker but not the space
    // before it.
    for (const QString &prefix : prefixes)
        EXPECT_EQ(cleanedForDisplay(u"so far "_s + prefix), u"so far "_s) << prefix.toStdString();
}

TEST(DisplayCleanup, TitlesLoseTheMarksAModelWritesIntoThem)
{
    struct Case {
        const char *title;
        const char *shown;
    };
    // Marks inside a word or between blanks are plain text, as in snake_case, 2*3*4 and 5 * 3. A
    // link cut within its address still shows its label, but one cut within the label keeps its
    // bracket, since nothing yet tells it from ordinary text.
    for (const Case c : {Case{"**Dinner plans** for Friday", "Dinner plans for Friday"},
                         Case{"# Trip to *Lisbon*", "Trip to Lisbon"},
                         Case{"`git rebase` explained", "git rebase explained"},
                         Case{"> _Quoted_ idea\n  second   line", "Quoted idea second line"},
                         Case{"snake_case names and 2*3*4", "snake_case names and 2*3*4"},
                         Case{"<b>bold</b>", "<b>bold</b>"},
                         // A whole reply as a title, as a bubble would read it.
                         Case{"## Sorting lines\n\nHere is a **quick** way: see [the docs](https://example.org/sort)",
                              "Sorting lines Here is a quick way: see the docs"},
                         Case{"Intro\n### Step one\n> ~~old~~ new", "Intro Step one old new"},
                         // Cut short by the store, halfway through a mark.
                         Case{"A **quick** way to `sort -u` the **lines of a fi\u2026", "A quick way to sort -u the lines of a fi\u2026"},
                         Case{"see [the docs](https://example.org/so\u2026", "see the docs"},
                         Case{"see [the do\u2026", "see the do\u2026"},
                         Case{"Use *italics in a cut\u2026", "Use italics in a cut\u2026"},
                         Case{"Clean up ~/Downloads and 5 * 3", "Clean up ~/Downloads and 5 * 3"},
                         Case{"Plain title", "Plain title"}})
        EXPECT_EQ(DisplayCleanup::cleanedTitle(QString::fromUtf8(c.title)), QString::fromUtf8(c.shown)) << c.title;
}

} // namespace
