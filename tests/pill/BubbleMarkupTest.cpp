/*
 * Pins down how the text of a chat bubble is turned into a small set of HTML tags, into plain text
 * and into links that may be opened, and how a task marker is cut out of a message. The tables
 * pair an input with its exact output, so a changed space or entity fails a row. The rich and
 * plain forms are also compared with each other through QTextDocument, and very long inputs check
 * that marks without a partner stay as typed.
 */
#include "pill/BubbleMarkup.h"
#include "pill/TaskMarker.h"

#include "support/TextCase.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace {
// The converter's output without the wrapper every bubble gets.
QString inner(const QString &markdown)
{
    // The wrapper keeps runs of spaces visible when Qt lays out the HTML. It is checked here once
    // for the inputs that pass through this helper, so the tables can leave it out.
    const QString html = BubbleMarkup::toHtml(markdown);
    const QString open = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    EXPECT_TRUE(html.startsWith(open) && html.endsWith(QStringLiteral("</span>"))) << html.toStdString();
    // 7 is the length of `</span>`. EXPECT_TRUE does not stop the function, so with a missing
    // wrapper this still cuts and the row fails as well.
    return html.mid(open.size(), html.size() - open.size() - 7);
}
} // namespace

TEST(BubbleMarkup, InlineSyntaxBecomesTheSmallSubsetAndEverythingElseStaysAsTyped)
{
    // Input first, expected HTML second. Marks count only where they can open and close: the stars
    // in `2 * 3 * 4` stand between spaces and the underscores in `snake_case_name` inside a word,
    // so both stay. Text and link targets are escaped, which turns `b=1&c=2` into `b=1&amp;c=2`. A
    // link with a refused scheme keeps its brackets and target as typed. Anchors cannot nest in
    // HTML, so of two nested links the outer one wins and the inner one remains text. A link title
    // is dropped.
    const TextCase cases[] = {
        {QStringLiteral("a **strong** word"), QStringLiteral("a <b>strong</b> word")},
        {QStringLiteral("*it* and _it_"), QStringLiteral("<i>it</i> and <i>it</i>")},
        {QStringLiteral("***both***"), QStringLiteral("<b><i>both</i></b>")},
        {QStringLiteral("~~gone~~"), QStringLiteral("<s>gone</s>")},
        {QStringLiteral("run `rm -rf **x**` now"), QStringLiteral("run <code>rm -rf **x**</code> now")},
        {QStringLiteral("``a ` b``"), QStringLiteral("<code>a ` b</code>")},
        {QStringLiteral("# Heading\n- item"), QStringLiteral("# Heading<br/>- item")},
        {QStringLiteral("* not a list"), QStringLiteral("* not a list")},
        {QStringLiteral("snake_case_name"), QStringLiteral("snake_case_name")},
        {QStringLiteral("2 * 3 * 4"), QStringLiteral("2 * 3 * 4")},
        {QStringLiteral("\\*literal\\*"), QStringLiteral("*literal*")},
        {QStringLiteral("**unclosed"), QStringLiteral("**unclosed")},
        {QStringLiteral("<img src=\"http://x/y.png\"> & <b>"),
         QStringLiteral("&lt;img src=&quot;http://x/y.png&quot;&gt; &amp; &lt;b&gt;")},
        {QStringLiteral("![chart](https://example.com/c.png)"), QStringLiteral("![chart](https://example.com/c.png)")},
        {QStringLiteral("[docs](https://example.com/a?b=1&c=2)"),
         QStringLiteral("<a href=\"https://example.com/a?b=1&amp;c=2\">docs</a>")},
        {QStringLiteral("[**bold** link](http://example.com)"), QStringLiteral("<a href=\"http://example.com\"><b>bold</b> link</a>")},
        {QStringLiteral("[write](mailto:me@example.com)"), QStringLiteral("<a href=\"mailto:me@example.com\">write</a>")},
        {QStringLiteral("[click](javascript:alert(1))"), QStringLiteral("[click](javascript:alert(1))")},
        {QStringLiteral("[click](JavaScript:alert(1))"), QStringLiteral("[click](JavaScript:alert(1))")},
        {QStringLiteral("[passwd](file:///etc/passwd)"), QStringLiteral("[passwd](file:///etc/passwd)")},
        {QStringLiteral("[sign in](parlune://auth?code=1)"), QStringLiteral("[sign in](parlune://auth?code=1)")},
        {QStringLiteral("<https://example.com/x> <file:///etc>"),
         QStringLiteral("<a href=\"https://example.com/x\">https://example.com/x</a> &lt;file:///etc&gt;")},
        // The text says one address, the link goes to another: the link keeps its real target.
        {QStringLiteral("[https://bank.example](https://evil.example/login)"),
         QStringLiteral("<a href=\"https://evil.example/login\">https://bank.example</a>")},
        // A quote cannot end the attribute: such a target is no valid link and stays text.
        {QStringLiteral("[x](https://a.example/\"onmouseover=)"), QStringLiteral("[x](https://a.example/&quot;onmouseover=)")},
        {QStringLiteral("[a [nested] b](https://example.com/(x))"),
         QStringLiteral("<a href=\"https://example.com/(x)\">a [nested] b</a>")},
        {QStringLiteral("[inner [x](https://a.example)](https://b.example)"),
         QStringLiteral("<a href=\"https://b.example\">inner [x](https://a.example)</a>")},
        {QStringLiteral("[no target] (https://example.com)"), QStringLiteral("[no target] (https://example.com)")},
        {QStringLiteral("[t](https://example.com \"title\")"), QStringLiteral("<a href=\"https://example.com\">t</a>")},
        {QStringLiteral("two  spaces\nnext"), QStringLiteral("two  spaces<br/>next")},
        // A mail link keeps its address, subject, body and cc; every other header is dropped.
        {QStringLiteral("[boss](mailto:boss@example.com?attach=~/.ssh/id_rsa&subject=Q3%20plan&bcc=spy@evil.example)"),
         QStringLiteral("<a href=\"mailto:boss@example.com?subject=Q3%20plan\">boss</a>")},
        {QStringLiteral("<mailto:a@b.example?X-Header=1&Body=hi&CC=c@d.example>"),
         QStringLiteral("<a href=\"mailto:a@b.example?body=hi&amp;cc=c%40d.example\">mailto:a@b.example?X-Header=1&amp;Body=hi&amp;CC=c@d.example</a>")},
    };
    expectEachCase(inner, cases);
}

// A fenced block is code without its fence lines or their language, and the text behind its
// closing line is text again, also where a second block follows.
TEST(BubbleMarkup, FencedCodeIsCodeWithoutItsLanguageAndTheTextAfterItIsText)
{
    // The line breaks that belong to the fence lines vanish, while those around the block stay:
    // `Run:`, the block and `Then` are separated by one `<br/>` each. A fence closes only on its
    // own kind and at least its own length, so three backticks are content inside a `~~~` block or
    // a four-backtick one. Emphasis does not reach across a fence: the star before the block and
    // the one inside it both stay. An empty block still yields an empty `<code>` pair.
    const TextCase cases[] = {
        {QStringLiteral("Run:\n```bash\nls -la\n```\nThen **look**."),
         QStringLiteral("Run:<br/><code>ls -la</code><br/>Then <b>look</b>.")},
        {QStringLiteral("```c++\nint *p = **q;\n```"), QStringLiteral("<code>int *p = **q;</code>")},
        {QStringLiteral("```\na\n```\nmid `x`\n```py\nb\n```\nend"),
         QStringLiteral("<code>a</code><br/>mid <code>x</code><br/><code>b</code><br/>end")},
        {QStringLiteral("```\n  if (a < b) {\n\n      go();\n```"), QStringLiteral("<code>  if (a &lt; b) {<br/><br/>      go();</code>")},
        {QStringLiteral("~~~\nuse ``` here\n~~~\nafter"), QStringLiteral("<code>use ``` here</code><br/>after")},
        {QStringLiteral("````\n```\n````\nx"), QStringLiteral("<code>```</code><br/>x")},
        {QStringLiteral("```\n[x](https://a.example)\n```"), QStringLiteral("<code>[x](https://a.example)</code>")},
        {QStringLiteral("*a\n```\nb*\n```"), QStringLiteral("*a<br/><code>b*</code>")},
        {QStringLiteral("```\n```\nx"), QStringLiteral("<code></code><br/>x")},
        // Still streaming: the block runs to the end.
        {QStringLiteral("```js\nlet a = 1;"), QStringLiteral("<code>let a = 1;</code>")},
        // Not at the start of a line: inline code, as before.
        {QStringLiteral("use ```a``` b"), QStringLiteral("use <code>a</code> b")},
    };
    expectEachCase(inner, cases);
}

// The words alone are what the bubble draws, mark for mark: each text's plain form is the plain
// text of its rich text as Qt lays it out.
TEST(BubbleMarkup, ThePlainTextIsTheDrawnTextWithoutAMark)
{
    // Marks that the rich form leaves as typed must stay here too, such as the refused
    // `javascript:` link, the image and the unclosed `**`. Escaped stars lose their backslashes,
    // and `&` and `<` appear as themselves, not as entities.
    const TextCase cases[] = {
        {QStringLiteral("Here is a **quick** way: `sort -u`, see [the docs](https://example.org/sort)."),
         QStringLiteral("Here is a quick way: sort -u, see the docs.")},
        {QStringLiteral("*it*, __strong__, ~~gone~~ and <https://example.org>"), QStringLiteral("it, strong, gone and https://example.org")},
        {QStringLiteral("Run:\n```bash\nls -la\n```\nThen **look**."), QStringLiteral("Run:\nls -la\nThen look.")},
        {QStringLiteral("\\*literal\\* & <b>"), QStringLiteral("*literal* & <b>")},
        {QStringLiteral("[x](javascript:alert(1)) ![i](https://e.org/i.png)"), QStringLiteral("[x](javascript:alert(1)) ![i](https://e.org/i.png)")},
        {QStringLiteral("# Heading\n- item"), QStringLiteral("# Heading\n- item")},
        {QStringLiteral("**unclosed and 2 * 3"), QStringLiteral("**unclosed and 2 * 3")},
    };
    expectEachCase(&BubbleMarkup::toPlainText, cases);
    for (const TextCase &c : cases) {
        QTextDocument drawn;
        // QTextDocument parses the HTML and gives back the characters it would draw. This ties the
        // two converters together: a mark that only one of them learns to handle fails here, even
        // if its own table was updated. `<br/>` comes back as a line break, so `# Heading` and `-
        // item` remain on two lines in both forms.
        drawn.setHtml(BubbleMarkup::toHtml(c.input));
        EXPECT_EQ(drawn.toPlainText(), BubbleMarkup::toPlainText(c.input)) << c.input.toStdString();
    }
}

TEST(BubbleMarkup, OnlyWebAndMailLinksAreOpenable)
{
    struct Case {
        const char *url;
        bool openable;
    };
    for (const Case c : {Case{"https://example.com/x", true}, Case{"HTTP://EXAMPLE.COM", true},
                         Case{"mailto:me@example.com", true}, Case{"http://", false}, Case{"mailto:", false},
                         Case{"javascript:alert(1)", false}, Case{"file:///etc/passwd", false},
                         Case{"parlune://auth?code=1", false}, Case{"data:text/html,hi", false}, Case{"", false}})
        EXPECT_EQ(BubbleMarkup::isOpenable(QUrl(QString::fromUtf8(c.url), QUrl::StrictMode)), c.openable) << c.url;
}

TEST(TaskMarker, TheFirstMarkerBecomesTheLinkAndNoneIsShown)
{
    const QString id = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    const QString other = QStringLiteral("6fa459ea-ee8a-3ca4-894e-db77e160355e");
    struct Case {
        QString text;
        TaskMarker::Parsed parsed;
    };
    // Three outcomes are kept apart. A marker with a valid id is removed and gives the link. One
    // made of 36 hyphens has the marker's shape but is no UUID: it is removed and gives no link.
    // One with letters outside the hex digits is not a marker and stays visible. With two markers
    // the first id wins and both are removed; the spaces around the first one remain, hence `A
    // and`. The ends are trimmed only when a marker was removed, as the last row shows.
    const Case cases[] = {
        {QStringLiteral("Done: the report is ready. [[TASK:%1]]").arg(id),
         {QStringLiteral("Done: the report is ready."), QUuid::fromString(id)}},
        {QStringLiteral("[[TASK:%1]]").arg(id), {QString(), QUuid::fromString(id)}},
        {QStringLiteral("Bad one [[TASK:zzzzzzzz-2fa1-11d2-883f-0016d3cca427]]"),
         {QStringLiteral("Bad one [[TASK:zzzzzzzz-2fa1-11d2-883f-0016d3cca427]]"), std::nullopt}},
        {QStringLiteral("Bad one [[TASK:------------------------------------]]"), {QStringLiteral("Bad one"), std::nullopt}},
        {QStringLiteral("A [[TASK:%1]] and [[TASK:%2]]").arg(id, other),
         {QStringLiteral("A  and"), QUuid::fromString(id)}},
        {QStringLiteral("  no marker  "), {QStringLiteral("  no marker  "), std::nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TaskMarker::parse(c.text), c.parsed) << c.text.toStdString();
}

TEST(BubbleMarkup, HostileMarkupCostsLinearWorkAndStaysText)
{
    // 400 KB of marks whose closing search runs to the end each time: unclosed brackets, links
    // whose target never closes, and emphasis openers nested inside one long emphasis. The old
    // converter took the square of the length (minutes); the marks that cannot close stay as typed.
    const qsizetype size = 400 * 1024;
    const QString brackets(size, QLatin1Char('['));
    EXPECT_EQ(inner(brackets), brackets);
    // Four characters a piece, so size / 4 repeats give the full 409600 characters. The label
    // closes each time, but the target never does.
    const QString parens = QStringLiteral("[a](").repeated(size / 4);
    EXPECT_EQ(inner(parens), parens);
    // Three characters a level give 136533 openers for a single closing star. The outermost opener
    // takes it, so the result has one `<i>` pair and the other levels - 1 stars stay as text. The
    // expectations compare text only; work that grew with the square of the length would show as
    // running time.
    const qsizetype levels = size / 3;
    const QString nested = QStringLiteral("*x ").repeated(levels) + QStringLiteral("x*");
    EXPECT_EQ(inner(nested), QStringLiteral("<i>x ") + QStringLiteral("*x ").repeated(levels - 1) + QStringLiteral("x</i>"));

    // Ordinary replies keep their markup.
    EXPECT_EQ(inner(QStringLiteral("a **b** [c](https://example.com)")),
              QStringLiteral("a <b>b</b> <a href=\"https://example.com\">c</a>"));
}
