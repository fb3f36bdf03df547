/*
 * Loads the transcript view and the profiles page into a Quick window and checks what a user would
 * see: texts, visibility, opacity and pixels. Each fixture builds a small QML scene from a string,
 * so a test calls show() before it looks up items by objectName. The transcript tests change
 * fields of a scripted session and call publish() to make the view follow, while the profile tests
 * click and type against a store kept in a temporary folder. Layout, delegates and animations
 * settle in the event loop, hence the runUntil polls before many checks.
 */
#include "interview/InterviewProfileStore.h"
#include "interview/views/ProfilesListModel.h"

#include "platform/UserDefaults.h"

#include "support/EventLoop.h"
#include "support/LogCapture.h"
#include "support/QStringPrinter.h"
#include "support/QuickViewHost.h"
#include "support/ScriptedInterviewSession.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

// Returns an empty path when the variable is unset, which callers take as "take no picture". With
// the variable at /tmp/shots and the name a.png the result is /tmp/shots/a.png.
QString screenshotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("PARLUNE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QString() : QDir(dir).filePath(name);
}

// A null item counts as not shown, so a lookup result can be passed in directly. isVisible()
// already takes hidden ancestors into account, but the opacity tested is the item's own: one
// inside a faded-out parent still counts as shown.
bool shows(QQuickItem *item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// The shown item of that name anywhere in the window (popups included), else a hidden one.
QQuickItem *find(QuickViewHost &host, const QString &name)
{
    QQuickItem *top = host.view().contentItem();
    // Several items can share a name, such as the delegates of a list, so a shown one wins. The
    // fallback lets a test read a hidden item's properties, and a null result means that no item
    // has the name.
    if (QQuickItem *shown = QuickViewHost::findIf(top, [&](QQuickItem *i) { return i->objectName() == name && shows(i); }))
        return shown;
    return QuickViewHost::find(top, name);
}

// Each call makes a fresh id, so two turns with the same text are still different turns.
InterviewTurn turn(InterviewSpeakerRole role, const QString &text, bool live = false)
{
    return {QUuid::createUuid(), role, text, QDateTime::currentDateTimeUtc(), live};
}

// The session is declared before the host, so the window and its bindings are destroyed first and
// never outlive the session they read.
class TranscriptView : public testing::Test
{
protected:
    // A failed ASSERT in here returns from this helper alone, so the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void show()
    {
        host = QuickViewHost::fromQml(uR"(
import QtQuick
import Parlune.Ui
Rectangle {
    property QtObject session
    width: 420
    height: 460
    color: BrenvollStyle.dark ? "#1c1c1e" : "#f2f2f2"
    InterviewTranscriptView { objectName: "transcriptView"; anchors.fill: parent; session: parent.session }
}
)"_s);
        ASSERT_TRUE(host->root()) << host->errors().toStdString();
        // The scene is created with a null session and receives the real one here, before the
        // window is shown. The variant holds a QObject pointer because the QML property is
        // declared as QtObject.
        host->root()->setProperty("session", QVariant::fromValue<QObject *>(&session));
        ASSERT_TRUE(host->show());
    }
    QQuickItem *item(const QString &name) const { return find(*host, name); }
    // A missing item reads as an empty string, so a comparison with a real text fails instead of
    // dereferencing null.
    QString text(const QString &name) const { return item(name) ? item(name)->property("text").toString() : QString(); }
    QStringList bubbles() const
    {
        QStringList out;
        collect(host->root(), out);
        return out;
    }
    // Walks depth first in childItems() order, parent before children. The tests compare that
    // order with the order of the turns. Hidden turns are left out.
    static void collect(QQuickItem *item, QStringList &out)
    {
        if (item->objectName() == u"turnText"_s && item->isVisible())
            out << item->property("text").toString();
        for (QQuickItem *child : item->childItems())
            collect(child, out);
    }

    ScriptedInterviewSession session;
    std::unique_ptr<QuickViewHost> host;
};

TEST_F(TranscriptView, StoppedSessionShowsTheHintAndAQuietFooter)
{
    // Set before the view exists, so the empty state has to pick up an error that is already there
    // and not just a later change.
    session.setLastError(u"Couldn't open the microphone."_s);
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(shows(item(u"emptyState"_s)));
    EXPECT_EQ(text(u"emptyStateError"_s), u"Couldn't open the microphone."_s);
    // Without the on-device model the hint says what the other side's sentences come from.
    EXPECT_FALSE(shows(item(u"speechModelNote"_s)));
    // Writing the field alone tells the view nothing; publish() does.
    session.modelNote = u"The on-device speech model is not loaded yet."_s;
    session.publish();
    EXPECT_TRUE(shows(item(u"speechModelNote"_s)));
    EXPECT_EQ(text(u"speechModelNote"_s), session.modelNote);
    EXPECT_FALSE(shows(item(u"permissionBanner"_s)));
    EXPECT_EQ(text(u"footerState"_s), u"Stopped"_s);
    EXPECT_FALSE(shows(item(u"channelNote"_s)));
    // 0.6 and 0.35 are the resting values of a stopped session. The other tests expect the dot to
    // leave 0.6 and the waveform to reach 1.0 while a session runs.
    EXPECT_DOUBLE_EQ(item(u"pulseDot"_s)->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(item(u"footerWaveform"_s)->opacity(), 0.35);
}

// In a short view the banner leaves less room than the hint needs: the hint scrolls into view.
TEST_F(TranscriptView, TheHintScrollsIntoViewBelowTheBanner)
{
    session.set(true, QDateTime::currentDateTimeUtc());
    ASSERT_NO_FATAL_FAILURE(show());
    // Half the scene's initial 460, with the banner taking its share of that.
    host->root()->setHeight(230);
    QQuickItem *list = item(u"transcriptList"_s);
    QQuickItem *hint = item(u"emptyState"_s);
    ASSERT_TRUE(list && hint);
    ASSERT_TRUE(shows(item(u"permissionBanner"_s)));
    // The new height reaches the list through the layout. Without a list shorter than the hint
    // there would be nothing to scroll, and the last check would prove nothing.
    ASSERT_TRUE(EventLoop::runUntil([&] { return list->height() < hint->height(); }))
        << list->height() << " " << hint->height();
    // The furthest the list can scroll. A list's content need not start at 0, so originY is added:
    // with an origin of 0, 200 of content, a margin of 10 and a height of 120, the end is 90.
    const double originY = list->property("originY").toDouble();
    const double end = originY + list->property("contentHeight").toDouble()
                       + list->property("bottomMargin").toDouble() - list->height();
    list->setProperty("contentY", end);
    EventLoop::runFor(50);
    // The hint's lower edge in the list's own coordinates; half a pixel is allowed for rounding.
    EXPECT_LE(hint->mapToItem(list, QPointF(0, hint->height())).y(), list->height() + 0.5);
}

TEST_F(TranscriptView, RunningSessionDrawsTurnsBannerAndChannelNote)
{
    session.set(true, QDateTime::currentDateTimeUtc());
    session.setLastError(u"Mic-only mode"_s);
    session.scriptedTurns = {turn(InterviewSpeakerRole::interviewer, u"Tell me about a hard bug."_s),
                             turn(InterviewSpeakerRole::me, u"Sure, there was a race"_s, true)};
    session.publish();
    ASSERT_NO_FATAL_FAILURE(show());
    // Delegates are created as the list lays itself out, so the two bubbles may come after show()
    // has returned.
    ASSERT_TRUE(EventLoop::runUntil([&] { return bubbles().size() == 2; })) << bubbles().join(u'|').toStdString();
    EXPECT_EQ(bubbles(), (QStringList{u"Tell me about a hard bug."_s, u"Sure, there was a race"_s}));
    EXPECT_FALSE(shows(item(u"emptyState"_s)));
    EXPECT_TRUE(shows(item(u"liveMark"_s)));
    EXPECT_TRUE(shows(item(u"permissionBanner"_s)));
    EXPECT_EQ(text(u"footerState"_s), u"Listening"_s);
    EXPECT_EQ(text(u"channelNote"_s), u"mic-only"_s);
    EXPECT_DOUBLE_EQ(item(u"footerWaveform"_s)->opacity(), 1.0);

    // The banner is tinted orange over the view's background.
    QQuickItem *banner = item(u"permissionBanner"_s);
    const QImage shot = host->view().grabWindow();
    // A point near the banner's lower right corner, 20 in and 8 up. Scene coordinates are used as
    // pixel coordinates below, which fits a device pixel ratio of 1.
    const QPointF inside = banner->mapToScene(QPointF(banner->width() - 20, banner->height() - 8));
    const QColor tint = shot.pixelColor(inside.toPoint());
    // The plain background #f2f2f2 has equal red and blue, a difference of 0, so without the tint
    // this fails. The margin of 8 keeps slight colour rounding from passing as orange.
    EXPECT_GT(tint.red(), tint.blue() + 8) << tint.name().toStdString();
    if (const QString path = screenshotPath(u"interview-transcript-light.png"_s); !path.isEmpty())
        shot.save(path);

    // Once the other side is heard the banner goes and the note says both voices are heard, in
    // words (no capture counters).
    session.systemAudio = true;
    // Non-zero counters make the exact text comparison below meaningful: a note that printed them
    // would not match.
    session.buffers = 120;
    session.utterances = 3;
    session.scriptedTurns[1].isLive = false;
    session.scriptedTurns[1].text += u" condition"_s;
    session.publish();
    ASSERT_TRUE(EventLoop::runUntil([&] { return !shows(item(u"permissionBanner"_s)); }));
    EXPECT_EQ(text(u"channelNote"_s), u"speakers + mic"_s);
    EXPECT_FALSE(shows(item(u"liveMark"_s)));
    EXPECT_EQ(bubbles().last(), u"Sure, there was a race condition"_s);
}

// A session that starts after the view appeared: the dot breathes; the capture notice shows.
TEST_F(TranscriptView, TheDotPulsesWhileASessionStartedLaterRunsAndTheCaptureNoticeShows)
{
    // Starts capturing before the scene loads, so binding loop warnings from its creation are
    // caught too.
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_FALSE(shows(item(u"captureNotice"_s)));
    session.set(true, QDateTime::currentDateTimeUtc());
    session.publish();
    QQuickItem *dot = item(u"pulseDot"_s);
    // The resting opacity of 0.6 meets neither this condition nor the next, so a dot that stands
    // still times out. Going above 0.8 and then below 0.55 takes a real swing.
    ASSERT_TRUE(EventLoop::runUntil([&] { return dot->opacity() > 0.8; }, 3000)) << dot->opacity();
    ASSERT_TRUE(EventLoop::runUntil([&] { return dot->opacity() < 0.55; }, 3000)) << dot->opacity();
    EXPECT_TRUE(shows(item(u"captureNotice"_s)));
    EXPECT_TRUE(text(u"captureNotice"_s).contains(u"include this pill"_s));
    // The notice wraps to the width it is given, and the transcript keeps the room between it and
    // the footer as the pill narrows and widens.
    QQuickItem *notice = item(u"captureNotice"_s);
    QQuickItem *list = item(u"transcriptList"_s);
    QQuickItem *footer = item(u"statusFooter"_s);
    ASSERT_TRUE(notice && list && footer);
    // Narrower, then wider, then back to the starting width, so that both directions of relayout
    // are covered.
    for (const int width : {260, 520, 420}) {
        host->root()->setWidth(width);
        ASSERT_TRUE(EventLoop::runUntil([&] { return list->width() == width; }));
        EXPECT_GT(notice->height(), 0);
        // The item must be at least as tall as its wrapped text, or lines would spill out of it.
        EXPECT_GE(notice->height(), notice->property("contentHeight").toReal()) << width;
        EXPECT_GT(list->height(), 100) << width;
        EXPECT_LE(footer->mapToScene(QPointF(0, footer->height())).y(), host->root()->height()) << width;
    }
    EXPECT_TRUE(log.lines().filter(u"Binding loop"_s).isEmpty()) << log.lines().join(u'\n').toStdString();
    // Nothing to open for screen recording here.
    EXPECT_FALSE(shows(item(u"screenRecordingButton"_s)));
    EXPECT_FALSE(text(u"bannerText"_s).contains(u"Screen Recording"_s)) << text(u"bannerText"_s).toStdString();

    session.set(false, QDateTime::currentDateTimeUtc());
    session.publish();
    // Waits for the exact resting value, since a pulse passing near 0.6 must not count as stopped.
    ASSERT_TRUE(EventLoop::runUntil([&] { return std::abs(dot->opacity() - 0.6) < 1e-9; }));
    EXPECT_FALSE(shows(item(u"captureNotice"_s)));
}

// In the dark both speakers' turns are drawn in ink that reads on their bubbles: a view that keeps
// the light colours, or leaves a turn blank, fails here. The picture goes to PARLUNE_SCREENSHOT_DIR
// when it is set, for a look by eye.
TEST_F(TranscriptView, TurnsReadInTheDark)
{
    // A static switch that outlives this test's window, so the last line sets it back for the
    // tests that follow.
    QuickViewHost::setDark(true);
    session.set(true, QDateTime::currentDateTimeUtc());
    session.scriptedTurns = {turn(InterviewSpeakerRole::interviewer, u"Why do you want to work here?"_s),
                             turn(InterviewSpeakerRole::me, u"Because the team ships"_s, true)};
    session.publish();
    ASSERT_NO_FATAL_FAILURE(show());
    QList<const QQuickItem *> turns;
    ASSERT_TRUE(EventLoop::runUntil([&] {
        // The condition runs again on each poll, so the turns of the previous pass are dropped
        // first.
        turns.clear();
        QuickViewHost::findIf(host->root(), [&](QQuickItem *i) {
            if (i->objectName() == u"turnText"_s && shows(i))
                turns.append(i);
            // Never accepting an item makes the search visit the whole tree, so the lambda
            // collects each shown turn instead of stopping at the first.
            return false;
        });
        return turns.size() == 2;
    }));
    const QImage shot = host->grabWhen(
        [&](const QImage &image) { return QuickViewHost::shows(image, QPoint(2, 2), QColor(u"#1c1c1e"_s), turns); });
    ASSERT_FALSE(shot.isNull());
    if (const QString path = screenshotPath(u"interview-transcript-dark.png"_s); !path.isEmpty())
        shot.save(path);
    for (const QQuickItem *text : turns) {
        // The pixel at the text's top left corner stands for the bubble colour, and ink is what
        // differs from it. A blank turn has none and misses the threshold of 20.
        const QRect area = QuickViewHost::sceneRect(text);
        EXPECT_GT(QuickViewHost::inkPixels(shot, area, shot.pixelColor(area.topLeft())), 20) << text->property("text").toString().toStdString();
    }
    QuickViewHost::setDark(false);
}

// Members are destroyed in reverse order: the window goes before the store it shows, the store
// before the defaults it points to, and the folder last.
class ProfilesPage : public testing::Test
{
protected:
    void show()
    {
        host = QuickViewHost::fromQml(uR"(
import QtQuick
import Parlune.Ui
Item {
    width: 900
    height: 860
    InterviewProfilesList { objectName: "page"; anchors.fill: parent }
}
)"_s);
        ASSERT_TRUE(host->root()) << host->errors().toStdString();
        // The page makes its own model, so the test fetches it from the property and gives it the
        // store before the window is shown.
        auto *list = host->item(u"page"_s)->property("profiles").value<ProfilesListModel *>();
        ASSERT_NE(list, nullptr);
        list->setStore(&store);
        ASSERT_TRUE(host->show());
    }
    QQuickItem *item(const QString &name) const { return find(*host, name); }
    // The target must be shown already, so callers wait for it first when an earlier step brings
    // it up. The short run afterwards lets the click's effects arrive.
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        ASSERT_TRUE(shows(target)) << name.toStdString();
        // A button that just appeared is placed by its row at the next polish.
        for (QQuickItem *i = target; i; i = i->parentItem())
            i->ensurePolished();
        host->click(target);
        EventLoop::runFor(50);
    }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"defaults.json"_s)};
    InterviewProfileStore store{dir.filePath(u"interview-profiles.json"_s), &defaults};
    std::unique_ptr<QuickViewHost> host;
};

TEST_F(ProfilesPage, CreateEditSaveAndDeleteAProfile)
{
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(shows(item(u"profilesEmptyState"_s)));
    click(u"emptyAddButton"_s);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(item(u"nameField"_s)); }));
    EXPECT_FALSE(shows(item(u"profilesEmptyState"_s)));
    // The first profile of an empty store is numbered 1, and it becomes active without a further
    // step.
    EXPECT_EQ(item(u"nameField"_s)->property("text").toString(), u"New profile 1"_s);
    EXPECT_TRUE(shows(item(u"activeBadge"_s)));
    EXPECT_TRUE(shows(item(u"activeMark"_s)));
    EXPECT_FALSE(shows(item(u"saveButton"_s)));
    EXPECT_TRUE(shows(item(u"placeholder-resume"_s)));

    // Typing makes the form dirty; saving stores it and closes the card.
    item(u"text-resume"_s)->forceActiveFocus();
    for (const char key : {'R', 'u', 's', 't'})
        QTest::keyClick(&host->view(), key);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(item(u"saveButton"_s)); }));
    EXPECT_FALSE(shows(item(u"placeholder-resume"_s)));
    if (const QString path = screenshotPath(u"interview-profiles-light.png"_s); !path.isEmpty())
        host->view().grabWindow().save(path);
    click(u"saveButton"_s);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !shows(item(u"nameField"_s)); }));
    EXPECT_EQ(store.profiles().at(0).resumeText, u"Rust"_s);

    // Delete asks first; Cancel keeps the profile.
    click(u"expandButton"_s);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(item(u"deleteButton"_s)); }));
    click(u"deleteButton"_s);
    // The pointer is assigned inside the polled condition, so after the wait it holds the very
    // item that was found shown.
    QQuickItem *cancel = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(cancel = item(u"cancelDeleteButton"_s)); }));
    host->click(cancel);
    ASSERT_TRUE(EventLoop::runUntil([&] { return !shows(item(u"cancelDeleteButton"_s)); }));
    EXPECT_EQ(store.profiles().size(), 1);
    // Cancel left the card open, so the delete button can be clicked again without expanding the
    // card.
    click(u"deleteButton"_s);
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(confirm = item(u"confirmDeleteButton"_s)); }));
    host->click(confirm);
    ASSERT_TRUE(EventLoop::runUntil([&] { return shows(item(u"profilesEmptyState"_s)); }));
    EXPECT_TRUE(store.profiles().isEmpty());
}

TEST_F(ProfilesPage, DarkScreenshot)
{
    const QString path = screenshotPath(u"interview-profiles-dark.png"_s);
    // The picture is the whole point of this test, so without a folder to save to it is skipped
    // instead of passing empty.
    if (path.isEmpty())
        GTEST_SKIP() << "PARLUNE_SCREENSHOT_DIR is not set";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    store.add({QUuid::createUuid(), u"Acme — Senior PM"_s, u"Ten years of product."_s, {}, {}, {}, now, now});
    store.add({QUuid::createUuid(), u"Globex — Staff Engineer"_s, {}, {}, {}, {}, now, now});
    QuickViewHost::setDark(true);
    ASSERT_NO_FATAL_FAILURE(show());
    auto *list = item(u"page"_s)->property("profiles").value<ProfilesListModel *>();
    // The model takes the profile's id as text without braces.
    list->toggleExpanded(store.profiles().at(1).id.toString(QUuid::WithoutBraces));
    EventLoop::runFor(300);
    EXPECT_TRUE(host->view().grabWindow().save(path));
    QuickViewHost::setDark(false);
}
} // namespace
