// Roads of a Wayland user beyond the keys, on sway and on KDE Plasma's KWin: what the pill sees of a
// native program, the first run from an empty home, and a trigger on a native program coming
// forward. Parlune's windows are on Xwayland; the other program is a native Wayland one.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "platform/KeyGesture.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>

namespace {

class WaylandRoadsJourney : public testing::TestWithParam<AppJourney::Desktop>
{
protected:
    bool onKWin() const { return GetParam() == AppJourney::Desktop::KWin; }

    AppJourney::Options options() const
    {
        AppJourney::Options options = AppJourney::on(GetParam());
        options.targetOnAccessibilityBus = onKWin();
        return options;
    }

    // Launched; on KWin once the desktop has answered for its shortcuts.
    void launch(AppJourney &journey) const
    {
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        if (onKWin()) {
            ASSERT_TRUE(journey.waitForLog("Brenvoll GlobalShortcutsPortal: bound", 30000)) << journey.log().toStdString();
        }
    }
};

// Letters and digits only, lower case: how a line reads whatever the reader makes of its dashes.
QString letters(const QString &text)
{
    QString kept;
    for (const QChar c : text.toLower()) {
        if (c.isLetterOrNumber() || c == u'+')
            kept += c;
    }
    return kept;
}

// A binding line as the reader makes it out: letters as `letters` keeps them, with the l that the
// reader takes for an i in the small type of the lines (parlune, Alt) read either way.
QString bindingReading(const QString &text)
{
    return letters(text).replace(u'i', u'l');
}

// Words of another platform's keys, settings and names; KDE Plasma's own settings program is
// called "System Settings" too.
QStringList foreignWords(const QString &text, bool onKde)
{
    QStringList found;
    for (const char *word : {"⌘", "⌥", "⌃", "Mac ", "Mac.", "macOS", "System Settings", "System Preferences", "Globe", "Finder",
                             "Command key", "AppleEvents"}) {
        const QString foreign = QString::fromUtf8(word);
        if (text.contains(foreign) && !(onKde && foreign == QLatin1String("System Settings")))
            found.append(foreign);
    }
    return found;
}

// The user's trigger rules file, as they write it: one rule that pastes `text` when the program
// whose application id contains `app` comes forward.
bool writeAppTrigger(AppJourney &journey, const QString &app, const QString &text)
{
    const nlohmann::json rules = nlohmann::json::array({{{"id", "6F1C2A4E-0B8D-4C53-9E2A-7D5B3C1F8A90"},
                                                         {"name", "Greeting"},
                                                         {"event", "appBecameActive"},
                                                         {"matchPattern", app.toStdString()},
                                                         {"action", "pasteText"},
                                                         {"actionPayload", text.toStdString()},
                                                         {"enabled", true}}});
    QDir().mkpath(journey.dataPath(QStringLiteral("Brenvoll")));
    QFile file(journey.dataPath(QStringLiteral("Brenvoll/triggers.json")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QByteArray::fromStdString(rules.dump(2))) > 0;
}

// The paste target's application id on a Wayland desktop: its program's name.
QString targetAppId()
{
    return QFileInfo(qEnvironmentVariable("PARLUNE_PASTE_TARGET")).baseName();
}

} // namespace

// A question about what is on the screen, asked in the pill over a native program: the model is
// shown that program, not Xwayland's empty root window.
TEST_P(WaylandRoadsJourney, ThePillsScreenTurnShowsTheModelANativeWaylandProgram)
{
    const QColor colour(0x2a, 0x7a, 0xb0);
    AppJourney journey(options());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    journey.proxy.replyPieces = {QStringLiteral("A blue window.")};
    launch(journey);
    ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), colour.name()}));
    ASSERT_TRUE(ModelPicture::waitForTheProgram(journey, colour, GetParam()));

    ASSERT_TRUE(journey.chord(QStringLiteral("Super_L+Shift_L+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    const QString question = QStringLiteral("What is in this window?");
    ASSERT_TRUE(journey.typeOnDesktop(question));
    // Where the pill stands as the question goes: the desktop shows the pill there.
    const QList<quint64> pills = journey.windows(QStringLiteral("^Parlune Pill$"));
    ASSERT_FALSE(pills.isEmpty());
    const QRect pill = journey.geometry(pills.first()).intersected(QRect(0, 0, 1280, 800));
    ASSERT_FALSE(pill.isEmpty());
    EXPECT_LT(ModelPicture::shareOf(journey.screenshot().copy(pill), colour), 0.5);
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));

    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked(question.toUtf8()); }, 60000)) << journey.log().toStdString();
    FakeProxy::Request asked;
    for (const FakeProxy::Request &request : journey.proxy.requestsTo(QStringLiteral("/v1/chat"))) {
        if (request.body.contains(question.toUtf8()))
            asked = request;
    }
    QImage picture;
    ASSERT_TRUE(ModelPicture::showsTheProgram(asked, colour, GetParam(), &picture)) << journey.log().toStdString();
    if (onKWin()) {
        // The pill is left out: where it stood, the picture shows the program or the desktop beneath.
        const QImage under = picture.copy(pill);
        EXPECT_GT(ModelPicture::shareOf(under, colour) + ModelPicture::shareOf(under, Qt::black), 0.9);
    } else {
        // sway tiles the program over the output, and the pill is left out: where it stood, the
        // picture shows the program beneath (the program's one-line field crosses it).
        EXPECT_GT(ModelPicture::shareOf(picture, colour), 0.8);
        EXPECT_GT(ModelPicture::shareOf(picture.copy(pill), colour), 0.8);
    }
    // And it is back on the desktop for the answer.
    EXPECT_TRUE(EventLoop::runUntil([&] { return ModelPicture::shareOf(journey.screenshot().copy(pill), colour) < 0.5; }, 10000));
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnWayland, WaylandRoadsJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);

// A new user from an empty home: the first run's window, its steps with the compositor's keyboard
// and pointer, the permissions this session asks with their states, the keys step's words for this
// desktop (sway's binding lines, the keys KWin bound), and a sign-in with an e-mailed code; signed
// in, the pill's key works.
TEST_P(WaylandRoadsJourney, TheFirstRunFromAnEmptyHomeToSignedIn)
{
    AppJourney journey(options());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.proxy.replyPieces = {QStringLiteral("Hello there.")};
    ASSERT_TRUE(journey.startTarget());
    // The first run asks the desktop nothing at launch: its dialogs open from the permission step.
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Welcome to Parlune$"), 30000)) << journey.log().toStdString();
    QString seen; // every text the user was shown

    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Get started"))) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.clickText(QStringLiteral("Get started"))) << journey.screenText().toStdString();
    EventLoop::runFor(1500);
    if (onKWin()) {
        // The keys' line says what KDE does, and its button asks the desktop's shortcut service.
        std::optional<AppJourney::ScreenLine> keysLine;
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                for (const AppJourney::ScreenLine &line : journey.screenLines()) {
                    if (line.text.contains(QLatin1String("KDE binds the keys")))
                        keysLine = line;
                }
                return keysLine.has_value();
            },
            30000))
            << journey.screenText().toStdString();
        EXPECT_TRUE(journey.log().indexOf("GlobalShortcutsPortal: bound") < 0) << "the keys were asked for at launch";
        // Its Ask button closes the line on the right (read as a word of its own, or as the line's last).
        QPoint ask(keysLine->box.right() - 12, keysLine->box.center().y());
        for (const AppJourney::ScreenLine &line : journey.screenLines()) {
            if (line.text.trimmed() == QLatin1String("Ask") && std::abs(line.box.center().y() - keysLine->box.center().y()) < 30)
                ask = line.box.center();
        }
        ASSERT_TRUE(journey.click(ask));
        ASSERT_TRUE(journey.waitForLog("Brenvoll GlobalShortcutsPortal: bound", 30000)) << journey.log().toStdString();
        EventLoop::runFor(1500);
    }

    // The permissions this session asks for, each with its state. On sway the screen copy and the
    // virtual keyboard need no grant and are there, and the key bindings are lines only the user can
    // add. On KWin the desktop bound the shortcuts; the paste keyboard's dialog was not answered
    // (headless, nobody sees it), and screenshots are not asked until the first one is taken.
    const QStringList rows = onKWin()
        ? QStringList{QStringLiteral("keyboardshortcuts"), QStringLiteral("remotedesktopkeyboard"), QStringLiteral("screenshots")}
        : QStringList{QStringLiteral("keybindings"), QStringLiteral("virtualkeyboard"), QStringLiteral("screenshots")};
    const QList<bool> granted = onKWin() ? QList<bool>{true, false, false} : QList<bool>{false, true, true};
    std::optional<QRect> allow;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            for (const AppJourney::ScreenLine &line : journey.screenLines()) {
                seen += line.text + u'\n';
                if (line.text.trimmed() == QLatin1String("Allow"))
                    allow = line.box;
            }
            return allow.has_value();
        },
        30000))
        << seen.toStdString();
    {
        // The row of marks under the button: the first row below it with a green mark.
        const QImage screen = journey.screenshot();
        const auto isGreen = [](QColor c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 20; };
        int row = -1;
        for (int y = allow->bottom() + 8; y < allow->bottom() + 120 && row < 0; ++y) {
            for (int x = 240; x < 1040 && row < 0; ++x) {
                if (isGreen(screen.pixelColor(x, y)))
                    row = y + 5;
            }
        }
        ASSERT_GE(row, 0) << "no granted mark under the button";
        const QString labels = letters(journey.screenText(QRect(240, row - 14, 800, 28)));
        seen += labels;
        EXPECT_GE(labels.indexOf(rows.at(0)), 0) << labels.toStdString();
        EXPECT_GT(labels.indexOf(rows.at(1)), labels.indexOf(rows.at(0))) << labels.toStdString();
        EXPECT_GT(labels.indexOf(rows.at(2)), labels.indexOf(rows.at(1))) << labels.toStdString();
        // Along the row, from the left: one mark per permission, green where it is granted.
        QList<bool> marks; // per group of drawn pixels: whether it holds green
        int gap = 100;
        for (int x = 240; x < 1040; ++x) {
            bool drawn = false, green = false;
            for (int y = row - 8; y <= row + 8; ++y) {
                const QColor c = screen.pixelColor(x, y);
                drawn = drawn || c.lightness() < 200;
                green = green || isGreen(c);
            }
            if (!drawn && !green) {
                ++gap;
                continue;
            }
            // A mark or a word starts after a wide gap.
            if (gap > 12)
                marks.append(green);
            else if (green && !marks.isEmpty())
                marks.last() = true;
            gap = 0;
        }
        EXPECT_EQ(marks, granted) << "one group per mark and its label";
    }
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));

    // The voice step, then the keys step's four features: each shows how this desktop's keys reach
    // Parlune, scrolled to where it needs it: on sway the lines of its configuration that bind them,
    // on KWin the keys the desktop bound through its shortcut service.
    const QStringList bindingLines = onKWin()
        ? QStringList{QStringLiteral("The keys your desktop actually bound for Parlune"), QStringLiteral("Menu for dictation"),
                      QStringLiteral("Pause for the"), QStringLiteral("Meta+Shift+Space for the pill")}
        : swayBindingLines();
    QList<int> checked; // the features whose lines were read
    int left = -1;      // what the last Return was pressed on: the voice step (0) or a feature
    const bool through = EventLoop::runUntil(
        [&] {
            const QString shown = letters(journey.screenText());
            seen += shown;
            // The signed-out last step.
            if (shown.contains(QStringLiteral("onelaststep")))
                return true;
            // By its counter, or by its title where the reader misses the counter's small type. A
            // title is read whole: the binding lines on every feature's page name the notch too.
            static const QStringList titles{QStringLiteral("tochat"), QStringLiteral("totalk"), QStringLiteral("forthenotch"),
                                            QStringLiteral("autoanswer")};
            int feature = 0;
            for (int n = 1; n <= 4; ++n) {
                // The counter's last figure is the one the reader most often misses ("of n").
                if (shown.contains(QStringLiteral("feature%1of").arg(n)))
                    feature = n;
            }
            for (int n = 1; n <= 4 && feature == 0; ++n) {
                if (shown.contains(titles.at(n - 1)))
                    feature = n;
            }
            if (feature == 0 && !shown.contains(QStringLiteral("talktoparlune")))
                return false; // not read surely: look again
            // Each step or feature is left once: read again before the last Return took effect (a
            // busy machine, or the old page still fading out), a second Return would pass the
            // next feature unseen.
            if (feature == left)
                return false;
            if (feature > 0 && !checked.contains(feature)) {
                QStringList missing = bindingLines;
                for (int scrolls = 0; scrolls < 6; ++scrolls) {
                    const QString now = scrolls == 0 ? shown : letters(journey.screenText());
                    missing.removeIf([&](const QString &line) { return bindingReading(now).contains(bindingReading(line)); });
                    if (missing.isEmpty())
                        break;
                    journey.click({640, 450}, 5);
                    EventLoop::runFor(300);
                }
                EXPECT_EQ(missing, QStringList()) << "feature " << feature;
                checked.append(feature);
            }
            journey.chord(QStringLiteral("Return"));
            left = feature;
            EventLoop::runFor(700);
            return false;
        },
        240000);
    ASSERT_TRUE(through) << seen.right(3000).toStdString();
    EXPECT_EQ(checked, QList<int>({1, 2, 3, 4}));

    ASSERT_TRUE(journey.clickSignInEmailField()) << journey.screenText().toStdString();
    seen += journey.screenText();
    ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("New.User@Example.com")));
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/start"))) << journey.log().toStdString();
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).first().json().value("email", ""),
              "new.user@example.com");
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Verify"))) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.typeOnDesktop(journey.proxy.validCode));
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/verify"))) << journey.log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil(
        [&] { return journey.storedToken(QStringLiteral("Parlune.auth.accessToken.v1")) == journey.proxy.accessToken; }, 10000));
    // The card says so.
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            const QString text = journey.screenText();
            seen += text;
            return text.contains(QLatin1String("SIGNED IN")) && text.contains(QLatin1String("new.user@example.com"));
        },
        30000))
        << journey.screenText().toStdString();
    EXPECT_EQ(foreignWords(seen, onKWin()), QStringList()) << seen.toStdString();

    // Return opens Parlune: the first run is over, and the pill's key (a line of sway's
    // configuration, a shortcut KWin bound) opens the pill, whose question reaches the model as the
    // signed-in user.
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Welcome to Parlune$")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.defaults().value("Parlune.hasCompletedOnboarding", false); }, 10000));
    ASSERT_TRUE(journey.chord(QStringLiteral("Super_L+Shift_L+space")));
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Pill$"))) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("Define courage")));
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            for (const FakeProxy::Request &request : journey.proxy.requests) {
                if (request.body.contains("Define courage"))
                    return request.header("authorization") == "Bearer " + journey.proxy.accessToken.toUtf8();
            }
            return false;
        },
        30000))
        << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A rule of the user's for a native Wayland program: when that program comes forward, its text
// is pasted into it.
class WaylandRoadsTriggerJourney : public WaylandRoadsJourney
{
};

TEST_P(WaylandRoadsTriggerJourney, ATriggerOnANativeProgramsActivationPastesIntoIt)
{
    AppJourney journey(options());
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    // The program as Parlune names it: by its application id on sway, by the name it gives the
    // accessibility bus on KWin.
    ASSERT_TRUE(writeAppTrigger(journey, onKWin() ? QStringLiteral("pastetarget") : targetAppId(), QStringLiteral("Good morning!")));
    launch(journey);
    // Past the moment the app takes what is in front as already there.
    ASSERT_TRUE(journey.waitForLog(onKWin() ? "Brenvoll AppDelegate: the window in front comes from the accessibility bus"
                                            : "Brenvoll AppDelegate: the window in front comes from the compositor's window list"))
        << journey.log().toStdString();
    if (onKWin()) {
        // The user turns the desktop's accessibility on, as a screen reader's switch does.
        ASSERT_EQ(journey.run(QStringLiteral("gdbus"),
                              {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.a11y.Bus"),
                               QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                               QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.a11y.Status"),
                               QStringLiteral("IsEnabled"), QStringLiteral("<true>")}),
                  0);
    }
    EventLoop::runFor(1000);

    ASSERT_TRUE(journey.startTarget());
    if (onKWin()) {
        // The desktop types no paste key for Parlune: the words wait on the clipboard, and the
        // user's Ctrl+V lands them.
        ASSERT_TRUE(journey.waitForLog("the text stays on the clipboard", 20000)) << journey.log().toStdString();
        EXPECT_TRUE(EventLoop::runUntil([&] { return journey.clipboard() == QStringLiteral("Good morning!"); }, 10000))
            << journey.clipboard().toStdString();
        EXPECT_EQ(journey.targetText(), QString());
        ASSERT_TRUE(journey.chord(QStringLiteral("Control_L+v")));
    }
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("Good morning!"); }, 20000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    // Once: staying in the program pastes nothing more.
    EventLoop::runFor(2000);
    EXPECT_EQ(journey.targetText(), QStringLiteral("Good morning!"));
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnWayland, WaylandRoadsTriggerJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);
