// What the running app holds in memory as a user lives with it: the real `parlune` binary from a
// fresh, signed-in home on a desktop of its own, the fake proxy answering, driven with keys and
// clicks. Memory is read from /proc (VmRSS, RssAnon, and where the resident pages are):
//   after launch signed out (a home of its own), and after launch signed in,
//   after a 30-message chat in the pill (15 typed questions about the screen, 15 streamed
//   answers; every other one has the screen's text read), pill shown,
//   after that chat with the pill closed, and again after a new chat was started and closed,
//   two minutes after the chat's last screen was read (the text recogniser's engines have gone),
//   during an interview (spoken into the microphone with espeak-ng), and after it ended and the
//   pill closed.
// Goals: ≤ 150 MB after launch; back under 250 MB after an interview ends.
//
// Run: bench/app/run-memory-bench.sh build   (inside it: scripts/with-test-services.sh)
// PARLUNE_BENCH_SETTLE_SECONDS (default 10): the wait before each reading.
// PARLUNE_BENCH_TRIM_PROBE=1: after each reading, gdb makes the app call malloc_trim(0) and the
// figures are read again (how much was freed memory that malloc had kept).
// PARLUNE_BENCH_LOG=<file>: the app's own log is written there at the end.
#include "ProcMemory.h"
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

int settleMs()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("PARLUNE_BENCH_SETTLE_SECONDS", &ok);
    return (ok ? seconds : 10) * 1000;
}

// Resident kilobytes by kind of mapping: the malloc heap, other anonymous memory (thread arenas,
// stacks, the renderer's buffers), shared libraries, and other files (fonts, models, caches).
QMap<QString, qint64> residentByKind(qint64 pid)
{
    return ProcMemory::smapsByKind(pid, QStringLiteral("Rss"), [](const QString &path) {
        if (path == QLatin1String("[heap]"))
            return QStringLiteral("heap");
        if (path.isEmpty() || path.startsWith(QLatin1Char('[')))
            return QStringLiteral("anon");
        if (path.contains(QLatin1String(".so")))
            return QStringLiteral("libs");
        if (path.startsWith(QLatin1String("/memfd:")) || path.startsWith(QLatin1String("/dev/shm")) || path.startsWith(QLatin1String("/SYSV")))
            return QStringLiteral("shm");
        return QStringLiteral("files");
    });
}

void report(AppJourney &journey, const QString &moment)
{
    EventLoop::runFor(settleMs());
    const qint64 pid = journey.app().processId();
    const QMap<QString, qint64> status = ProcMemory::statusFields(pid);
    const QMap<QString, qint64> kinds = residentByKind(pid);
    const auto mb = [](qint64 kb) { return QString::number(kb / 1024.0, 'f', 0); };
    QString line = QStringLiteral("%1: VmRSS %2 MB, RssAnon %3 MB, RssFile %4 MB, threads %5 | resident:")
                       .arg(moment, -40)
                       .arg(mb(status.value(QStringLiteral("VmRSS"))), mb(status.value(QStringLiteral("RssAnon"))),
                            mb(status.value(QStringLiteral("RssFile"))))
                       .arg(status.value(QStringLiteral("Threads")));
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        line += QStringLiteral(" %1 %2").arg(it.key(), mb(it.value()));
    std::printf("%s\n", qPrintable(line));
    if (qEnvironmentVariableIsSet("PARLUNE_BENCH_TRIM_PROBE")) {
        // How much of it is memory the program freed but malloc kept: ask it to give that back.
        journey.run(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-ex"),
                                            QStringLiteral("call (int) malloc_trim(0)")},
                    nullptr, 60000);
        const QMap<QString, qint64> trimmed = ProcMemory::statusFields(pid);
        std::printf("%s  after malloc_trim(0): VmRSS %s MB, RssAnon %s MB\n", qPrintable(QString(42, QLatin1Char(' '))),
                    qPrintable(mb(trimmed.value(QStringLiteral("VmRSS")))), qPrintable(mb(trimmed.value(QStringLiteral("RssAnon")))));
    }
    std::fflush(stdout);
}

[[noreturn]] void fail(AppJourney &journey, const QString &why)
{
    std::fprintf(stderr, "memory bench: %s\n--- app log ---\n%s\n", qPrintable(why), journey.log().constData());
    std::exit(1);
}

const QString pillTitle = QStringLiteral("^Parlune Pill$");

// The pill's window, once it shows.
QRect openPill(AppJourney &journey)
{
    if (!journey.key(QStringLiteral("super+shift+space")) || !journey.waitForWindow(pillTitle))
        fail(journey, QStringLiteral("the pill did not open"));
    // Past the moment a first-run popover would appear.
    EventLoop::runFor(1500);
    return journey.geometry(journey.windows(pillTitle).first());
}

void closePill(AppJourney &journey)
{
    if (!journey.key(QStringLiteral("Escape")) || !journey.waitForNoWindow(pillTitle))
        fail(journey, QStringLiteral("the pill did not close"));
}

bool stored(AppJourney &journey, const QString &text)
{
    const auto conversations = journey.storedJson(QStringLiteral("Brenvoll/conversations.json"));
    return conversations && QString::fromStdString(conversations->dump()).contains(text);
}

// Clicks the icon whose tool tip reads `tip`, looked for along the input card's bottom line.
bool clickIcon(AppJourney &journey, QRect pill, const QString &tip, bool fromRight)
{
    for (int bottom : {44, 38, 50, 32, 56}) {
        for (int step = 0; step < 8; ++step) {
            const int offset = 30 + step * 31;
            const QPoint at(fromRight ? pill.right() - offset : pill.left() + offset, pill.bottom() - bottom);
            journey.moveMouse(at);
            if (journey.waitForScreenText(tip, 1500, QRect(pill.left() - 200, pill.top() - 200, pill.width() + 400, pill.height() + 400))) {
                journey.xdotool({QStringLiteral("click"), QStringLiteral("1")});
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    {
        // The same launch signed out, for the difference the account makes at rest.
        AppJourney signedOut;
        if (!signedOut.unavailableReason().isEmpty()) {
            std::fprintf(stderr, "memory bench: %s\n", qPrintable(signedOut.unavailableReason()));
            return 1;
        }
        qputenv("PARLUNE_MODEL_HUB_URL", signedOut.proxy.url().toString().toUtf8());
        signedOut.completeOnboarding();
        if (!signedOut.launch())
            fail(signedOut, QStringLiteral("the app did not launch signed out"));
        report(signedOut, QStringLiteral("after launch, signed out"));
        signedOut.terminate();
    }
    AppJourney journey;
    if (!journey.unavailableReason().isEmpty()) {
        std::fprintf(stderr, "memory bench: %s\n", qPrintable(journey.unavailableReason()));
        return 1;
    }
    // The on-device transcription model is not part of these figures: the hub answers "not found".
    qputenv("PARLUNE_MODEL_HUB_URL", journey.proxy.url().toString().toUtf8());
    journey.completeOnboardingSignedIn();
    if (!journey.launch())
        fail(journey, QStringLiteral("the app did not launch"));
    report(journey, QStringLiteral("after launch, signed in"));

    QRect pill = openPill(journey);
    report(journey, QStringLiteral("pill shown, empty"));
    for (int i = 1; i <= 15; ++i) {
        const QString answer = QStringLiteral("answer number %1 is here.").arg(i);
        journey.proxy.replyPieces = {QStringLiteral("Here is "), QStringLiteral("the ") + answer,
                                     QStringLiteral(" A second sentence makes the bubble a little longer, as replies are.")};
        // Every other question has the screen's text read, the rest send the picture alone.
        const QString question = i % 2 ? QStringLiteral("Question number %1: what should I look at on this screen?").arg(i)
                                       : QStringLiteral("Question number %1: is this code correct?").arg(i);
        if (!journey.type(question) || !journey.key(QStringLiteral("Return")))
            fail(journey, QStringLiteral("typing failed"));
        if (!EventLoop::runUntil([&] { return stored(journey, answer); }, 60000))
            fail(journey, QStringLiteral("answer %1 was not stored").arg(i));
        EventLoop::runFor(300);
    }
    QElapsedTimer sinceLastScreen;
    sinceLastScreen.start();
    report(journey, QStringLiteral("after a 30-message chat, pill shown"));
    closePill(journey);
    report(journey, QStringLiteral("after the chat, pill closed"));

    pill = openPill(journey);
    if (!clickIcon(journey, pill, QStringLiteral("New chat"), true))
        fail(journey, QStringLiteral("no new-chat button found"));
    EventLoop::runFor(1000);
    closePill(journey);
    report(journey, QStringLiteral("after a new chat, pill closed"));
    // The text recogniser's engines go two minutes after the chat's last screen was read.
    EventLoop::runFor(int(std::max<qint64>(0, 125000 - sinceLastScreen.elapsed())));
    report(journey, QStringLiteral("2 minutes after the last screen read"));

    pill = openPill(journey);
    if (!clickIcon(journey, pill, QStringLiteral("Start interview helper"), false))
        fail(journey, QStringLiteral("no interview toggle found"));
    if (!journey.waitForLog("Brenvoll InterviewSession: start()", 10000))
        fail(journey, QStringLiteral("the interview did not start"));
    EventLoop::runFor(2000);
    for (const QString &sentence : {QStringLiteral("Tell me about a project you are proud of."),
                                    QStringLiteral("I built a small tool that reads the screen and answers questions."),
                                    QStringLiteral("How did you test it, and what would you change?")})
        journey.speak(sentence);
    report(journey, QStringLiteral("during an interview"));
    if (!clickIcon(journey, pill, QStringLiteral("Interview listening"), false))
        fail(journey, QStringLiteral("no interview toggle to stop it"));
    EventLoop::runFor(1000);
    closePill(journey);
    report(journey, QStringLiteral("after the interview, pill closed"));

    journey.terminate();
    if (const QString path = qEnvironmentVariable("PARLUNE_BENCH_LOG"); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(journey.log());
    }
    return 0;
}
