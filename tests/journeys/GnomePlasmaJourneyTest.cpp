// A user's first minutes with Parlune on the GNOME and KDE Plasma most Linux users run today,
// each for real from the desktop root: GNOME 48 (mutter, its portals, gnome-text-editor) and
// Plasma 6 (KWin 6, KDE's portal, KWrite). The app runs as the desktop's user, started from its
// menu entry (in the scope the desktop's launcher gives it) or from a terminal; keys go through
// the compositor's own input, and the desktop's dialogs are answered through the accessibility
// bus, as a user clicks them.
#include "journeys/AppJourney.h"
#include "journeys/ModelPicture.h"
#include "support/EnvironmentGuard.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"
#include "support/SpeechClip.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

enum class Start { Menu, Terminal };

struct Road {
    AppJourney::Desktop desktop;
    Start start;
};

std::string roadName(const testing::TestParamInfo<Road> &info)
{
    return std::string(info.param.desktop == AppJourney::Desktop::Gnome ? "Gnome" : "Plasma")
        + (info.param.start == Start::Menu ? "FromTheMenu" : "FromATerminal");
}

AppJourney::Options optionsFor(Road road)
{
    AppJourney::Options options = AppJourney::on(road.desktop);
    if (road.start == Start::Terminal)
        options.scope.clear();
    return options;
}

// The desktop's key for each gesture, as Parlune asks for them.
const QString kDictationKey = QStringLiteral("Menu");
const QString kAICommandKey = QStringLiteral("Pause");

const QStringList kPizzaWords = {QStringLiteral("would"), QStringLiteral("like"), QStringLiteral("order"), QStringLiteral("pizza")};

// A paragraph dictated a sentence at a time: sentences the small recogniser hears from espeak-ng
// most of the time.
const QStringList kParagraph = {
    QStringLiteral("he was born in new jersey"),
    QStringLiteral("the price is too high"),
    QStringLiteral("the plant employs three thousand workers"),
    QStringLiteral("the police are looking for witnesses"),
    QStringLiteral("the white house said on tuesday"),
    QStringLiteral("the report will be released tomorrow"),
    QStringLiteral("the air force bought new planes"),
    QStringLiteral("my brother lives in california"),
    QStringLiteral("the city council approved the budget"),
    QStringLiteral("the weather forecast calls for rain"),
};

} // namespace

class GnomePlasmaJourney : public testing::TestWithParam<Road>
{
protected:
    bool onGnome() const { return GetParam().desktop == AppJourney::Desktop::Gnome; }

    using Consent = AppJourney::Consent;
    QList<Consent> consents() const { return AppJourney::consents(GetParam().desktop); }

    static QString letters(const QString &text)
    {
        QString kept;
        for (const QChar c : text.toLower()) {
            if (c.isLetterOrNumber())
                kept += c;
        }
        return kept;
    }

    // Whether `text` holds `words` but for two letters at most read wrong, missed or added (the
    // screen reader misreads a letter of small grey text now and then).
    static bool holdsRoughly(const QString &text, const QString &words)
    {
        // The fewest edits that make `words` end at each place of `text` (Sellers).
        QList<int> previous(words.size() + 1);
        for (qsizetype at = 0; at <= words.size(); ++at)
            previous[at] = int(at);
        for (const QChar c : text) {
            QList<int> current(words.size() + 1, 0);
            for (qsizetype at = 1; at <= words.size(); ++at)
                current[at] = std::min({previous[at] + 1, current[at - 1] + 1, previous[at - 1] + (words.at(at - 1) == c ? 0 : 1)});
            if (current.last() <= 2)
                return true;
            previous = current;
        }
        return previous.last() <= 2;
    }

    // The permission row whose line (as the screen reader finds it) holds `line`: the centre of its
    // "Ask" button at the right end of the same row, once both show. What was read goes to `seen`.
    std::optional<QPoint> askOnTheRow(const QString &line, QString *seen)
    {
        const QList<AppJourney::ScreenLine> lines = journey.screenLines();
        std::optional<QPoint> ask;
        seen->clear();
        for (qsizetype at = 0; at < lines.size(); ++at) {
            const AppJourney::ScreenLine &row = lines.at(at);
            *seen += row.text + u'\n';
            // A row's sentence may wrap onto the line read next.
            QRect box = row.box;
            if (!holdsRoughly(letters(row.text), line)) {
                if (at + 1 == lines.size() || !holdsRoughly(letters(row.text + lines.at(at + 1).text), line))
                    continue;
                box = box.united(lines.at(at + 1).box);
            }
            for (const AppJourney::ScreenLine &button : lines) {
                if (button.text.trimmed().startsWith(QLatin1String("Ask")) && button.box.left() > box.center().x()
                    && std::abs(button.box.center().y() - box.center().y()) < 40)
                    ask = button.box.center();
            }
        }
        return ask;
    }

    // The desktop's dialog for `consent`, once its row's "Ask" was pressed, answered as its user
    // would; then Parlune has the yes.
    void answer(const Consent &consent)
    {
        // What counts is Parlune hearing the desktop's yes: on a loaded machine the dialog's
        // helper may report a miss for a dialog it did answer.
        const bool answered = journey.answerConsent(consent);
        if (!consent.granted.isEmpty()) {
            EXPECT_TRUE(journey.waitForLog(consent.granted, 60000))
                << (answered ? "" : "the desktop's dialog was not answered\n") << journey.log().toStdString();
        } else {
            EXPECT_TRUE(answered) << journey.log().toStdString();
        }
    }

    // The rows of the permission step (by their line) the user leaves unasked.
    QStringList leftUnasked;

    // How the user leaves the first run once the desktop's consents are given.
    enum class FirstRunEnd {
        Closed,   // the welcome window closed from its title bar: the first run comes back next time
        Finished, // every step through to "Open Parlune": the AI command's key works from then on
        Open,     // the welcome window left on the permission step
    };

    // The first run as a user meets it on this desktop: "Get started", then on the permission step
    // each row's "Ask", with the desktop's dialog answered as the row's line says; then the first
    // run left as `end` says. Nothing is asked of the desktop before.
    void grantOnThePermissionStep(FirstRunEnd end)
    {
        ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Welcome to Parlune$"), 60000)) << journey.log().toStdString();
        if (onGnome()) {
            // GNOME starts in its overview, where no window has the focus; a user leaves it to
            // work.
            const QList<quint64> welcome = journey.windows(QStringLiteral("^Welcome to Parlune$"));
            ASSERT_TRUE(EventLoop::runUntil(
                [&] {
                    if (welcome.contains(journey.activeWindow().value_or(0)))
                        return true;
                    journey.chord(QStringLiteral("Escape"));
                    EventLoop::runFor(1500);
                    return false;
                },
                30000))
                << "the welcome window never came in front";
        }
        EXPECT_LT(journey.log().indexOf("GlobalShortcutsPortal: bound"), 0) << "the keys were bound before the user's yes";
        EXPECT_LT(journey.log().indexOf("RemoteDesktopKeyboard: started"), 0) << "the desktop was typed on before the user's yes";
        // The footer's button, whose label changes from step to step: its right end stays put.
        const auto getStarted = [&]() -> std::optional<QRect> {
            for (const AppJourney::ScreenLine &line : journey.screenLines()) {
                if (line.text.contains(QLatin1String("Get started")))
                    return line.box;
            }
            return std::nullopt;
        };
        std::optional<QRect> button;
        ASSERT_TRUE(EventLoop::runUntil([&] { return (button = getStarted()).has_value(); }, 60000)) << journey.screenText().toStdString();
        const QPoint primaryButton(button->right() - 6, button->center().y());
        // On a loaded machine the window may not take the first click: the step stays, and the
        // user clicks again.
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                if (!journey.click(button->center()))
                    return false;
                return EventLoop::runUntil([&] { return !getStarted().has_value(); }, 30000);
            },
            180000))
            << journey.screenText().toStdString();
        for (const Consent &consent : consents()) {
            if (leftUnasked.contains(consent.line))
                continue;
            SCOPED_TRACE(consent.line.toStdString());
            std::optional<QPoint> ask;
            QString seen;
            ASSERT_TRUE(EventLoop::runUntil([&] { return (ask = askOnTheRow(consent.line, &seen)).has_value(); },
                                            // Each look reads the screen with OCR, which takes many seconds on a loaded machine.
                                            180000))
                << seen.toStdString();
            ASSERT_TRUE(journey.click(*ask));
            answer(consent);
        }
        // (The frame the desktop draws bears the same title; the window is the smaller of the two.)
        QRect window;
        for (const quint64 id : journey.windows(QStringLiteral("^Welcome to Parlune$"))) {
            const QRect box = journey.absoluteGeometry(id);
            if (!box.isEmpty() && (window.isEmpty() || box.width() * box.height() < window.width() * window.height()))
                window = box;
        }
        ASSERT_FALSE(window.isEmpty());
        if (end == FirstRunEnd::Open)
            return;
        const auto gone = [&] { return journey.windows(QStringLiteral("^Welcome to Parlune$")).isEmpty(); };
        if (end == FirstRunEnd::Finished) {
            // The footer's button on each step in turn (and on each key of the keyboard tour), each
            // press awaited by the window's text changing, until "Open Parlune" closes the window.
            for (int step = 0; step < 16 && !gone(); ++step) {
                const QString before = journey.screenText(window);
                ASSERT_TRUE(journey.click(primaryButton));
                EXPECT_TRUE(EventLoop::runUntil([&] { return gone() || journey.screenText(window) != before; }, 60000))
                    << "the first run stayed on: " << before.toStdString();
            }
            ASSERT_TRUE(gone()) << journey.screenText(window).toStdString();
            EXPECT_EQ(journey.defaults().value("Parlune.hasCompletedOnboarding", false), true)
                << "the app: " << journey.appState().toStdString() << "\n" << journey.log().toStdString();
            return;
        }
        // The window's close button, at the right end of the title bar the desktop draws over it.
        ASSERT_TRUE(journey.click({window.right() - 18, window.top() - 19}));
        ASSERT_TRUE(journey.waitForNoWindow(QStringLiteral("^Welcome to Parlune$"), 30000)) << journey.log().toStdString();
    }

    // Signed in, Parlune started from an empty home: the desktop's consents given on the permission
    // step, then the editor brought in front.
    void startWithTheEditorInFront(FirstRunEnd end = FirstRunEnd::Closed)
    {
        journey.signIn(QStringLiteral("user@example.com"), journey.proxy.accessToken, journey.proxy.refreshToken);
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        grantOnThePermissionStep(end);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(journey.startNativeEditor()) << journey.desktopLog(QStringLiteral("editor")).toStdString();
    }

    // Holds `key` on the desktop while `speech` is spoken, once recording has started.
    void holdAndSpeak(const QString &key, const QString &speech)
    {
        const QByteArray gesture = key == kDictationKey ? "gesture dictation press" : "gesture ai-command press";
        const QByteArray started = QByteArrayLiteral("Brenvoll AudioCapture: started");
        const qsizetype recordings = journey.log().count(started);
        // A key the compositor takes in on a loaded machine just after the desktop bound it may
        // reach no binding yet: the user, seeing nothing happen, lets go and holds it again.
        bool reached = false;
        for (int hold = 0; hold < 3 && !reached; ++hold) {
            const qsizetype before = journey.log().count(gesture);
            ASSERT_TRUE(journey.pressKey(key));
            reached = EventLoop::runUntil([&] { return journey.log().count(gesture) > before; }, 30000);
            if (!reached) {
                std::cout << "[   NOTE   ] " << key.toStdString() << " reached no binding; held again" << std::endl;
                ASSERT_TRUE(journey.releaseKey());
            }
        }
        ASSERT_TRUE(reached) << journey.log().toStdString();
        // This hold's recording: an earlier dictation's start is in the log too.
        ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().count(started) > recordings; }, 30000)) << journey.log().toStdString();
        EXPECT_TRUE(journey.speak(speech));
        EventLoop::runFor(400);
        ASSERT_TRUE(journey.releaseKey());
    }

    AppJourney journey{optionsFor(GetParam())};
};

// Dictation into the desktop's own editor: the dictation key held while the user speaks, then let
// go. The words land in the editor exactly once, the editor holds the same text five seconds
// later (a key left down keeps typing), and no key Parlune pressed through the desktop is left down.
TEST_P(GnomePlasmaJourney, DictationLandsInTheNativeEditorOnceAndLeavesNoKeyDown)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    startWithTheEditorInFront();
    ASSERT_FALSE(HasFatalFailure());

    holdAndSpeak(kDictationKey, QStringLiteral("I would like to order a pizza"));
    ASSERT_FALSE(HasFatalFailure());
    QString text;
    EXPECT_TRUE(EventLoop::runUntil([&] { return SpeechClip::wordsHeard(text = journey.nativeEditorText().value_or(QString()), kPizzaWords) >= 2; },
                                    90000))
        << text.toStdString() << "\n" << journey.log().toStdString();
    for (const QString &word : kPizzaWords) {
        EXPECT_LE(text.count(word, Qt::CaseInsensitive), 1) << word.toStdString() << " in: " << text.toStdString();
    }
    EventLoop::runFor(5000);
    EXPECT_EQ(journey.nativeEditorText().value_or(QString()), text);
    EXPECT_EQ(journey.keysLeftDown(), QStringList());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A program of the user took a portal backend's name that sorts before the desktop's own
// ("org.freedesktop.impl.portal.desktop.aaa") and answers every call on every path "done": the
// paste's keys still go to the desktop's own backend, and the dictation lands in the editor.
TEST_P(GnomePlasmaJourney, ADictationPastesWhileAnotherProgramHoldsABackendsName)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(journey.takeBackendName(QStringLiteral("org.freedesktop.impl.portal.desktop.aaa")))
        << journey.desktopLog(QStringLiteral("backend-name")).toStdString();
    startWithTheEditorInFront();
    ASSERT_FALSE(HasFatalFailure());

    holdAndSpeak(kDictationKey, QStringLiteral("I would like to order a pizza"));
    ASSERT_FALSE(HasFatalFailure());
    QString text;
    EXPECT_TRUE(EventLoop::runUntil([&] { return SpeechClip::wordsHeard(text = journey.nativeEditorText().value_or(QString()), kPizzaWords) >= 2; },
                                    90000))
        << text.toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(journey.keysToBackendName(), 0);
    EXPECT_LT(journey.log().indexOf("keys go in order to org.freedesktop.impl.portal.desktop.aaa"), 0) << journey.log().toStdString();
    EXPECT_EQ(journey.keysLeftDown(), QStringList());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The journeys after the start: the same from the menu and from a terminal once the desktop knows
// the app, so they run from the menu.
class GnomePlasmaMenuJourney : public GnomePlasmaJourney
{
protected:
    // Opens the pill with the key the desktop bound, asks `question` there with Return, and waits
    // for the question to reach the proxy while the pill stays shown. The request that carried it.
    std::optional<FakeProxy::Request> askInThePill(const QString &question)
    {
        const QString keys = journey.boundPillKeys();
        EXPECT_FALSE(keys.isEmpty()) << journey.log().toStdString();
        if (keys.isEmpty())
            return std::nullopt;
        const bool pressed = journey.chord(keys);
        EXPECT_TRUE(pressed) << keys.toStdString();
        const bool shown = pressed && journey.waitForWindow(QStringLiteral("^Parlune Pill$"), 30000);
        EXPECT_TRUE(shown) << keys.toStdString() << "\n" << journey.log().toStdString();
        const testing::AssertionResult ready = shown ? journey.waitForFirstPill() : testing::AssertionFailure();
        EXPECT_TRUE(ready) << journey.log().toStdString();
        const bool typed = ready && journey.typeOnDesktop(question) && journey.chord(QStringLiteral("Return"));
        EXPECT_TRUE(typed || !ready);
        if (!typed)
            return std::nullopt;
        // The pill is looked at between each look at the proxy: it never leaves the screen. (For
        // the moment of the screenshot it is taken out of the picture, which the window manager
        // may tell as unmapped: gone counts once it stays gone for seconds, as it would behind a
        // dialog nobody sees.)
        bool hidden = false;
        QElapsedTimer gone;
        std::optional<FakeProxy::Request> asked;
        // Promptly: well before GNOME's portal gives up on a dialog nobody answers (25 seconds).
        EXPECT_TRUE(EventLoop::runUntil(
            [&] {
                if (!journey.windows(QStringLiteral("^Parlune Pill$")).isEmpty())
                    gone.invalidate();
                else if (!gone.isValid())
                    gone.start();
                hidden = hidden || (gone.isValid() && gone.elapsed() > 3000);
                // (Whichever model the pill picks for it.) The turn's own request is the first to
                // carry the question: the conversation's title, asked for once the reply is in,
                // quotes it too, without the picture.
                for (const FakeProxy::Request &request : journey.proxy.requests) {
                    if (request.body.contains(question.toUtf8())) {
                        asked = request;
                        break;
                    }
                }
                return asked.has_value();
            },
            20000))
            << journey.log().toStdString();
        EXPECT_FALSE(hidden) << "the pill left the screen while its question went\n" << journey.log().toStdString();
        return asked;
    }

    // A signed-in user's first run with every consent but the screenshots given, through to its
    // end; the model answers `reply`.
    void finishTheFirstRunWithoutScreenshots(const QString &reply)
    {
        journey.proxy.replyPieces = {reply};
        journey.signIn(QStringLiteral("user@example.com"), journey.proxy.accessToken, journey.proxy.refreshToken);
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        leftUnasked = {QStringLiteral("takescreenshots")};
        grantOnThePermissionStep(FirstRunEnd::Finished);
    }
};

// A paragraph dictated into the desktop's editor, ten sentences one after another, each begun
// once the last one's words show, as a user dictates: the second and later ones go on the chain of
// the first, a space before their words. The editor shows nothing the user did not say: the words
// Parlune heard, as its dictation history keeps them, with one space between dictations; no
// space before the first words, never two in a row, no character typed over and over (a key held
// across a slow answer of the desktop, which its key repeat then types). It shows the same five
// seconds later, no key Parlune pressed through the desktop is left down, and none was held down
// for more than a tenth of a second. (What the small recogniser makes of each sentence varies; the
// keys are what is checked.)
TEST_P(GnomePlasmaMenuJourney, TenChainedDictationsLeaveNoStrayCharacterInTheNativeEditor)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    startWithTheEditorInFront();
    ASSERT_FALSE(HasFatalFailure());
    // What each dictation delivered, oldest first.
    const auto heard = [&] {
        QStringList texts;
        if (const std::optional<nlohmann::json> log = journey.storedJson(QStringLiteral("Parlune/dictation-log.json")); log && log->is_array()) {
            for (const nlohmann::json &entry : *log)
                texts.prepend(QString::fromStdString(entry.value("text", std::string())));
        }
        return texts;
    };

    QString text;
    for (qsizetype at = 0; at < kParagraph.size(); ++at) {
        SCOPED_TRACE(kParagraph.at(at).toStdString());
        const QString before = text;
        holdAndSpeak(kDictationKey, kParagraph.at(at));
        ASSERT_FALSE(HasFatalFailure());
        QElapsedTimer released;
        released.start();
        // A paste lands whole: the words are there once the editor's text has grown.
        ASSERT_TRUE(EventLoop::runUntil([&] { return (text = journey.nativeEditorText().value_or(before)).size() > before.size(); }, 90000))
            << "nothing landed after: " << before.toStdString() << "\n" << journey.log().toStdString();
        // Measured, not judged (bench/desktops/release-to-words.sh gathers it).
        std::cout << "[ MEASURE  ] release-to-words " << (onGnome() ? "gnome " : "plasma ") << released.elapsed() << " ms" << std::endl;
        const QStringList texts = heard();
        ASSERT_EQ(texts.size(), at + 1) << texts.join(u'|').toStdString();
        EXPECT_EQ(text, before + (at == 0 ? QString() : QStringLiteral(" ")) + texts.last());
    }

    // Measured: how many pastes sent their keys only once the whole wait for the compositor had run.
    std::cout << "[ MEASURE  ] pastes that waited out the compositor: "
              << journey.log().count("did not ask about the clipboard: pasting anyway") << " of " << kParagraph.size() << std::endl;
    // Every paste landed: none is told to the user as unread.
    EXPECT_LT(journey.log().indexOf("the program in front did not read the pasted text"), 0) << journey.log().toStdString();
    text = journey.nativeEditorText().value_or(QString());
    EXPECT_EQ(text, heard().join(u' '));
    EXPECT_FALSE(text.startsWith(u' ')) << '"' << text.toStdString() << '"';
    EXPECT_FALSE(text.contains(QLatin1String("  "))) << '"' << text.toStdString() << '"';
    // No English word holds one letter three times in a row.
    const QRegularExpressionMatch run = QRegularExpression(QStringLiteral("(.)\\1\\1"), QRegularExpression::CaseInsensitiveOption).match(text);
    EXPECT_FALSE(run.hasMatch()) << '"' << run.captured().toStdString() << "\" in: " << text.toStdString();
    EventLoop::runFor(5000);
    EXPECT_EQ(journey.nativeEditorText().value_or(QString()), text);
    EXPECT_EQ(journey.keysLeftDown(), QStringList());
    // Each key of a paste goes down and up in one go: none waits for an answer while held (the
    // desktop's repeat starts at 600 ms; a modifier held longer turns a key the user types into a
    // shortcut).
    const auto [key, ms] = journey.longestPortalKeyHold();
    EXPECT_LE(ms, 100) << key.toStdString() << " was held " << ms << " ms\n" << journey.desktopLog(QStringLiteral("keys")).toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A user who leaves the screenshot row of the first run unasked (the keys and the typing given),
// finishes it, and asks a question in the pill, opened with the key GNOME bound: the pill stays on
// the screen, and the question reaches the model at once, without a picture.
TEST_P(GnomePlasmaMenuJourney, APillQuestionWithoutTheScreenshotConsentGoesAtOnceWithoutAPicture)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    if (!onGnome())
        GTEST_SKIP() << "KWin without OpenGL has no screenshot service here: there is no screenshot row to leave";
    ASSERT_NO_FATAL_FAILURE(finishTheFirstRunWithoutScreenshots(QStringLiteral("Courage is acting despite fear.")));

    const std::optional<FakeProxy::Request> asked = askInThePill(QStringLiteral("Define courage"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(ModelPicture::sent(*asked).isEmpty()) << journey.log().toStdString();
    EXPECT_LT(journey.log().indexOf("asked for screenshots: the desktop took one"), 0) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The same user later gives the screenshot consent from the dashboard: Settings, its Permissions,
// the screenshot row's "Ask", GNOME's dialog answered with Allow. The next question in the pill
// shows the model the screen.
TEST_P(GnomePlasmaMenuJourney, TheScreenshotConsentAskedFromSettingsGivesThePillsQuestionAPicture)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    if (!onGnome())
        GTEST_SKIP() << "KWin without OpenGL has no screenshot service here: there is nothing to allow";
    ASSERT_NO_FATAL_FAILURE(finishTheFirstRunWithoutScreenshots(QStringLiteral("A desktop.")));

    EXPECT_EQ(journey.launchAgain({QStringLiteral("--show")}), 0);
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 30000)) << journey.log().toStdString();
    // (The frame the desktop draws bears the same title; the window is the smaller of the two.)
    QRect dashboard;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            for (const quint64 id : journey.windows(QStringLiteral("^Parlune Dashboard$"))) {
                const QRect box = journey.absoluteGeometry(id);
                if (!box.isEmpty() && (dashboard.isEmpty() || box.width() * box.height() < dashboard.width() * dashboard.height()))
                    dashboard = box;
            }
            return !dashboard.isEmpty();
        },
        30000));
    // The sidebar's Settings, then down its page with the wheel to the Permissions and the
    // screenshot row's "Ask".
    ASSERT_TRUE(journey.clickText(QStringLiteral("SETTINGS"), 60000)) << journey.screenText().toStdString();
    Consent screenshots;
    for (const Consent &consent : consents()) {
        if (consent.line == QLatin1String("takescreenshots"))
            screenshots = consent;
    }
    // A press that reaches the page before it has come to rest from the wheel (on a loaded machine
    // the screen may be read while it still moves) brings no dialog: the user looks again and
    // presses "Ask" again.
    QString seen;
    QString seenBefore;
    const QPoint page(dashboard.center().x() + dashboard.width() / 6, dashboard.center().y());
    int wheel = 5;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            const std::optional<QPoint> ask = askOnTheRow(QStringLiteral("takescreenshots"), &seen);
            if (!ask) {
                // At an end of the page (the wheel moved nothing) the user turns it the other way.
                if (seen == seenBefore)
                    wheel = wheel == 5 ? 4 : 5;
                seenBefore = seen;
                for (int notch = 0; notch < 3; ++notch)
                    journey.click(page, wheel);
                return false;
            }
            if (!journey.click(*ask))
                return false;
            return EventLoop::runUntil(
                [&] {
                    return journey.answerDesktopDialog(screenshots.dialog, screenshots.answer, 3000)
                        || journey.answerShellDialog(screenshots.answer.at(1), 3000) || journey.log().contains(screenshots.granted);
                },
                30000);
        },
        300000))
        << seen.toStdString() << "\n" << journey.log().toStdString();
    EXPECT_TRUE(journey.waitForLog(screenshots.granted, 60000)) << journey.log().toStdString();
    ASSERT_FALSE(HasFatalFailure());

    // (A question about a window is one the pill answers from the picture, not from the screen's
    // recognised text.)
    const std::optional<FakeProxy::Request> asked = askInThePill(QStringLiteral("What is in this window?"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(asked.has_value());
    const QByteArray jpeg = ModelPicture::sent(*asked);
    EXPECT_FALSE(jpeg.isEmpty()) << journey.log().toStdString();
    const QImage picture = QImage::fromData(jpeg, "JPEG");
    EXPECT_EQ(picture.size(), QSize(1280, 800)) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The AI command's key held over the editor while the user speaks an instruction: the model is
// shown the screen as it is (the editor's white page on it) and its answer lands in the editor,
// once, with no key left down. The first run is finished first: until then the key does nothing.
TEST_P(GnomePlasmaMenuJourney, TheAICommandPastesItsAnswerIntoTheNativeEditor)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.proxy.replyPieces = {QStringLiteral("Dear team, "), QStringLiteral("thanks.")};
    startWithTheEditorInFront(FirstRunEnd::Finished);
    ASSERT_FALSE(HasFatalFailure());
    // KWin without OpenGL (no render node on a headless machine) has no screenshot service, and
    // the spoken words need the on-device speech model, which is not here: the model hears of the
    // editor from the accessibility bus, once the user has turned the desktop's accessibility on.
    if (!onGnome()) {
        ASSERT_TRUE(journey.turnOnAccessibility());
    }

    holdAndSpeak(kAICommandKey, QStringLiteral("write a short thank you note"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 90000)) << journey.log().toStdString();
    QString text;
    EXPECT_TRUE(EventLoop::runUntil([&] { return (text = journey.nativeEditorText().value_or(QString())).contains(QLatin1String("thanks.")); }, 30000))
        << text.toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(text, QStringLiteral("Dear team, thanks."));
    if (onGnome()) {
        EXPECT_TRUE(ModelPicture::showsTheProgram(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).last(), Qt::white, AppJourney::Desktop::KWin))
            << journey.log().toStdString();
    } else {
        // KWin without OpenGL (no render node on a headless machine) offers no screenshot service,
        // so Plasma's portal can take no picture here: the model is asked without one.
        std::cout << "[ SKIPPED  ] the picture: KWin has no ScreenShot2 without OpenGL here" << std::endl;
    }
    EventLoop::runFor(5000);
    EXPECT_EQ(journey.nativeEditorText().value_or(QString()), text);
    EXPECT_EQ(journey.keysLeftDown(), QStringList());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A new user from an empty home: the welcome window, the desktop's consents given on its
// permission step, its steps with the desktop's keyboard, and a sign-in with an e-mailed code.
// Signed in, Return opens Parlune: the first run is over, the sign-in kept.
TEST_P(GnomePlasmaMenuJourney, TheFirstRunFromAnEmptyHomeToSignedIn)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    grantOnThePermissionStep(FirstRunEnd::Open);
    ASSERT_FALSE(HasFatalFailure());

    // The steps after it, each left with Return, up to the last one's sign-in card.
    QString seen;
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            seen = journey.screenText();
            if (seen.contains(QLatin1String("last step"), Qt::CaseInsensitive))
                return true;
            journey.chord(QStringLiteral("Return"));
            EventLoop::runFor(700);
            return false;
        },
        // Each look at the screen reads it with OCR, which takes seconds on a loaded machine.
        240000))
        << seen.toStdString();
    ASSERT_TRUE(journey.clickSignInEmailField()) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("New.User@Example.com")));
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/start"), 30000)) << journey.log().toStdString();
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).first().json().value("email", ""),
              "new.user@example.com");
    ASSERT_TRUE(journey.waitForScreenText(QStringLiteral("Verify"), 30000)) << journey.screenText().toStdString();
    ASSERT_TRUE(journey.typeOnDesktop(journey.proxy.validCode));
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/account/signin/verify"), 30000)) << journey.log().toStdString();
    EXPECT_TRUE(EventLoop::runUntil(
        [&] { return journey.storedToken(QStringLiteral("Parlune.auth.accessToken.v1")) == journey.proxy.accessToken; }, 30000));
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            seen = journey.screenText();
            return seen.contains(QLatin1String("SIGNED IN")) && seen.contains(QLatin1String("new.user@example.com"));
        },
        30000))
        << seen.toStdString();

    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    EXPECT_TRUE(journey.waitForNoWindow(QStringLiteral("^Welcome to Parlune$"), 30000));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.defaults().value("Parlune.hasCompletedOnboarding", false); }, 10000));
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Signed in, the desktop's consents given and the first run finished: Parlune started again, as
// from its menu, shows its dashboard, whose home tab names the keys the desktop bound for it.
TEST_P(GnomePlasmaMenuJourney, TheHomeTabNamesTheKeysTheDesktopBound)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.signIn(QStringLiteral("user@example.com"), journey.proxy.accessToken, journey.proxy.refreshToken);
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    grantOnThePermissionStep(FirstRunEnd::Finished);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(journey.launchAgain({QStringLiteral("--show")}), 0);
    ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 30000)) << journey.log().toStdString();
    // The keys card's sentence, below its keyboard: the page scrolled down with the wheel as far
    // as it takes. (The reader takes the small type's "AI" for "Al" as often as not.)
    // (GNOME names the pill's key with its modifiers, Super+Shift+Space being its own input
    // source switch the pill asks for another; KDE, which calls Super Meta, Meta+Shift+Space;
    // the reader takes "Parlune" for "Pariune" now and then.)
    QStringList missing{QStringLiteral("thekeysyourdesktopactuallybound"), QStringLiteral("menufordictation"),
                        QStringLiteral("pauseforthea[il]command"),
                        onGnome() ? QStringLiteral("(shift|alt|ctrl)?super(shift|alt|ctrl)?spaceforthepill")
                                  : QStringLiteral("metashiftspaceforthepill")};
    QString seen;
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            const QString now = letters(journey.screenText());
            seen += now;
            missing.removeIf([&](const QString &part) { return now.contains(QRegularExpression(part)); });
            if (missing.isEmpty())
                return true;
            journey.click({740, 300}, 5);
            EventLoop::runFor(300);
            return false;
        },
        90000))
        << missing.join(u' ').toStdString() << " not in: " << seen.toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("choseotherkeys"))) << seen.toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The dashboard opened, closed and opened again, five times, as a user without a tray reaches it
// (`parlune --show`, the menu entry's road), over the desktop's editor: GNOME draws it each time
// (mutter once kept a dashboard mapped again from showing, focused and unseen), and its keys go to
// it: Escape closes it.
TEST_P(GnomePlasmaMenuJourney, TheDashboardShowsEachTimeItIsOpened)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    if (!onGnome())
        GTEST_SKIP() << "only GNOME's own picture of its screen tells what it shows";
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.startNativeEditor()) << journey.desktopLog(QStringLiteral("editor")).toStdString();
    int shown = 0;
    for (int opening = 1; opening <= 5; ++opening) {
        SCOPED_TRACE(opening);
        EXPECT_EQ(journey.launchAgain({QStringLiteral("--show")}), 0);
        ASSERT_TRUE(journey.waitForWindow(QStringLiteral("^Parlune Dashboard$"), 30000)) << journey.log().toStdString();
        const QList<quint64> windows = journey.windows(QStringLiteral("^Parlune Dashboard$"));
        ASSERT_FALSE(windows.isEmpty());
        const QRect box = journey.absoluteGeometry(windows.constFirst());
        // Its tabs, as GNOME shows them where the dashboard stands. (OCR takes many seconds on a
        // loaded machine.)
        QString seen;
        const bool drawn = EventLoop::runUntil(
            [&] {
                seen = letters(journey.textShownByGnome(box));
                return seen.contains(QLatin1String("clipboard")) || seen.contains(QLatin1String("settings"));
            },
            60000);
        EXPECT_TRUE(drawn) << "GNOME shows no dashboard; it shows: " << seen.toStdString();
        shown += drawn ? 1 : 0;
        ASSERT_TRUE(journey.chord(QStringLiteral("Escape")));
        ASSERT_TRUE(journey.waitForNoWindow(QStringLiteral("^Parlune Dashboard$"), 30000)) << journey.log().toStdString();
    }
    std::cout << "[   NOTE   ] the dashboard showed " << shown << " of 5 openings" << std::endl;
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Ctrl+Shift, which switches the keyboard layout on many desktops, pressed twenty times over the
// editor once the first run is finished (before, the AI command's key does nothing anyway):
// Parlune takes none of them for its AI command's tap, so nothing is pasted and no model is asked.
TEST_P(GnomePlasmaMenuJourney, TwentyCtrlShiftPressesPasteNothing)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.proxy.replyPieces = {QStringLiteral("An answer nobody asked for.")};
    startWithTheEditorInFront(FirstRunEnd::Finished);
    ASSERT_FALSE(HasFatalFailure());

    for (int press = 0; press < 20; ++press) {
        ASSERT_TRUE(journey.chord(QStringLiteral("Control_L+Shift_L")));
        EventLoop::runFor(300);
    }
    EventLoop::runFor(5000);
    EXPECT_EQ(journey.nativeEditorText().value_or(QStringLiteral("(unread)")), QString()) << journey.log().toStdString();
    EXPECT_TRUE(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).isEmpty()) << journey.log().toStdString();
    EXPECT_EQ(journey.keysLeftDown(), QStringList());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// Plasma passes a native window's modifiers to Xwayland but not the letters and clicks that make
// them chords. Over the editor, Control+C, Control held alone and Control held before Shift ask
// the model nothing and paste nothing; the AI command's own key, bound through the desktop's
// shortcut service, still runs it.
TEST_P(GnomePlasmaMenuJourney, ControlOverTheNativeEditorRunsNothingAndTheAICommandsKeyStillDoes)
{
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.proxy.replyPieces = {QStringLiteral("THE ANSWER")};
    startWithTheEditorInFront(FirstRunEnd::Finished);
    ASSERT_FALSE(HasFatalFailure());
    if (!onGnome()) {
        ASSERT_TRUE(journey.turnOnAccessibility());
    }

    ASSERT_TRUE(journey.chord(QStringLiteral("Control_L+c")));
    ASSERT_TRUE(journey.pressKey(QStringLiteral("Control_L")));
    EventLoop::runFor(1200);
    ASSERT_TRUE(journey.releaseKey());
    ASSERT_TRUE(journey.pressKey(QStringLiteral("Control_L")));
    EventLoop::runFor(1000);
    ASSERT_TRUE(journey.chord(QStringLiteral("Shift_L")));
    ASSERT_TRUE(journey.releaseKey());

    // The AI command's key goes through the desktop: its tap asks once and pastes the answer. Any
    // command the chords had started would have asked before it.
    const qsizetype taps = journey.log().count("gesture ai-command");
    ASSERT_TRUE(journey.chord(kAICommandKey));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.log().count("gesture ai-command") > taps; }, 30000)) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForRequest(QStringLiteral("/v1/chat"), 60000)) << journey.log().toStdString();
    QString text;
    EXPECT_TRUE(EventLoop::runUntil([&] { return (text = journey.nativeEditorText().value_or(QString())).contains(QLatin1String("THE ANSWER")); }, 30000))
        << text.toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(text, QStringLiteral("THE ANSWER"));
    EXPECT_EQ(journey.proxy.requestsTo(QStringLiteral("/v1/chat")).size(), 1) << journey.log().toStdString();
    EXPECT_EQ(journey.keysLeftDown(), QStringList());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// A Plasma session whose panel comes 10 s after Parlune (Parlune started while the session still
// starts): the panel's tray, found however Plasma tells of it, gets Parlune's icon, and no notice
// says there is no tray once it is there.
class PlasmaLatePanelJourney : public testing::TestWithParam<AppJourney::Desktop>
{
};

TEST_P(PlasmaLatePanelJourney, TheIconComesWithAPanelStartedAfterParluneAndNoNoticeSaysThereIsNone)
{
    const EnvironmentGuard later("PLASMA_PANEL_LATER", QStringLiteral("1"));
    AppJourney journey(AppJourney::on(GetParam()));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    journey.completeOnboardingSignedIn();
    ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("Brenvoll MenuBar: no tray yet, the icon waits for one", 30000)) << journey.log().toStdString();
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    EventLoop::runFor(10000);
    ASSERT_TRUE(journey.startPlasmaPanel());
    EXPECT_TRUE(journey.waitForLog("Brenvoll MenuBar: a tray appeared, showing the icon", 90000)) << journey.log().toStdString();
    // The panel's watcher lists the icon.
    QString items;
    EXPECT_TRUE(EventLoop::runUntil([&] { return (items = journey.trayItems()).contains(QLatin1String("StatusNotifierItem")); }, 30000))
        << items.toStdString();
    // Past Parlune's wait for a tray: a notice that there is none went, if at all, before the
    // tray was there (the panel may take that long to start on a busy machine), and only once.
    EventLoop::runFor(int(std::max<qint64>(0, 35000 - sinceLaunch.elapsed())));
    const QByteArray log = journey.log();
    const qsizetype notice = log.indexOf("Brenvoll AppDelegate: no tray on this desktop, told the keys");
    EXPECT_TRUE(notice < 0 || notice < log.indexOf("Brenvoll MenuBar: a tray appeared, showing the icon")) << log.toStdString();
    EXPECT_LE(log.count("no tray on this desktop, told the keys"), 1);
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnGnome, GnomePlasmaJourney,
                         testing::Values(Road{AppJourney::Desktop::Gnome, Start::Menu}, Road{AppJourney::Desktop::Gnome, Start::Terminal}), roadName);
INSTANTIATE_TEST_SUITE_P(OnGnome, GnomePlasmaMenuJourney, testing::Values(Road{AppJourney::Desktop::Gnome, Start::Menu}), roadName);
INSTANTIATE_TEST_SUITE_P(OnPlasma, GnomePlasmaJourney,
                         testing::Values(Road{AppJourney::Desktop::Plasma, Start::Menu}, Road{AppJourney::Desktop::Plasma, Start::Terminal}), roadName);
INSTANTIATE_TEST_SUITE_P(OnPlasma, GnomePlasmaMenuJourney, testing::Values(Road{AppJourney::Desktop::Plasma, Start::Menu}), roadName);
INSTANTIATE_TEST_SUITE_P(OnPlasma, PlasmaLatePanelJourney, testing::Values(AppJourney::Desktop::Plasma), AppJourney::desktopName);
