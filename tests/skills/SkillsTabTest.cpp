/*
 * Tests the Skills tab from the inside out: the static functions that turn results into rows,
 * headers and dot colours, then the model's actions, then the QML page drawn in a window and
 * clicked. The fixture builds a loader over the shipped skills and one more, a runner that starts
 * a fake codex program, and the model that the page reads both through. Page tests set the model
 * on the page before showing it. Clicks then travel from the page to the model and runner, and the
 * tests read the outcome back from named items.
 */
#include "pill-ui/kit/BrenvollStyle.h"
#include "platform/NotificationCenter.h"
#include "skills/SkillLoader.h"
#include "skills/SkillTestRunner.h"
#include "skills/SkillsTabModel.h"
#include "skills/TriggerStore.h"
#include "support/EventLoop.h"
#include "support/FakeProgramDir.h"
#include "support/FakeUrlOpener.h"
#include "support/FileBytes.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"
#include "support/QuickViewHost.h"
#include "tools/CodexAgent.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Result = SkillTestRunner::Result;
using Outcome = SkillTestRunner::Outcome;


// The id is the name in lower case. Braces evaluate their items from left to right, so toLower
// reads the name before std::move empties it; the same arguments in parentheses would have no such
// guarantee.
Result result(QString name, Outcome outcome)
{
    return {name.toLower(), std::move(name), std::nullopt, std::nullopt, std::move(outcome), std::nullopt};
}

// The shipped skills plus one of the user's own, a fake coding agent that passes every prompt
// but the memo, and the tab's model over them.
class SkillsTab : public testing::Test
{
protected:
    void SetUp() override
    {
        root = dir.filePath(QStringLiteral("Skills"));
        // The body, "short", is 5 characters long, so this is the one skill the sanity check
        // complains about. The long description is there to make the row wrap.
        ASSERT_TRUE(writeAllMakingFolders(root + QStringLiteral("/standup/SKILL.md"),
              "---\nname: Standup notes\ndescription: Drafts my daily standup from yesterday's commits. Keeps it short, "
              "names blockers first, and never invents work that did not happen.\n---\nshort"));
        loader = std::make_unique<SkillLoader>(SkillLoader::Options{
            root, SkillLoader::defaultBundledCandidates(qEnvironmentVariable("PARLUNE_SOURCE_DIR") + QStringLiteral("/Parlune/Resources"))});
        // For the memo prompt printf pads a 0 to 300 digits, which makes a very long error text,
        // and the program exits with 1. Other prompts print "ok" and pass.
        qputenv("PARLUNE_CODEX_PATH", bin.add(QStringLiteral("codex"), R"(for a; do last="$a"; done
case "$last" in *memo*) printf 'the model refused: %0300d' 0 >&2; exit 1 ;; esac
echo ok)").toLocal8Bit());
        codex = std::make_unique<CodexAgent>([](const QString &) { return std::optional(QStringLiteral("sk-test")); });
        // No supervisor is given. The key is always present, so the runner takes the coding agent
        // route and does not need one.
        runner = std::make_unique<SkillTestRunner>(SkillTestRunner::Services{
            loader.get(), nullptr, codex.get(), [](const QString &) { return std::optional(QStringLiteral("sk-test")); },
            &scheduler, &clock});
        model = std::make_unique<SkillsTabModel>(SkillsTabModel::Services{loader.get(), runner.get(), &urls, &scheduler});
    }
    void TearDown() override
    {
        qunsetenv("PARLUNE_CODEX_PATH");
        // presentPill is static, and a test may have set it to a lambda that refers to its own
        // local variables. Left in place, it would outlive them and carry over into the next test.
        SkillsTabModel::presentPill = nullptr;
    }

    QTemporaryDir dir;
    QString root;
    FakeProgramDir bin;
    FakeUrlOpener urls;
    ManualScheduler scheduler;
    ManualClock clock;
    // The order matters: runner and model hold plain pointers to members declared above them.
    // Destruction runs backwards, so the model goes first, then the runner, the codex agent and
    // the loader.
    std::unique_ptr<SkillLoader> loader;
    std::unique_ptr<CodexAgent> codex;
    std::unique_ptr<SkillTestRunner> runner;
    std::unique_ptr<SkillsTabModel> model;
};

// A missing item gives a text no label has, so the comparison fails with a readable message
// instead of a crash on null.
QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

} // namespace

// A hand-written triggers.json with a mistake: the tab says where it is.
TEST_F(SkillsTab, ATriggersFileWithAMistakeIsNamedOnThePage)
{
    const QString path = dir.filePath(QStringLiteral("Brenvoll/triggers.json"));
    // The comma after "x" is left out. On the third line three spaces, "name":, a space, "x" and
    // another space fill columns 1 to 15, so the parser stops at column 16, the opening quote of
    // "event".
    ASSERT_TRUE(writeAllMakingFolders(path, "[\n  {\"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\n   \"name\": \"x\" \"event\": 1}\n]\n"));
    TriggerStore triggers(path);
    // Replaces the fixture's model, which was built without a trigger store.
    model = std::make_unique<SkillsTabModel>(SkillsTabModel::Services{loader.get(), runner.get(), &urls, &scheduler, &triggers});
    std::unique_ptr<QuickViewHost> host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    property alias page: page
    width: 900
    height: 900
    color: BrenvollStyle.paper
    SkillsTab { id: page; objectName: "page"; anchors.fill: parent }
}
)"));
    ASSERT_TRUE(host->root()) << host->errors().toStdString();
    // The root's alias makes the page reachable from C++. The model is set before the window is
    // shown, so the first frame already has its data.
    host->root()->property("page").value<QObject *>()->setProperty("model", QVariant::fromValue(model.get()));
    ASSERT_TRUE(host->show());
    QQuickItem *problem = host->item(QStringLiteral("triggersProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisible());
    // Only the position is fixed here; the wording after the colon is left open.
    EXPECT_TRUE(text(problem).startsWith(QStringLiteral("triggers.json, line 3, column 16: "))) << text(problem).toStdString();
    // Reporting the mistake must leave the user's file in place.
    EXPECT_TRUE(QFile::exists(path));
}

// Covers each kind of outcome, including the default-constructed one, which reads "queued".
// Colours are compared as names, not as colour values.
TEST(SkillsTabCards, TestResultRows)
{
    // The emoji is three code points joined into one visible character, and it is the 120th. The
    // expected text keeps it whole and drops the 180 z's. A cut after 120 UTF-16 units would fall
    // inside it, since it takes up units 120 to 124, and leave half a surrogate pair.
    const QString reason = QString(119, u'r') + QStringLiteral("\U0001F469\u200D\U0001F4BB") + QString(180, u'z');
    const struct {
        Outcome outcome;
        QString glyph;
        QString color;
        QString text;
    } rows[] = {
        {Outcome::failed(reason), QStringLiteral("\u2715"), QStringLiteral("red"),
         QStringLiteral("failed: ") + QString(119, u'r') + QStringLiteral("\U0001F469\u200D\U0001F4BB")},
        {Outcome::skipped(QStringLiteral("No sample prompt configured")), QStringLiteral("\u2013"), QStringLiteral("ink400"),
         QStringLiteral("No sample prompt configured")},
        {Outcome{}, QStringLiteral("\u00b7"), QStringLiteral("orange"), QStringLiteral("queued")},
        {Outcome::running(), QStringLiteral("\u00b7"), QStringLiteral("orange"), QStringLiteral("running\u2026")},
        {Outcome::passed(), QStringLiteral("\u2713"), QStringLiteral("pass"), QStringLiteral("passed")},
        {Outcome::timedOut(), QStringLiteral("\u23f1"), QStringLiteral("orange"), QStringLiteral("timed out")},
    };
    for (const auto &row : rows) {
        const QVariantMap map = SkillsTabModel::resultRow(result(QStringLiteral("PDF tools"), row.outcome));
        EXPECT_EQ(map.value(QStringLiteral("glyph")).toString(), row.glyph);
        EXPECT_EQ(map.value(QStringLiteral("glyphColor")).toString(), row.color);
        EXPECT_EQ(map.value(QStringLiteral("outcomeText")).toString(), row.text);
        EXPECT_EQ(map.value(QStringLiteral("friendlyName")).toString(), QStringLiteral("PDF tools"));
    }
}

TEST(SkillsTabCards, Headers)
{
    const QList<Result> midRun{result(QStringLiteral("A"), Outcome::passed()), result(QStringLiteral("B"), Outcome::passed()),
                               result(QStringLiteral("C"), Outcome::failed(QStringLiteral("x"))),
                               result(QStringLiteral("D"), Outcome::running())};
    // While the run goes on, the count is of passed results: A and B, but not the failed C.
    EXPECT_EQ(SkillsTabModel::testHeader(midRun, true), QStringLiteral("Running real agent tasks \u2014 2 done so far"));
    // Orange as long as the run lasts, even with a failure already in the list; the same list
    // turns red once the run is over.
    EXPECT_EQ(SkillsTabModel::testDot(midRun, true), QStringLiteral("orange"));
    EXPECT_EQ(SkillsTabModel::testHeader(midRun, false), QStringLiteral("Test run complete \u2014 2/4 passed"));
    EXPECT_EQ(SkillsTabModel::testDot(midRun, false), QStringLiteral("red"));
    const QList<Result> clean{result(QStringLiteral("A"), Outcome::passed()), result(QStringLiteral("B"), Outcome::timedOut()),
                              result(QStringLiteral("C"), Outcome::skipped(QStringLiteral("r")))};
    // Only a failure makes the dot red. A timeout and a skipped skill leave it green, although
    // neither counts as passed.
    EXPECT_EQ(SkillsTabModel::testDot(clean, false), QStringLiteral("green"));

    EXPECT_EQ(SkillsTabModel::verifyHeader({12, 12, {}}), QStringLiteral("All 12 skills look healthy"));
    // One skill has two issues here, so the header has to use the passed count: 12 minus the
    // number of issues would give 10.
    EXPECT_EQ(SkillsTabModel::verifyHeader({12, 11, {QStringLiteral("a: x"), QStringLiteral("a: y")}}),
              QStringLiteral("11/12 skills pass \u2014 see issues below"));
}

TEST_F(SkillsTab, TryThisShowsThePillThenSeedsItsField)
{
    QVariantList seeded;
    QObject receiver;
    NotificationCenter::defaultCenter().observe(SkillsTabModel::seedPromptNotification, &receiver,
                                                [&](const QVariantMap &info) { seeded.append(info); });

    // Outside the application nothing happens at all.
    model->tryThis(QStringLiteral("Polish this"));
    scheduler.advance(1000);
    EXPECT_TRUE(seeded.isEmpty());

    int shown = 0;
    // Refers to the local counter, so TearDown has to clear it before another test runs.
    SkillsTabModel::presentPill = [&] { ++shown; };
    model->tryThis(QStringLiteral("Polish this"));
    // The pill is shown within the call itself, before any time has passed; only the prompt waits.
    EXPECT_EQ(shown, 1);
    // Stops one millisecond short of the delay, so that the next step of 1 proves the prompt
    // arrives exactly when it is due and only once.
    scheduler.advance(SkillsTabModel::seedDelayMs - 1);
    EXPECT_TRUE(seeded.isEmpty());
    scheduler.advance(1);
    EXPECT_EQ(seeded, (QVariantList{QVariantMap{{QStringLiteral("prompt"), QStringLiteral("Polish this")}}}));

    model->viewDetails(QStringLiteral("pdf"));
    // Leaves no entry in urls.opened: the list below holds only the pdf file and the folder.
    model->viewDetails(QStringLiteral("../outside"));
    model->openSkillsFolder();
    // Where no file manager can select the folder, the folder that holds it opens.
    EXPECT_EQ(urls.opened, (QList<QUrl>{QUrl::fromLocalFile(root + QStringLiteral("/pdf/SKILL.md")), QUrl::fromLocalFile(dir.path())}));
}

TEST_F(SkillsTab, PageOnTheDesktop)
{
    std::unique_ptr<QuickViewHost> host = QuickViewHost::fromQml(QStringLiteral(R"(
import QtQuick
import Parlune.Ui
Rectangle {
    property alias page: page
    width: 900
    height: 1500
    color: BrenvollStyle.paper
    SkillsTab { id: page; objectName: "page"; anchors.fill: parent }
}
)"));
    ASSERT_TRUE(host->root()) << host->errors().toStdString();
    QObject *page = host->root()->property("page").value<QObject *>();
    page->setProperty("model", QVariant::fromValue(model.get()));
    ASSERT_TRUE(host->show());

    // The 12 shipped skills and the fixture's own one.
    EXPECT_EQ(text(QuickViewHost::find(host->item(QStringLiteral("statusChip")), QStringLiteral("trailing"))),
              QStringLiteral("13 installed"));
    QQuickItem *pdf = host->item(QStringLiteral("skillRow_pdf"));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(text(QuickViewHost::find(pdf, QStringLiteral("name"))), QStringLiteral("PDF tools"));
    EXPECT_TRUE(QuickViewHost::find(pdf, QStringLiteral("tryButton"))->isVisible());
    EXPECT_EQ(QuickViewHost::find(pdf, QStringLiteral("tryButton"))->property("tooltip").toString(),
              QStringLiteral("Pre-fill the chat with: Read the latest PDF in my Downloads folder and give me a one-paragraph summary."));
    QQuickItem *own = host->item(QStringLiteral("skillRow_standup"));
    ASSERT_TRUE(own);
    EXPECT_EQ(text(QuickViewHost::find(own, QStringLiteral("name"))), QStringLiteral("Standup notes"));
    // A skill of the user's has no sample prompt, so there is nothing to offer for trying.
    EXPECT_FALSE(QuickViewHost::find(own, QStringLiteral("tryLine"))->isVisible());
    // A long description wraps inside the card.
    QQuickItem *description = QuickViewHost::find(own, QStringLiteral("description"));
    EXPECT_GT(description->property("lineCount").toInt(), 1);
    // The two right edges belong to items with different parents, so both are mapped to scene
    // coordinates before they are compared.
    EXPECT_LE(description->mapToScene(QPointF(description->width(), 0)).x(), own->mapToScene(QPointF(own->width(), 0)).x());
    EXPECT_FALSE(host->item(QStringLiteral("verifyCard"))->isVisible());
    EXPECT_FALSE(host->item(QStringLiteral("testCard"))->isVisible());
    EXPECT_FALSE(host->item(QStringLiteral("triggersProblem"))->isVisible());
    // The toolbar's labels read as written, not in capitals.
    for (const char *button : {"reloadButton", "openFolderButton", "sanityButton", "testButton"}) {
        QQuickItem *label = QuickViewHost::find(host->item(QString::fromLatin1(button)), QStringLiteral("label"));
        // MixedCase is Qt's setting for text drawn as it was written.
        EXPECT_EQ(label->property("font").value<QFont>().capitalization(), QFont::MixedCase) << button;
    }
    EXPECT_EQ(text(host->item(QStringLiteral("openFolderButton"))), QStringLiteral("Open Skills folder"));

    host->click(host->item(QStringLiteral("sanityButton")));
    QQuickItem *verifyCard = host->item(QStringLiteral("verifyCard"));
    // No wait is needed after the click, because the check runs to its end inside the click
    // handler.
    ASSERT_TRUE(verifyCard->isVisible());
    EXPECT_EQ(text(QuickViewHost::find(verifyCard, QStringLiteral("header"))), QStringLiteral("12/13 skills pass — see issues below"));
    EXPECT_EQ(text(QuickViewHost::find(verifyCard, QStringLiteral("issueText"))), QStringLiteral("standup: SKILL.md body too short (5 chars)"));

    host->click(host->item(QStringLiteral("testButton")));
    // Results appear once the run is under way, which is the moment to see the button's busy
    // label.
    ASSERT_TRUE(EventLoop::runUntil([&] { return model->hasTestResults(); }));
    EXPECT_EQ(text(host->item(QStringLiteral("testButton"))), QStringLiteral("Testing…"));
    // Each prompt starts a real process, one after another, so this wait gets a generous limit.
    ASSERT_TRUE(EventLoop::runUntil([&] { return !model->testRunning(); }, 30000));
    EXPECT_EQ(text(host->item(QStringLiteral("testButton"))), QStringLiteral("Test all skills"));
    QQuickItem *testCard = host->item(QStringLiteral("testCard"));
    // Of 13 skills the memo one fails and the user's own is skipped, which leaves 11 passed. The
    // failure also turns the dot red.
    EXPECT_EQ(text(QuickViewHost::find(testCard, QStringLiteral("header"))), QStringLiteral("Test run complete — 11/13 passed"));
    EXPECT_EQ(QuickViewHost::find(testCard, QStringLiteral("dot"))->property("color").value<QColor>().rgb(),
              BrenvollStyle().red().rgb());

    for (bool dark : {false, true}) {
        QuickViewHost::setDark(dark);
        // Gives the window time to redraw in the new appearance before the picture is taken.
        EventLoop::runFor(50);
        // The pictures go to PARLUNE_SCREENSHOT_DIR if it is set and to the temporary folder
        // otherwise.
        const QString shot = QDir(qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR", QDir::tempPath()))
                                 .filePath(dark ? QStringLiteral("skills-tab-dark.png") : QStringLiteral("skills-tab-light.png"));
        EXPECT_TRUE(host->grabTo(shot));
        const QImage image(shot);
        // The toolbar's solid button is ink on paper in both appearances.
        QQuickItem *solid = host->item(QStringLiteral("testButton"));
        // A point just inside the button's corner, clear of the label, is compared with the page's
        // background at (5, 5). The scene position is used directly as a pixel position, so the
        // picture must have one pixel per scene unit.
        const QPoint inside = solid->mapToScene(QPointF(3, 3)).toPoint();
        EXPECT_NE(image.pixelColor(inside), image.pixelColor(QPoint(5, 5))) << (dark ? "dark" : "light");
        EXPECT_EQ(QuickViewHost::find(solid, QStringLiteral("label"))->property("color").value<QColor>().rgb(), BrenvollStyle().paper().rgb());
    }
    // The appearance is set through a static call and is not tied to this window, so it is put
    // back for the tests that follow.
    QuickViewHost::setDark(false);

    // Reload drops the check but keeps the test run.
    host->click(host->item(QStringLiteral("reloadButton")));
    // The check described the skills as they were before the reload, so its card goes away.
    EXPECT_FALSE(host->item(QStringLiteral("verifyCard"))->isVisible());
    EXPECT_TRUE(host->item(QStringLiteral("testCard"))->isVisible());

    // With no skills at all: the empty state and a ghost chip.
    QDir(root).removeRecursively();
    // Reload reads the folder again and does not bring the bundled skills back, so the count falls
    // to 0.
    host->click(host->item(QStringLiteral("reloadButton")));
    EXPECT_TRUE(host->item(QStringLiteral("emptyState"))->isVisible());
    EXPECT_EQ(text(QuickViewHost::find(host->item(QStringLiteral("statusChip")), QStringLiteral("trailing"))), QStringLiteral("0 installed"));
    EXPECT_FALSE(host->item(QStringLiteral("skillList"))->isVisible());
}
