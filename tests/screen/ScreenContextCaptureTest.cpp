/*
 * Builds trees of fake accessibility nodes and compares the text gathered from them, line by line,
 * with exact expected strings. The walk tests call collectWindowText directly, either from the
 * window down or with a focused element whose surroundings go first. The capture tests go one
 * level up: they set a trust flag, a frontmost application and a reader, run the asynchronous
 * capture to its end and look at the snapshot and the log. Read counters on the nodes separate
 * text that was left unread from text that was read and then dropped.
 */
#include "screen/ScreenContextCapture.h"

#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/FakeAccessibility.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeDesktop.h"
#include "support/LogCapture.h"

#include "platform/Graphemes.h"

#include <gtest/gtest.h>

namespace {
using ScreenContextCapture::Snapshot;

// A value of nullopt means the element has no text value. An empty title or description, the
// default here, adds no line to the collected text.
std::shared_ptr<FakeNode> node(std::optional<QString> value, QString title = {}, QString description = {})
{
    auto n = std::make_shared<FakeNode>();
    n->value = std::move(value);
    n->title = std::move(title);
    n->description = std::move(description);
    return n;
}

// A chain window → child → … with one value per level: "L0", "L1", …
std::shared_ptr<FakeNode> chain(int levels)
{
    auto root = node(QStringLiteral("L0"));
    auto current = root;
    for (int i = 1; i < levels; ++i) {
        auto child = node(QStringLiteral("L%1").arg(i));
        current->children.push_back(child);
        current = child;
    }
    return root;
}

// Walks without a focused element, so the window is read from the top down. The default clock
// never runs out, which leaves depth and size as the limits.
QString collect(const std::shared_ptr<FakeNode> &window, std::function<bool()> outOfTime = [] { return false; })
{
    return ScreenContextCapture::collectWindowText(FakeElement(window), outOfTime);
}

TEST(ScreenContextWalk, DepthTwentyFourIsTheLastLevelRead)
{
    // The window itself is depth 0, so levels 0 to 24 give 25 lines; L25 to L29 exist in the chain
    // but lie too deep.
    const QStringList lines = collect(chain(30)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 25);
    EXPECT_EQ(lines.last(), QStringLiteral("L24"));
}

TEST(ScreenContextWalk, DistinctValuesOfAnElementInAttributeOrder)
{
    auto window = node(std::nullopt, QStringLiteral("Inbox"));
    // An element's texts come out as value, title, description, and a repeat within the element is
    // dropped. The first child gives one line instead of three, the second gives "typed" and
    // "Subject", and the empty strings of the third give no blank lines.
    window->children = {node(QStringLiteral("Same"), QStringLiteral("Same"), QStringLiteral("Same")),
                        node(QStringLiteral("typed"), QStringLiteral("Subject"), QStringLiteral("Subject")),
                        node(QString(), QString(), QStringLiteral("only description"))};
    EXPECT_EQ(collect(window), QStringLiteral("Inbox\nSame\ntyped\nSubject\nonly description\n"));
}

TEST(ScreenContextWalk, CutAtTwelveThousandUserPerceivedCharacters)
{
    // 👍🏽 is four UTF-16 units and one character.
    QString emoji;
    // 13000 emoji are 1000 over the limit, so the cut falls inside this one value.
    for (int i = 0; i < 13000; ++i)
        emoji += QStringLiteral("👍🏽");
    auto window = node(emoji);
    window->children = {node(QStringLiteral("never read"))};
    const QString text = collect(window);
    // 48000 UTF-16 units are exactly 12000 whole emoji. The exact size also shows that no newline
    // follows a value that used up the budget, and the prefix check below that no emoji was split.
    EXPECT_EQ(text.size(), 12000 * 4);
    EXPECT_TRUE(emoji.startsWith(text));
    EXPECT_EQ(window->children.front()->valueReads, 0) << "the budget is spent before the children";
}

TEST(ScreenContextWalk, OnlyWhatIsShowingIsRead)
{
    // An editor's menu bar holds every menu, closed, ahead of the document; a hidden tab's page
    // comes after it.
    auto menu = node(std::nullopt, QStringLiteral("File"));
    menu->children.push_back(node(std::nullopt, QStringLiteral("File menu")));
    menu->children.back()->showing = false;
    // The 3000 entries keep their own showing flag; just their parent is hidden. Their absence
    // from the result shows that a hidden element takes its whole subtree with it.
    for (int i = 0; i < 3000; ++i)
        menu->children.back()->children.push_back(node(std::nullopt, QStringLiteral("Recent file %1").arg(i)));
    auto document = node(QStringLiteral("Dear Ana, the boxes arrive on Monday."));
    auto hiddenPage = node(QStringLiteral("another tab's text"));
    hiddenPage->showing = false;
    auto window = node(std::nullopt, QStringLiteral("note.txt"));
    window->children = {menu, document, hiddenPage};
    EXPECT_EQ(collect(window), QStringLiteral("note.txt\nFile\nDear Ana, the boxes arrive on Monday.\n"));
    EXPECT_EQ(hiddenPage->valueReads, 0);
}

TEST(ScreenContextWalk, SecretFieldsAreNeverRead)
{
    auto password = node(QStringLiteral("hunter2"), QStringLiteral("Password"));
    password->role = QStringLiteral("AXTextField");
    password->secret = true;
    auto window = node(std::nullopt, QStringLiteral("Sign in"));
    window->children = {password};
    // The title of a secret field is still collected, as it is a label and not the secret. The
    // counter below proves that the value was not even fetched, which the text alone could not
    // show.
    EXPECT_EQ(collect(window), QStringLiteral("Sign in\nPassword\n"));
    EXPECT_EQ(password->valueReads, 0);
}

TEST(ScreenContextWalk, OutOfTimeKeepsWhatWasRead)
{
    auto window = chain(10);
    // Reads stand in for time, so the test doesn't depend on the machine's speed. After the third
    // read the clock reports the end: L2 is kept and L3 is not reached.
    int reads = 0;
    for (auto n = window; n; n = n->children.empty() ? nullptr : n->children.front())
        n->onRead = [&reads] { ++reads; };
    EXPECT_EQ(collect(window, [&reads] { return reads >= 3; }), QStringLiteral("L0\nL1\nL2\n"));
}

QString collectAround(const std::shared_ptr<FakeNode> &window, const std::shared_ptr<FakeNode> &focused)
{
    // The focused element is given its window as well as its node. It lives on this stack frame,
    // and its address is used just for the duration of the call.
    const FakeElement focus(focused, window);
    return ScreenContextCapture::collectWindowText(FakeElement(window), &focus, [] { return false; });
}

// An office window: a menu bar and a toolbar ahead of the document, whose paragraphs are the
// focused one's neighbours.
struct OfficeWindow {
    // The vector and the document's children hold the same shared nodes, so a test that changes
    // paragraphs[i] changes the tree under the window too.
    std::shared_ptr<FakeNode> window = node(std::nullopt, QStringLiteral("Report.odt — Writer"));
    std::shared_ptr<FakeNode> document = node(std::nullopt, QStringLiteral("Document view"));
    std::vector<std::shared_ptr<FakeNode>> paragraphs;
    std::shared_ptr<FakeNode> status = node(QStringLiteral("Page 3 of 3"));

    OfficeWindow()
    {
        auto menus = node(std::nullopt, QStringLiteral("Menu bar"));
        menus->children = {node(std::nullopt, QStringLiteral("File")), node(std::nullopt, QStringLiteral("Edit"))};
        auto toolbar = node(std::nullopt, QStringLiteral("Standard"));
        for (int i = 0; i < 3; ++i)
            toolbar->children.push_back(node(std::nullopt, QStringLiteral("Tool %1").arg(i)));
        for (int i = 0; i < 4; ++i)
            paragraphs.push_back(node(QStringLiteral("Paragraph %1.").arg(i)));
        document->children = paragraphs;
        // The pane has no text of its own. It puts a level between window and document that must
        // not leave a blank line in the result.
        auto pane = node(std::nullopt);
        pane->children = {document};
        window->children = {menus, toolbar, pane, status};
    }
};

TEST(ScreenContextWalk, TheFocusedNeighbourhoodComesBeforeTheRestOfTheWindow)
{
    OfficeWindow office;
    // First come the texts of the focused paragraph's ancestors, window then document, then
    // paragraph 2, then its siblings in their order. The rest of the window follows from the top,
    // without repeating what was already read.
    EXPECT_EQ(collectAround(office.window, office.paragraphs[2]),
              QStringLiteral("Report.odt — Writer\nDocument view\n"
                             "Paragraph 2.\nParagraph 0.\nParagraph 1.\nParagraph 3.\n"
                             "Menu bar\nFile\nEdit\nStandard\nTool 0\nTool 1\nTool 2\nPage 3 of 3\n"));
    // A focus outside the window (a popup of its own) reads the window from the top.
    EXPECT_TRUE(collectAround(office.window, node(QStringLiteral("popup"))).startsWith(QStringLiteral("Report.odt — Writer\nMenu bar\n")));
    // So does a focused element that is not showing.
    office.paragraphs[2]->showing = false;
    // The second line tells the two orders apart: "Menu bar" means a walk from the top, where
    // "Document view" would mean that the focus was followed.
    EXPECT_TRUE(collectAround(office.window, office.paragraphs[2]).startsWith(QStringLiteral("Report.odt — Writer\nMenu bar\n")));
}

TEST(ScreenContextWalk, ABigDocumentGivesTheTextAroundTheCaretAndLeavesRoomForTheRest)
{
    OfficeWindow office;
    QString book;
    for (int i = 0; i < 4000; ++i)
        book += QStringLiteral("Line %1 of the long chapter.\n").arg(i, 4, 10, QLatin1Char('0'));
    const qsizetype caret = book.indexOf(QStringLiteral("Line 3500"));
    office.paragraphs[1]->value = book;
    office.paragraphs[1]->caret = caret;
    const QString text = collectAround(office.window, office.paragraphs[1]);
    EXPECT_LE(Graphemes::count(text), ScreenContextCapture::kMaxWindowCharacters);
    EXPECT_TRUE(text.contains(QStringLiteral("Line 3500 of the long chapter."))) << text.left(300).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Line 0000 ")));
    EXPECT_FALSE(text.contains(QStringLiteral("Line 3999 ")));
    // What the document holds besides, and the window's own lines, still fit.
    for (const char *line : {"Paragraph 0.", "Paragraph 3.", "Page 3 of 3", "Menu bar"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
}

// GoogleTest builds a new fixture for each test, so the fakes start untrusted, with no
// application, and nothing carries over from one test to the next.
class ScreenContextCaptureTest : public testing::Test
{
protected:
    // The capture gets plain pointers to the members below. Waiting here for its result keeps them
    // alive for as long as it uses them.
    Snapshot capture() { return EventLoop::await(ScreenContextCapture::capture(&trust, &frontmost, &reader)); }

    FakeAccessibilityTrust trust;
    FakeFrontmostApplication frontmost;
    FakeAccessibilityReader reader;
};

TEST_F(ScreenContextCaptureTest, NotTrustedGivesTheEmptySnapshot)
{
    // An application is in front, so the empty snapshot can come just from the lack of trust. Even
    // its name must stay out.
    frontmost.app = FrontmostApplication::App{QStringLiteral("Mail"), QStringLiteral("mail"), 42, false};
    LogCapture log;
    const Snapshot snapshot = capture();
    EXPECT_TRUE(snapshot.isEmpty());
    EXPECT_TRUE(snapshot.appName.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("AX not trusted — returning empty snapshot")));
}

TEST_F(ScreenContextCaptureTest, FocusedFieldAndWindowText)
{
    trust.trusted = true;
    frontmost.app = FrontmostApplication::App{QStringLiteral("Mail"), QStringLiteral("mail"), 42, false};
    // The same process id as in the App above ties the reader to the frontmost application.
    reader.pid = 42;
    reader.focused = node(QStringLiteral("Dear Sam,"));
    reader.focused->role = QStringLiteral("AXTextArea");
    reader.window = node(std::nullopt, QStringLiteral("New Message"));
    // The focused node is also the window's child, yet its text appears once in windowText.
    reader.window->children = {reader.focused};
    LogCapture log;
    const Snapshot snapshot = capture();
    EXPECT_EQ(snapshot.appName, QStringLiteral("Mail"));
    EXPECT_EQ(snapshot.appBundleID, QStringLiteral("mail"));
    EXPECT_EQ(snapshot.focusedRole, QStringLiteral("AXTextArea"));
    EXPECT_EQ(snapshot.focusedValue, QStringLiteral("Dear Sam,"));
    EXPECT_EQ(snapshot.windowText, QStringLiteral("New Message\nDear Sam,\n"));
    // The count includes the newlines: "New Message" is 11 + 1 and "Dear Sam," is 9 + 1, together
    // 22.
    EXPECT_TRUE(log.contains(QStringLiteral("AX snapshot app=Mail role=AXTextArea windowChars=22")));
}

TEST_F(ScreenContextCaptureTest, NumbersAndSecretsGiveNoValue)
{
    trust.trusted = true;
    frontmost.app = FrontmostApplication::App{QStringLiteral("Settings"), QStringLiteral("settings"), 7, false};
    reader.pid = 7;
    reader.focused = node(std::nullopt); // a slider: its number is no text
    reader.focused->role = QStringLiteral("AXSlider");
    Snapshot snapshot = capture();
    EXPECT_EQ(snapshot.focusedRole, QStringLiteral("AXSlider"));
    EXPECT_TRUE(snapshot.focusedValue.isEmpty());
    EXPECT_TRUE(snapshot.windowText.isEmpty()) << "no focused window";
    EXPECT_FALSE(snapshot.isEmpty()) << "the application's name is known";

    // A new node starts with its counter at zero, so the check at the end covers the second
    // capture alone.
    reader.focused = node(QStringLiteral("hunter2"));
    reader.focused->role = QStringLiteral("AXTextField");
    reader.focused->secret = true;
    snapshot = capture();
    EXPECT_TRUE(snapshot.focusedValue.isEmpty());
    EXPECT_EQ(reader.focused->valueReads, 0);
}

TEST_F(ScreenContextCaptureTest, NoFrontmostApplication)
{
    // Trust is granted so that the capture gets past that check and stops at the absent
    // application.
    trust.trusted = true;
    LogCapture log;
    EXPECT_TRUE(capture().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("No focused application via AX")));
}
} // namespace
