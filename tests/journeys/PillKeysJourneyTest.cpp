// The pill keeps the keys on a Wayland desktop, where it is an X window on Xwayland and the
// program behind it a native Wayland one: what the user types as soon as the pill shows, and what
// they type on while its answer lands, goes to the pill and never to the program behind it.
#include "journeys/AppJourney.h"
#include "journeys/WindowPictures.h"
#include "support/EventLoop.h"
#include "support/QStringPrinter.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {
const QColor kTargetColour(0x2a, 0x7a, 0xb0);
const QString kPill = QStringLiteral("^Parlune Pill$");

class PillKeysJourney : public testing::TestWithParam<AppJourney::Desktop>
{
protected:
    // Signed in, the native program in its colour in front with the keys; the model's answer to
    // the user's own turns waits until `m_answer` is let go.
    void launch(AppJourney &journey)
    {
        journey.completeOnboardingSignedIn();
        for (const QString &path : {QStringLiteral("/v1/chat"), QStringLiteral("/v1/deepseek")}) {
            const bool anthropic = path.endsWith(QLatin1String("chat"));
            journey.proxy.route("POST", path, [this, anthropic](const FakeProxy::Request &request) {
                const QStringList pieces = request.hasHeader("x-parlune-internal")
                    ? QStringList{QStringLiteral("A chat")}
                    : QStringList{QStringLiteral("Paris "), QStringLiteral("is "), QStringLiteral("the "), QStringLiteral("capital "),
                                  QStringLiteral("of "), QStringLiteral("France.")};
                FakeProxy::Response response =
                    FakeProxy::Response::sse(anthropic ? FakeProxy::anthropicEvents(pieces) : FakeProxy::deepSeekEvents(pieces));
                if (!request.hasHeader("x-parlune-internal")) {
                    // Streamed over a second or two, as a model answers.
                    response.pauseMs = 250;
                    response.heldUntil = [this] { return m_answer; };
                }
                return response;
            });
        }
        ASSERT_TRUE(journey.launch()) << journey.log().toStdString();
        if (GetParam() != AppJourney::Desktop::Sway && GetParam() != AppJourney::Desktop::X11) {
            // Bound again at launch, as the permission step left them; GNOME asks again in its
            // dialog, which a fresh session's portal shows for an app it has not heard of.
            const AppJourney::Consent keys = AppJourney::keysConsent(GetParam());
            const bool answered = journey.answerConsent(keys);
            ASSERT_TRUE(journey.waitForLog(keys.granted, 60000))
                << (answered ? "" : "the desktop's dialog was not answered\n") << journey.log().toStdString();
        }
        ASSERT_TRUE(journey.startTarget({QStringLiteral("--background"), kTargetColour.name()}));
    }

    // The pill's key as the desktop binds it, then the pill drawn where the X server says it
    // stands: what the user sees before typing.
    void openThePill(AppJourney &journey) const
    {
        ASSERT_TRUE(journey.chord(pillKeys(journey)));
        ASSERT_TRUE(journey.waitForWindow(kPill)) << journey.log().toStdString();
        QRect pill;
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                const QList<quint64> shown = journey.windows(kPill);
                pill = shown.isEmpty() ? QRect() : journey.geometry(shown.first());
                const QImage screen = journey.screenshot();
                return !pill.isEmpty() && (screen.isNull() || WindowPictures::coveredShare(screen, pill.adjusted(40, 40, -40, -40), kTargetColour) > 0.9);
            },
            30000))
            << "the pill to show at " << WindowPictures::describe(pill);
    }

    // The pill's key as the desktop bound it: sway's from the README's lines, the others' as the
    // desktop told Parlune (GNOME keeps Super+Shift+Space for itself).
    QString pillKeys(AppJourney &journey) const
    {
        return GetParam() == AppJourney::Desktop::Sway ? QStringLiteral("Super_L+Shift_L+space") : journey.boundPillKeys();
    }

    // Types `text` and sends it with Return. On sway every wtype is a keyboard of its own with a
    // keymap of its own: a keymap that follows another before Parlune has read the first (a busy
    // machine) has its keys read through the later one, so the text and its Return go as one.
    bool send(AppJourney &journey, const QString &text) const
    {
        if (GetParam() == AppJourney::Desktop::Sway)
            return journey.wtype({QStringLiteral("-d"), QStringLiteral("20"), text, QStringLiteral("-k"), QStringLiteral("Return")});
        if (GetParam() == AppJourney::Desktop::X11)
            return journey.type(text) && journey.key(QStringLiteral("Return"));
        return journey.typeOnDesktop(text) && journey.chord(QStringLiteral("Return"));
    }

    bool m_answer = false;
};
} // namespace

// Typed the moment the pill shows, the question goes whole to the pill.
TEST_P(PillKeysJourney, KeysTypedAsThePillShowsReachIt)
{
    AppJourney journey(AppJourney::on(GetParam()));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    m_answer = true;
    ASSERT_NO_FATAL_FAILURE(launch(journey));
    ASSERT_NO_FATAL_FAILURE(openThePill(journey));
    ASSERT_TRUE(send(journey, QStringLiteral("What is the capital of France?")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000))
        << journey.chatRequests().toStdString() << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The pill's key held on until it repeats, as a slow hand does: the pill opens with its field
// untouched (its quick guide, which the first edit closes, opens) and the question typed once the
// key is let go is asked as typed. (GNOME keeps the release of its shortcut's key, and Xwayland,
// told at the focus that the key is down, repeats it until it is pressed again: a Space typed
// first after such a hold is taken for one more repeat, so the question starts with a letter.)
class PillKeyHeldJourney : public PillKeysJourney
{
};

TEST_P(PillKeyHeldJourney, APillKeyHeldUntilItRepeatsTypesNothingIntoThePill)
{
    AppJourney journey(AppJourney::on(GetParam()));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_NO_FATAL_FAILURE(launch(journey));
    if (GetParam() == AppJourney::Desktop::X11) {
        ASSERT_TRUE(journey.hold({QStringLiteral("super+shift+space")}, 1500));
    } else if (GetParam() == AppJourney::Desktop::Sway) {
        // One keyboard that holds the keys for a second and a half.
        ASSERT_TRUE(journey.wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"),
                                   QStringLiteral("-P"), QStringLiteral("space"), QStringLiteral("-s"), QStringLiteral("1500"),
                                   QStringLiteral("-p"), QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"),
                                   QStringLiteral("-m"), QStringLiteral("logo")}));
    } else {
        ASSERT_TRUE(journey.pressKey(pillKeys(journey)));
        ASSERT_TRUE(journey.waitForWindow(kPill)) << journey.log().toStdString();
        // Held on past the keyboard's repeat delay once the pill shows.
        EventLoop::runFor(1500);
        ASSERT_TRUE(journey.releaseKey());
    }
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(send(journey, QStringLiteral("Paris?")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("Paris?"); }, 30000)) << journey.chatRequests().toStdString() << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

class PillTypeAheadJourney : public PillKeysJourney
{
};

// The question typed straight after the pill's key, before the pill shows: it waits for the pill
// and goes there whole. Once the pill is closed the keys are the program's again. KWin and GNOME
// run their shortcuts themselves and tell a program of one only afterwards, over the session bus;
// what is typed within that trip reaches the program in front, which no program outside the
// compositor can prevent (on a busy machine the trip outlasts a quick typist's first letters):
// there the question follows the desktop's word.
TEST_P(PillTypeAheadJourney, KeysTypedRightAfterThePillsKeyReachIt)
{
    AppJourney journey(AppJourney::on(GetParam()));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    m_answer = true;
    ASSERT_NO_FATAL_FAILURE(launch(journey));
    // One keyboard for both, as the user's own: the words follow the key as a quick typist's do,
    // long before a pill shows.
    if (GetParam() == AppJourney::Desktop::Sway) {
        ASSERT_TRUE(journey.wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"),
                                   QStringLiteral("-k"), QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"),
                                   QStringLiteral("-m"), QStringLiteral("logo"), QStringLiteral("-s"), QStringLiteral("50"),
                                   QStringLiteral("-d"), QStringLiteral("40"), QStringLiteral("What is the capital of France?")}));
    } else {
        ASSERT_TRUE(journey.chord(pillKeys(journey)));
        // The hold's window or, on a quick machine, the pill itself has the keys.
        ASSERT_TRUE(EventLoop::runUntil(
            [&] {
                const std::optional<quint64> active = journey.activeWindow();
                return journey.log().contains("Brenvoll KeyboardHold: Parlune's window has the keys for the pill")
                    || (active && journey.windows(kPill).contains(*active));
            },
            30000))
            << journey.log().toStdString();
        ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("What is the capital of France?")));
    }
    ASSERT_TRUE(journey.waitForWindow(kPill)) << journey.log().toStdString();
    ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000))
        << journey.chatRequests().toStdString() << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());

    ASSERT_TRUE(journey.chord(QStringLiteral("Escape")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.windows(kPill).isEmpty(); }, 30000)) << "the pill to close";
    ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("ok")));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("ok"); }, 30000))
        << journey.targetText().toStdString() << "\n" << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

class PillTypeAheadOnALoadedMachine : public PillKeysJourney
{
};

// On a loaded machine the pill's first showing takes seconds (here 4 s, longer than any hold used
// to last). The question and its Return, typed 50 ms after the pill's key, wait for the pill: the
// question lands in its field, whole, but the Return typed before the user could see it sends
// nothing; the user's Return once the pill is there asks it. The program in front, which a Return
// would make run the line as a terminal does, gets no letter and no Return.
TEST_P(PillTypeAheadOnALoadedMachine, AQuestionTypedAtOnceWaitsForThePillAndNeverReachesTheProgramInFront)
{
    AppJourney::Options options = AppJourney::on(GetParam());
    options.environment.insert(QStringLiteral("PARLUNE_TEST_DELAY_FIRST_PILL_MS"), QStringLiteral("4000"));
    AppJourney journey(options);
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    m_answer = true;
    ASSERT_NO_FATAL_FAILURE(launch(journey));
    if (GetParam() == AppJourney::Desktop::Sway) {
        ASSERT_TRUE(journey.waitForLog("Brenvoll KeyboardHold: ready to hold the keys for the pill on sway")) << journey.log().toStdString();
        // One keyboard for all of it, as the user's own.
        ASSERT_TRUE(journey.wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-M"), QStringLiteral("shift"),
                                   QStringLiteral("-k"), QStringLiteral("space"), QStringLiteral("-m"), QStringLiteral("shift"),
                                   QStringLiteral("-m"), QStringLiteral("logo"), QStringLiteral("-s"), QStringLiteral("50"),
                                   QStringLiteral("-d"), QStringLiteral("20"), QStringLiteral("What is the capital of France?"),
                                   QStringLiteral("-k"), QStringLiteral("Return")}));
    } else {
        ASSERT_TRUE(journey.key(QStringLiteral("super+shift+space")));
        ASSERT_TRUE(journey.type(QStringLiteral("What is the capital of France?")));
        ASSERT_TRUE(journey.key(QStringLiteral("Return")));
    }
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            const std::optional<quint64> active = journey.activeWindow();
            return active && journey.windows(kPill).contains(*active);
        },
        60000))
        << "the pill to have the keys\n" << journey.log().toStdString();
    ASSERT_TRUE(journey.waitForLog("keys typed before the pill had the keys go to it", 30000)) << journey.log().toStdString();
    EventLoop::runFor(1000);
    EXPECT_FALSE(journey.chatAsked("What is the capital of France?")) << journey.chatRequests().toStdString();
    // (A Return that reaches the pill before the held question is in its field sends nothing:
    // the user presses it again.)
    bool asked = false;
    for (int press = 0; press < 6 && !asked; ++press) {
        ASSERT_TRUE(GetParam() == AppJourney::Desktop::Sway ? journey.chord(QStringLiteral("Return")) : journey.key(QStringLiteral("Return")));
        asked = EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 5000);
    }
    EXPECT_TRUE(asked) << journey.chatRequests().toStdString() << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.targetReturns(), 0);

    // Closed, the pill gives the keys back to the program. (Its quick guide, which opens a
    // moment after its first showing, closes on the first Escape.)
    bool closed = false;
    for (int press = 0; press < 2 && !closed; ++press) {
        ASSERT_TRUE(GetParam() == AppJourney::Desktop::Sway ? journey.chord(QStringLiteral("Escape")) : journey.key(QStringLiteral("Escape")));
        closed = EventLoop::runUntil([&] { return journey.windows(kPill).isEmpty(); }, 10000);
    }
    ASSERT_TRUE(closed) << "the pill to close\n" << journey.log().toStdString();
    ASSERT_TRUE(GetParam() == AppJourney::Desktop::Sway ? journey.typeOnDesktop(QStringLiteral("ok")) : journey.type(QStringLiteral("ok")));
    EXPECT_TRUE(journey.waitForTargetText([](const QString &text) { return text == QLatin1String("ok"); }, 30000))
        << journey.targetText().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The user asks, and types the next question while the answer streams in: the follow-up goes to
// the pill and is asked in turn; the program behind the pill gets nothing, also afterwards.
TEST_P(PillKeysJourney, AFollowUpTypedAsTheAnswerLandsStaysWithThePill)
{
    AppJourney journey(AppJourney::on(GetParam()));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    ASSERT_NO_FATAL_FAILURE(launch(journey));
    ASSERT_NO_FATAL_FAILURE(openThePill(journey));
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    ASSERT_TRUE(send(journey, QStringLiteral("What is the capital of France?")));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("What is the capital of France?"); }, 30000))
        << journey.chatRequests().toStdString() << journey.log().toStdString();

    // The answer starts to land, and the user types on while it does.
    m_answer = true;
    ASSERT_TRUE(journey.typeOnDesktop(QStringLiteral("And of Italy")));
    // The whole answer in the pill, the follow-up in its field.
    const auto pillText = [&] {
        const QList<quint64> shown = journey.windows(kPill);
        return shown.isEmpty() ? QString() : journey.screenText(journey.geometry(shown.first()));
    };
    QString read;
    EXPECT_TRUE(EventLoop::runUntil(
        [&] {
            read = pillText();
            return read.contains(QLatin1String("capital of France")) && read.contains(QLatin1String("And of Italy"));
        },
        30000))
        << read.toStdString();
    // Return sends it once the pill has finished the answer; pressed before, it does nothing, and
    // the user presses it again.
    bool asked = false;
    for (int press = 0; press < 6 && !asked; ++press) {
        ASSERT_TRUE(journey.chord(QStringLiteral("Return")));
        asked = EventLoop::runUntil([&] { return journey.chatAsked("And of Italy"); }, 5000);
    }
    EXPECT_TRUE(asked) << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

// The pill left on screen while the user clicked back into their document: its key brings it to
// the front instead of closing it, and the question typed next, Return included, is the pill's.
// The document gets nothing.
class PillLeftOnScreenJourney : public PillKeysJourney
{
};

TEST_P(PillLeftOnScreenJourney, ItsKeyBringsItForwardAndTheQuestionGoesToIt)
{
    AppJourney journey(AppJourney::on(GetParam()));
    if (!journey.unavailableReason().isEmpty())
        GTEST_SKIP() << journey.unavailableReason().toStdString();
    m_answer = true;
    ASSERT_NO_FATAL_FAILURE(launch(journey));
    const auto pressThePillsKey = [&] {
        return GetParam() == AppJourney::Desktop::X11 ? journey.key(QStringLiteral("super+shift+space")) : journey.chord(pillKeys(journey));
    };
    ASSERT_TRUE(pressThePillsKey());
    ASSERT_TRUE(journey.waitForFirstPill()) << journey.log().toStdString();
    // A click back into the document, where the pill does not cover it: the pill stays, without
    // the keys.
    const QList<quint64> documents = journey.windowsOfClass(QStringLiteral("^pastetarget$"));
    ASSERT_FALSE(documents.isEmpty());
    const QRect document = journey.geometry(documents.first());
    const QRect pill = journey.geometry(journey.windows(kPill).value(0));
    QPoint into = document.center();
    for (const QPoint corner : {document.topLeft() + QPoint(30, 30), document.bottomLeft() + QPoint(30, -30),
                                document.topRight() + QPoint(-30, 30), document.bottomRight() + QPoint(-30, -30)}) {
        if (!pill.adjusted(-10, -10, 10, 10).contains(into))
            break;
        into = corner;
    }
    ASSERT_TRUE(journey.click(into));
    ASSERT_TRUE(EventLoop::runUntil([&] { return journey.targetIsActive(); }, 20000))
        << "the document to have the keys; clicked at " << into.x() << "," << into.y() << " in " << WindowPictures::describe(document)
        << ", the pill at " << WindowPictures::describe(pill) << "\n" << journey.log().toStdString();
    ASSERT_FALSE(journey.windows(kPill).isEmpty()) << "the pill to stay on screen";

    ASSERT_TRUE(pressThePillsKey());
    ASSERT_TRUE(send(journey, QStringLiteral("one more question")));
    EXPECT_TRUE(EventLoop::runUntil([&] { return journey.chatAsked("one more question"); }, 30000))
        << journey.chatRequests().toStdString() << journey.log().toStdString();
    EXPECT_FALSE(journey.windows(kPill).isEmpty()) << journey.log().toStdString();
    EXPECT_EQ(journey.targetText(), QString());
    EXPECT_EQ(journey.targetReturns(), 0);

    // In front with the keys, its key closes it.
    ASSERT_TRUE(EventLoop::runUntil(
        [&] {
            const std::optional<quint64> active = journey.activeWindow();
            return active && journey.windows(kPill).contains(*active);
        },
        30000));
    ASSERT_TRUE(pressThePillsKey());
    EXPECT_TRUE(journey.waitForNoWindow(kPill, 20000)) << journey.log().toStdString();
    EXPECT_EQ(journey.terminate(), 0) << journey.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, PillLeftOnScreenJourney, testing::Values(AppJourney::Desktop::X11), AppJourney::desktopName);
INSTANTIATE_TEST_SUITE_P(OnWayland, PillKeysJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);
INSTANTIATE_TEST_SUITE_P(OnWayland, PillTypeAheadJourney, testing::Values(AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);
INSTANTIATE_TEST_SUITE_P(Desktops, PillKeyHeldJourney,
                         testing::Values(AppJourney::Desktop::X11, AppJourney::Desktop::Sway, AppJourney::Desktop::KWin),
                         AppJourney::desktopName);
INSTANTIATE_TEST_SUITE_P(OnRootDesktops, PillKeyHeldJourney, testing::Values(AppJourney::Desktop::Plasma, AppJourney::Desktop::Gnome),
                         AppJourney::desktopName);
INSTANTIATE_TEST_SUITE_P(Desktops, PillTypeAheadOnALoadedMachine, testing::Values(AppJourney::Desktop::X11, AppJourney::Desktop::Sway),
                         AppJourney::desktopName);
// Today's desktops, from the desktop root.
INSTANTIATE_TEST_SUITE_P(OnRootDesktops, PillKeysJourney, testing::Values(AppJourney::Desktop::Plasma, AppJourney::Desktop::Gnome),
                         AppJourney::desktopName);
INSTANTIATE_TEST_SUITE_P(OnRootDesktops, PillTypeAheadJourney, testing::Values(AppJourney::Desktop::Plasma, AppJourney::Desktop::Gnome),
                         AppJourney::desktopName);
