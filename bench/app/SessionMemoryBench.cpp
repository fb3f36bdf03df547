// What the running app keeps once a whole session is over: the real `parlune` binary from a fresh,
// signed-in home on a desktop of its own, the fake proxy answering, driven only with keys, clicks
// and speech. One round is
//   a chat in the pill (PARLUNE_BENCH_CHAT_QUESTIONS typed questions, default 10, each with its
//   streamed answer; every other one has the screen's text read), then a new chat,
//   an interview in the pill (one question spoken), started and stopped,
//   the dashboard, opened as `parlune --show` does, through each of its tabs,
//   a dictation into another program's field (spoken with espeak-ng),
//   a sign-out from the dashboard's account chip and a sign-in with an e-mailed code,
// and then, with every window of Parlune hidden, private memory (RssAnon, and where the resident
// pages are) is read from /proc. PARLUNE_BENCH_ROUNDS rounds (default 10), a line after each.
// Goals: ≤ 120 MB private after the session, and no growth from round to round.
//
// Run: bench/app/run-session-memory-bench.sh build   (inside it: scripts/with-test-services.sh)
// PARLUNE_BENCH_SETTLE_SECONDS (default 10): the wait, everything hidden, before each reading.
// PARLUNE_BENCH_LOG=<file>: the app's own log is written there at the end.
#include "ProcMemory.h"
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Resident kilobytes of the anonymous mappings: the malloc heap, the threads' arenas and stacks
// (anon), and what the renderer and the X connection share with the server (shm).
QMap<QString, qint64> anonymousByKind(qint64 pid)
{
    QMap<QString, qint64> kinds = ProcMemory::smapsByKind(pid, QStringLiteral("Anonymous"), [](const QString &path) {
        if (path == QLatin1String("[heap]"))
            return QStringLiteral("heap");
        if (path.isEmpty() || path.startsWith(QLatin1Char('[')))
            return QStringLiteral("anon");
        return QStringLiteral("mapped");
    });
    kinds.remove(QStringLiteral("mapped"));
    return kinds;
}

QString mb(qint64 kb)
{
    return QString::number(kb / 1024.0, 'f', 1);
}

void report(AppJourney &journey, const QString &moment)
{
    EventLoop::runFor(envInt("PARLUNE_BENCH_SETTLE_SECONDS", 10) * 1000);
    const qint64 pid = journey.app().processId();
    const QMap<QString, qint64> status = ProcMemory::statusFields(pid);
    const QMap<QString, qint64> kinds = anonymousByKind(pid);
    QString line = QStringLiteral("%1: RssAnon %2 MB, VmRSS %3 MB, threads %4 | private:")
                       .arg(moment, -24)
                       .arg(mb(status.value(QStringLiteral("RssAnon"))), mb(status.value(QStringLiteral("VmRSS"))))
                       .arg(status.value(QStringLiteral("Threads")));
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        line += QStringLiteral(" %1 %2").arg(it.key(), mb(it.value()));
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

[[noreturn]] void fail(AppJourney &journey, const QString &why)
{
    std::fprintf(stderr, "session memory bench: %s\n--- app log ---\n%s\n", qPrintable(why), journey.log().constData());
    if (const QString path = qEnvironmentVariable("PARLUNE_BENCH_LOG"); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(journey.log());
    }
    journey.terminate();
    std::exit(1);
}

// How often the app has logged `line` so far: the session repeats, so a wait is for one more.
qsizetype logCount(AppJourney &journey, const QByteArray &line)
{
    return journey.log().count(line);
}

bool waitForMoreLog(AppJourney &journey, const QByteArray &line, qsizetype before, int timeoutMs)
{
    return EventLoop::runUntil([&] { return logCount(journey, line) > before; }, timeoutMs);
}

const QString pillTitle = QStringLiteral("^Parlune Pill$");
const QString dashboardTitle = QStringLiteral("^Parlune Dashboard$");

// A busy machine (other builds and tests beside the benchmark) can take many seconds for a step a
// user sees at once: every wait is for the state a step needs, with a bound far above that.
constexpr int longWait = 60000;

// The name and process of the window that has the keys, for the line that says why a wait failed.
QString activeWindowName(AppJourney &journey)
{
    QString out;
    journey.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname"), QStringLiteral("getwindowpid")}, &out);
    out = out.trimmed().replace(QLatin1Char('\n'), QStringLiteral("\", pid "));
    return out.isEmpty() ? QStringLiteral("none") : QStringLiteral("\"") + out;
}

// Whether a window titled like `title` has the keys.
bool hasKeys(AppJourney &journey, const QString &title)
{
    const std::optional<quint64> active = journey.activeWindow();
    return active && journey.windows(title).contains(*active);
}

// Waits for a window titled like `title` to have the keys; a click at `fallback` (a harmless spot of
// that window) gives them to it when it is shown without them.
bool waitForKeys(AppJourney &journey, const QString &title, std::optional<QPoint> fallback = std::nullopt)
{
    if (EventLoop::runUntil([&] { return hasKeys(journey, title); }, fallback ? 10000 : longWait))
        return true;
    return fallback && journey.click(*fallback) && EventLoop::runUntil([&] { return hasKeys(journey, title); }, longWait);
}

// Brings the other program to the front as its user does: by the window manager (as a task bar
// does), asked again while it has not come, and then by a click into its window.
bool bringTargetToFront(AppJourney &journey)
{
    if (journey.targetIsActive())
        return true;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (journey.activateTarget())
            return true;
        const QList<quint64> targets = journey.windows(QStringLiteral("^Paste target$"));
        if (!targets.isEmpty()) {
            const QRect frame = journey.geometry(targets.first());
            journey.click(frame.center());
            if (EventLoop::runUntil([&] { return journey.targetIsActive(); }, 10000))
                return true;
        }
    }
    return false;
}

void bringTargetToFrontOrFail(AppJourney &journey)
{
    if (!bringTargetToFront(journey))
        fail(journey, QStringLiteral("the other program did not come to the front: asked the window manager and clicked its window for four"
                                     " rounds; the window with the keys is %1; the other program shows %2 windows")
                          .arg(activeWindowName(journey))
                          .arg(journey.windows(QStringLiteral("^Paste target$")).size()));
}

QRect openPill(AppJourney &journey)
{
    // A press that comes while the pill still fades out from its last close is taken for a close,
    // so a press that shows nothing is made again.
    bool shown = false;
    for (int attempt = 0; attempt < 4 && !shown; ++attempt)
        shown = journey.key(QStringLiteral("super+shift+space")) && journey.waitForWindow(pillTitle, 15000);
    if (!shown)
        fail(journey, QStringLiteral("the pill did not open: pressed its key four times and waited 15 s each for a window titled"
                                     " \"Parlune Pill\"; the window with the keys is %1")
                          .arg(activeWindowName(journey)));
    if (!waitForKeys(journey, pillTitle))
        fail(journey, QStringLiteral("the pill showed without the keys for %1 s; the window with the keys is %2")
                          .arg(longWait / 1000)
                          .arg(activeWindowName(journey)));
    // Past the moment a first-run popover would appear.
    EventLoop::runFor(1500);
    return journey.geometry(journey.windows(pillTitle).first());
}

void closeWindow(AppJourney &journey, const QString &title, const QString &what)
{
    // An Escape that came before the window had the keys is pressed again once it has them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!journey.windows(title).isEmpty() && !waitForKeys(journey, title))
            break;
        if (journey.key(QStringLiteral("Escape")) && journey.waitForNoWindow(title, 20000))
            return;
    }
    fail(journey, QStringLiteral("the %1 did not close: pressed Escape three times and waited 20 s each for no window titled like %2;"
                                 " the window with the keys is %3")
                      .arg(what, title, activeWindowName(journey)));
}

void closePill(AppJourney &journey)
{
    closeWindow(journey, pillTitle, QStringLiteral("pill"));
    EventLoop::runFor(1000);
}

bool stored(AppJourney &journey, const QString &text)
{
    const auto conversations = journey.storedJson(QStringLiteral("Brenvoll/conversations.json"));
    return conversations && QString::fromStdString(conversations->dump()).contains(text);
}

QRect around(QRect pill)
{
    return QRect(pill.left() - 200, pill.top() - 200, pill.width() + 400, pill.height() + 400);
}

// Clicks the icon whose tool tip reads `tip`, looked for along the input card's bottom line;
// where it was clicked.
std::optional<QPoint> clickIcon(AppJourney &journey, QRect pill, const QString &tip, bool fromRight)
{
    for (int bottom : {44, 38, 50, 32, 56}) {
        for (int step = 0; step < 8; ++step) {
            const int offset = 30 + step * 31;
            const QPoint at(fromRight ? pill.right() - offset : pill.left() + offset, pill.bottom() - bottom);
            journey.moveMouse(at);
            // The tip shows a moment after the pointer rests, and a busy machine reads slowly.
            if (journey.waitForScreenText(tip, 3000, around(pill))) {
                journey.xdotool({QStringLiteral("click"), QStringLiteral("1")});
                return at;
            }
        }
    }
    return std::nullopt;
}

void chat(AppJourney &journey, int round)
{
    openPill(journey);
    const int questions = envInt("PARLUNE_BENCH_CHAT_QUESTIONS", 10);
    for (int i = 1; i <= questions; ++i) {
        const QString answer = QStringLiteral("answer %1 of round %2 is here.").arg(i).arg(round);
        journey.proxy.replyPieces = {QStringLiteral("Here is "), QStringLiteral("the ") + answer,
                                     QStringLiteral(" A second sentence makes the bubble a little longer, as replies are.")};
        const QString question = i % 2 ? QStringLiteral("Question %1 of round %2: what should I look at on this screen?").arg(i).arg(round)
                                       : QStringLiteral("Question %1 of round %2: is this code correct?").arg(i).arg(round);
        if (!journey.type(question) || !journey.key(QStringLiteral("Return")))
            fail(journey, QStringLiteral("typing failed"));
        if (!EventLoop::runUntil([&] { return stored(journey, answer); }, 2 * longWait))
            fail(journey, QStringLiteral("answer %1 of round %2 was not in Brenvoll/conversations.json after %3 s; the proxy was asked it: %4;"
                                         " the window with the keys is %5")
                              .arg(i)
                              .arg(round)
                              .arg(2 * longWait / 1000)
                              .arg(journey.chatAsked(question.toUtf8()) ? QStringLiteral("yes") : QStringLiteral("no"), activeWindowName(journey)));
    }
    // Past the last answer's end, the pill closed and opened again, as a user comes back to it.
    EventLoop::runFor(2000);
    closePill(journey);
    // The next round's chat starts afresh, as a user's next one does.
    bool clicked = false;
    for (int attempt = 0; attempt < 2 && !clicked; ++attempt)
        clicked = clickIcon(journey, openPill(journey), QStringLiteral("New chat"), true).has_value() || (closePill(journey), false);
    if (!clicked)
        fail(journey, QStringLiteral("no new-chat button found: no tip \"New chat\" along the input card's bottom line, in two pills"));
    EventLoop::runFor(1000);
    closePill(journey);
}

void dictate(AppJourney &journey)
{
    bringTargetToFrontOrFail(journey);
    const qsizetype started = logCount(journey, "Brenvoll AudioCapture: started");
    const qsizetype finished = logCount(journey, "Brenvoll VoiceSession: finishRecording");
    const QString before = journey.targetText();
    if (!journey.xdotool({QStringLiteral("keydown"), QStringLiteral("Menu")}) || !waitForMoreLog(journey, "Brenvoll AudioCapture: started", started, longWait))
        fail(journey, QStringLiteral("the dictation did not start recording: no new \"Brenvoll AudioCapture: started\" within %1 s of the key going down")
                          .arg(longWait / 1000));
    journey.speak(QStringLiteral("I would like to order a pizza with mushrooms"));
    EventLoop::runFor(400);
    if (!journey.xdotool({QStringLiteral("keyup"), QStringLiteral("Menu")})
        || !waitForMoreLog(journey, "Brenvoll VoiceSession: finishRecording", finished, longWait))
        fail(journey, QStringLiteral("the dictation did not end: no new \"Brenvoll VoiceSession: finishRecording\" within %1 s of the key going up")
                          .arg(longWait / 1000));
    if (!journey.waitForTargetText([&](const QString &text) { return text != before; }, 2 * longWait))
        fail(journey, QStringLiteral("the dictated words did not land: the other program's field still read \"%1\" after %2 s;"
                                     " the window with the keys is %3")
                          .arg(before)
                          .arg(2 * longWait / 1000)
                          .arg(activeWindowName(journey)));
}

void openDashboard(AppJourney &journey)
{
    bool shown = false;
    for (int attempt = 0; attempt < 2 && !shown; ++attempt)
        shown = journey.launchAgain({QStringLiteral("--show")}) == 0 && journey.waitForWindow(dashboardTitle, 20000);
    if (!shown) {
        // The pointer resting at the top centre opens it too.
        journey.moveMouse({640, 1});
        shown = journey.waitForWindow(dashboardTitle, 20000);
    }
    if (!shown)
        fail(journey, QStringLiteral("the dashboard did not open: `parlune --show` twice and the pointer at the top centre, 20 s each, showed no"
                                     " window titled \"Parlune Dashboard\""));
    // A click inside gives it the keys where it showed without them.
    if (!waitForKeys(journey, dashboardTitle, QPoint(640, 300)))
        fail(journey, QStringLiteral("the dashboard showed without the keys, also after a click into it; the window with the keys is %1")
                          .arg(activeWindowName(journey)));
    EventLoop::runFor(1000);
}

void closeDashboard(AppJourney &journey)
{
    closeWindow(journey, dashboardTitle, QStringLiteral("dashboard"));
}

void visitDashboard(AppJourney &journey)
{
    openDashboard(journey);
    // Its eight tabs, round to where it started.
    for (int tab = 0; tab < 8; ++tab) {
        journey.key(QStringLiteral("ctrl+Tab"));
        EventLoop::runFor(700);
    }
    closeDashboard(journey);
}

void interview(AppJourney &journey)
{
    QRect pill = openPill(journey);
    const qsizetype started = logCount(journey, "Brenvoll InterviewSession: start()");
    std::optional<QPoint> toggle = clickIcon(journey, pill, QStringLiteral("Start interview helper"), false);
    if (!toggle) {
        closePill(journey);
        pill = openPill(journey);
        toggle = clickIcon(journey, pill, QStringLiteral("Start interview helper"), false);
    }
    if (!toggle)
        fail(journey, QStringLiteral("no interview toggle found: no tip \"Start interview helper\" along the input card's bottom line, in two pills;"
                                     " the pill reads: %1")
                          .arg(journey.screenText(around(pill))));
    if (!waitForMoreLog(journey, "Brenvoll InterviewSession: start()", started, longWait))
        fail(journey, QStringLiteral("the interview did not start: no new \"Brenvoll InterviewSession: start()\" within %1 s of the toggle's click")
                          .arg(longWait / 1000));
    EventLoop::runFor(2000);
    journey.speak(QStringLiteral("Tell me about a project you are proud of, and how you tested it."));
    EventLoop::runFor(1500);
    // The same toggle stops it: its tip then offers a start again.
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        journey.click(*toggle);
        journey.moveMouse(*toggle + QPoint(0, -120));
        journey.moveMouse(*toggle);
        stopped = journey.waitForScreenText(QStringLiteral("Start interview helper"), 5000, around(pill));
    }
    if (!stopped)
        fail(journey, QStringLiteral("the interview did not stop: clicked its toggle three times and waited 5 s each for its tip to offer"
                                     " \"Start interview helper\" again; the pill reads: %1")
                          .arg(journey.screenText(around(pill))));
    closePill(journey);
}

// The dashboard's region of the screen, for reading only what it shows.
QRect dashboardRegion(AppJourney &journey)
{
    const QList<quint64> dashboards = journey.windows(dashboardTitle);
    return dashboards.isEmpty() ? QRect() : journey.geometry(dashboards.first());
}

void signOut(AppJourney &journey)
{
    // The home tab's account chip. The dashboard opens on the tab it was left on, which is another
    // one where a tab key of the visit went astray: its sidebar's "Home" leads back.
    const auto clickChip = [&](int timeoutMs) { return journey.clickAccountChip(timeoutMs); };
    bool chip = clickChip(20000);
    for (int attempt = 0; attempt < 2 && !chip; ++attempt)
        chip = journey.clickText(QStringLiteral("Home"), 20000) && clickChip(30000);
    if (!chip)
        fail(journey, QStringLiteral("no account chip on the home tab: looked for a line with \"@example.com\" for 20 s, then twice after a click"
                                     " on \"Home\"; the dashboard reads: %1")
                          .arg(journey.screenText(dashboardRegion(journey))));
    // The menu's one enabled item, by the keys, once the menu shows.
    journey.waitForScreenText(QStringLiteral("Sign out"), 20000);
    journey.key(QStringLiteral("Down"));
    journey.key(QStringLiteral("Return"));
    const auto signedOut = [&] { return !journey.defaults().contains("Parlune.auth.email.v1"); };
    if (!EventLoop::runUntil(signedOut, 10000) && !(journey.clickText(QStringLiteral("Sign out"), 20000) && EventLoop::runUntil(signedOut, longWait)))
        fail(journey, QStringLiteral("the sign-out did not happen: the preferences still hold Parlune.auth.email.v1 after the menu's keys and a click on"
                                     " \"Sign out\"; the screen reads: %1")
                          .arg(journey.screenText()));
}

void signIn(AppJourney &journey, int round)
{
    const int starts = int(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/start")).size());
    const int verifies = int(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).size());
    const QString email = QStringLiteral("user%1@example.com").arg(round);
    // The sign-in form takes the place of the tabs a moment after the sign-out; the e-mail field is
    // clicked, filled and sent again while no code was asked for (a click or keys a busy app dropped).
    bool sent = false;
    for (int attempt = 0; attempt < 3 && !sent; ++attempt) {
        if (!journey.waitForScreenText(QStringLiteral("Continue with Google"), longWait) || !journey.clickSignInEmailField())
            continue;
        // The field may still hold the address of the sign-in before.
        sent = journey.key(QStringLiteral("ctrl+a")) && journey.type(email) && journey.key(QStringLiteral("Return"))
            && journey.waitForRequest(QStringLiteral("/v1/account/signin/start"), 30000, starts + 1);
    }
    if (!sent)
        fail(journey, QStringLiteral("no code was asked for after the sign-out: three times waited %1 s for the sign-in form (\"Continue with Google\"),"
                                     " clicked its e-mail field, typed %2 and Return, and waited 30 s for /v1/account/signin/start; the screen reads: %3")
                          .arg(longWait / 1000)
                          .arg(email, journey.screenText()));
    // The code field takes the keys when it shows.
    bool checked = false;
    for (int attempt = 0; attempt < 2 && !checked; ++attempt) {
        if (!journey.waitForScreenText(QStringLiteral("Verify"), longWait))
            fail(journey, QStringLiteral("no code field after the code was sent: no \"Verify\" on the screen for %1 s; the screen reads: %2")
                              .arg(longWait / 1000)
                              .arg(journey.screenText()));
        checked = journey.key(QStringLiteral("ctrl+a")) && journey.type(journey.proxy.validCode) && journey.key(QStringLiteral("Return"))
            && journey.waitForRequest(QStringLiteral("/v1/account/signin/verify"), 30000, verifies + 1);
    }
    if (!checked)
        fail(journey, QStringLiteral("the code was not checked: typed it twice into the code field and waited 30 s each for /v1/account/signin/verify;"
                                     " the screen reads: %1")
                          .arg(journey.screenText()));
    if (!EventLoop::runUntil([&] { return journey.defaults().contains("Parlune.auth.email.v1"); }, longWait))
        fail(journey, QStringLiteral("the sign-in did not happen; the check sent %1; the screen reads: %2")
                          .arg(QString::fromUtf8(journey.proxy.requestsTo(QStringLiteral("/v1/account/signin/verify")).constLast().body),
                               journey.screenText()));
}

void signOutAndIn(AppJourney &journey, int round)
{
    openDashboard(journey);
    signOut(journey);
    signIn(journey, round);
    EventLoop::runFor(1000);
    closeDashboard(journey);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty()) {
        std::fprintf(stderr, "session memory bench: %s\n", qPrintable(journey.unavailableReason()));
        return 1;
    }
    // The on-device transcription model is not part of these figures: the hub answers "not
    // found", and dictation and the interview use the recogniser that stands in for it.
    qputenv("PARLUNE_MODEL_HUB_URL", journey.proxy.url().toString().toUtf8());
    journey.completeOnboardingSignedIn();
    if (!journey.launch())
        fail(journey, QStringLiteral("the app did not launch"));
    if (!journey.startTarget())
        fail(journey, QStringLiteral("the other program did not start"));
    report(journey, QStringLiteral("after launch"));

    const int rounds = envInt("PARLUNE_BENCH_ROUNDS", 10);
    for (int round = 1; round <= rounds; ++round) {
        chat(journey, round);
        interview(journey);
        visitDashboard(journey);
        dictate(journey);
        signOutAndIn(journey, round);
        bringTargetToFrontOrFail(journey);
        report(journey, QStringLiteral("after round %1").arg(round));
    }

    journey.terminate();
    if (const QString path = qEnvironmentVariable("PARLUNE_BENCH_LOG"); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(journey.log());
    }
    return 0;
}
