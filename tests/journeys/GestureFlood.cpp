/*
 * Sends a fixed round of gestures to the running app over one local socket connection, at a steady
 * rate. Before each gesture the event loop turns until its due time, and that same wait watches
 * the app's process and sends the optional SIGTERM. Losing the app or the socket ends the loop
 * early, with the reason kept in the result.
 */
#include "journeys/GestureFlood.h"

#include "journeys/AppJourney.h"
#include "platform/KeyGesture.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <array>
#include <utility>

#include <csignal>

GestureFlood::Result GestureFlood::sendTo(AppJourney &journey) const
{
    // One round of ten: every gesture that shows or hides a window, starts a recording or asks the
    // model, overlapping one another; the first dictation is held half a second (it records), the
    // second is a tap (it opens or closes the pill).
    using G = KeyGesture;
    using P = GesturePhase;
    // At 10 a second the first dictation lasts from index 0 to 5, 500 ms, and the second from 8 to
    // 9, 100 ms; another rate changes both holds.
    static constexpr std::array<std::pair<G, P>, 10> round{{
        {G::Dictation, P::Press},
        {G::AICommand, P::Tap},
        {G::Pill, P::Tap},
        {G::Notch, P::Tap},
        {G::Pill, P::Tap},
        {G::Dictation, P::Release},
        {G::Notch, P::Tap},
        {G::AICommand, P::Tap},
        {G::Dictation, P::Press},
        {G::Dictation, P::Release},
    }};

    Result result;
    const QString path = QDir(journey.environment().value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("parlune.sock"));
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(5000)) {
        result.stopped = QStringLiteral("the app's socket took no connection: ") + socket.errorString();
        result.appRan = journey.app().state() == QProcess::Running;
        return result;
    }
    const auto running = [&] { return journey.app().state() == QProcess::Running; };
    const qint64 total = qint64(seconds) * perSecond;
    QElapsedTimer clock;
    clock.start();
    const auto terminateIfDue = [&] {
        // The running check matters: QProcess gives process id 0 once the app has ended, and kill
        // on 0 signals the test's own process group.
        if (terminateAtMs >= 0 && !result.terminated && clock.elapsed() >= terminateAtMs && running()) {
            ::kill(static_cast<pid_t>(journey.app().processId()), SIGTERM);
            result.terminated = true;
        }
    };
    for (qint64 i = 0; i < total; ++i) {
        EventLoop::runUntil(
            [&] {
                terminateIfDue();
                // Due times count from the start, so one late gesture does not delay the rest: at
                // 10 a second, gesture 25 is due at 2500 ms.
                return !running() || clock.elapsed() >= i * 1000 / perSecond;
            },
            60000);
        // Checked before the socket, because an app that ends drops its connection too.
        if (!running()) {
            result.stopped = QStringLiteral("the app ended after %1 s").arg(clock.elapsed() / 1000.0, 0, 'f', 1);
            break;
        }
        if (socket.state() != QLocalSocket::ConnectedState) {
            result.stopped = QStringLiteral("the app closed the socket after %1 s").arg(clock.elapsed() / 1000.0, 0, 'f', 1);
            break;
        }
        const auto [gesture, phase] = round[size_t(i) % round.size()];
        socket.write((GestureMessage{gesture, phase, GestureMessage::nowMs()}.toLine() + QLatin1Char('\n')).toUtf8());
        socket.flush();
        ++result.sent;
    }
    socket.disconnectFromServer();
    // What the last gestures started has its moment to go wrong too.
    EventLoop::runUntil([&] { return !running(); }, 2000);
    result.appRan = running();
    if (!result.appRan && result.stopped.isEmpty())
        result.stopped = QStringLiteral("the app ended as the flood ended");
    return result;
}
