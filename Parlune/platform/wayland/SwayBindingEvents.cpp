/*
 * Turns sway's binding events into gestures in two stages. A thread reads the socket, cuts the
 * bytes into messages, stamps them and puts them in a queue; deliverPending takes them out again
 * and passes each to handle, which parses the JSON and emits the signals. The queue and the writes
 * share one mutex. The static functions read command text, and both the events and the
 * configuration go through commandOf, so a line is judged the same way in either place.
 */
#include "platform/wayland/SwayBindingEvents.h"

#include "platform/Log.h"
#include "platform/wayland/SwayIpc.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

PARLUNE_LOGGING_CATEGORY(lcSwayBindings, "SwayBindingEvents")

using namespace SwayIpc;

namespace {
const QString nopPrefix = QStringLiteral("parlune-");

QStringList words(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.trimmed().split(space, Qt::SkipEmptyParts);
}

std::optional<SwayBindingEvents::Command> gestureAndPhase(const QString &gesture, const QString &phase, bool senderToo)
{
    // Both names must be known: one unknown word makes the whole command count as not Parlune's.
    const std::optional<KeyGesture> g = keyGestureFromString(gesture);
    const std::optional<GesturePhase> p = gesturePhaseFromString(phase);
    if (!g || !p)
        return std::nullopt;
    return SwayBindingEvents::Command{*g, *p, senderToo};
}
} // namespace

std::optional<SwayBindingEvents::Command> SwayBindingEvents::commandOf(const QString &command)
{
    // A list of commands (Parlune's own binding focuses its hold window first): the one that is ours.
    if (command.contains(u';')) {
        // The first part that is recognised wins. The parts hold no semicolon any more, so the
        // call into itself goes one level deep.
        for (const QString &part : command.split(u';')) {
            if (const std::optional<Command> ours = commandOf(part))
                return ours;
        }
        return std::nullopt;
    }
    QStringList w = words(command);
    // The size must be exact, so a further word makes it a foreign command. Cutting off the
    // prefix's eight characters leaves the bare gesture name; nop starts no process, hence false.
    if (w.size() == 3 && w.at(0) == QLatin1String("nop") && w.at(1).startsWith(nopPrefix))
        return gestureAndPhase(w.at(1).mid(nopPrefix.size()), w.at(2), false);
    if (w.isEmpty() || (w.at(0) != QLatin1String("exec") && w.at(0) != QLatin1String("exec_always")))
        return std::nullopt;
    w.removeFirst();
    if (!w.isEmpty() && w.at(0) == QLatin1String("--no-startup-id"))
        w.removeFirst();
    if (w.isEmpty())
        return std::nullopt;
    // Only the file name counts, so /usr/bin/parlune is known like a plain parlune. Taking the
    // program off the list means the sizes below count its arguments alone.
    const QString program = QFileInfo(w.takeFirst()).fileName();
    if (program == QLatin1String("parlune") && w.size() == 3 && w.at(0) == QLatin1String("--gesture"))
        return gestureAndPhase(w.at(1), w.at(2), true);
    if (program == QLatin1String("parlune-gesture") && w.size() == 2)
        return gestureAndPhase(w.at(0), w.at(1), true);
    return std::nullopt;
}

QList<SwayBindingEvents::Command> SwayBindingEvents::boundIn(const QString &configuration)
{
    QList<Command> bound;
    for (const QString &line : configuration.split(u'\n')) {
        QStringList w = words(line);
        if (w.isEmpty() || (w.at(0) != QLatin1String("bindsym") && w.at(0) != QLatin1String("bindcode")))
            continue;
        w.removeFirst();
        // Options such as --release stand between bindsym and the keys. In "bindsym --release F9
        // nop parlune-x tap" this leaves "F9 nop parlune-x tap", and dropping the keys leaves the
        // command.
        while (!w.isEmpty() && w.at(0).startsWith(QLatin1String("--")))
            w.removeFirst();
        if (w.size() < 2)
            continue;
        w.removeFirst(); // the keys
        if (const std::optional<Command> command = commandOf(w.join(u' ')))
            bound << *command;
    }
    return bound;
}

QList<KeyGesture> SwayBindingEvents::missingFrom(const QList<Command> &bound)
{
    QList<KeyGesture> missing;
    // Parlune's own lines go through the same parser as the user's. senderToo is not compared, so
    // an older exec line counts as present, and a gesture that lacks two phases is listed once.
    for (const Command &wanted : boundIn(swayBindingLines().join(u'\n'))) {
        const bool there = std::any_of(bound.cbegin(), bound.cend(), [&](const Command &command) {
            return command.gesture == wanted.gesture && command.phase == wanted.phase;
        });
        if (!there && !missing.contains(wanted.gesture))
            missing << wanted.gesture;
    }
    return missing;
}

SwayBindingEvents::SwayBindingEvents(const QString &socket, QObject *parent)
    : QObject(parent)
{
    // The thread's poll has no timeout; a write to this descriptor is what wakes it for the
    // destructor.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_fd = connectTo(socket);
    if (m_fd < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        // The failure takes the same path as a later loss, once the event loop runs. No thread is
        // started, so the destructor has none to join.
        QMetaObject::invokeMethod(
            this, [this, why] { handle(Arrived{0, {}, 0, true, why}); }, Qt::QueuedConnection);
        return;
    }
    // Subscribing comes before asking for the configuration, so a reload between the two is still
    // heard and asks again. The replies wait in the socket until the thread reads them.
    send(subscribe, R"(["binding","workspace"])");
    send(getConfig, {});
    m_thread = std::thread([this] { run(); });
}

SwayBindingEvents::~SwayBindingEvents()
{
    // The flag is set before the wake-up, so the woken thread sees it. The descriptors are closed
    // only after the join; closed earlier, the thread could still be polling their numbers.
    m_stop = true;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : {m_fd, m_wakeFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SwayBindingEvents::send(quint32 type, const QByteArray &payload)
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        writeMessage(m_fd, type, payload);
}

void SwayBindingEvents::run()
{
    // Keeps the start of a message whose rest has not come yet, from one round to the next.
    QByteArray bytes;
    while (!m_stop) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // An interrupted poll leaves revents at the zeros set above, so the round ends at the
        // continue below.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;
        // Hang-up and error go on to the read too: it finds the end, and whole messages that came
        // before it are still queued ahead of the loss.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const bool open = readAvailable(m_fd, &bytes);
        // One stamp for what came together: sway wrote it then, or a moment before.
        const qint64 now = GestureMessage::nowMs();
        quint32 type = 0;
        QByteArray payload;
        bool broken = false;
        while (takeMessage(&bytes, &type, &payload, &broken))
            arrive(Arrived{type, payload, now, false, {}});
        if (broken) {
            arrive(Arrived{0, {}, now, true, QStringLiteral("it sent what is no message")});
            return;
        }
        if (!open) {
            arrive(Arrived{0, {}, now, true, QStringLiteral("the compositor closed it")});
            return;
        }
    }
}

void SwayBindingEvents::arrive(Arrived arrived)
{
    // Only the message that finds the queue empty posts a call, since one call empties the queue.
    // If deliverPending was called directly in the meantime, the posted call finds nothing and
    // returns.
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        first = m_arrived.empty();
        m_arrived.push_back(std::move(arrived));
    }
    if (first)
        QMetaObject::invokeMethod(this, &SwayBindingEvents::deliverPending, Qt::QueuedConnection);
}

void SwayBindingEvents::deliverPending()
{
    for (;;) {
        Arrived next;
        {
            // Held only while taking one message: handle may reach send, which locks the same
            // mutex and would then block for good.
            std::lock_guard lock(m_mutex);
            if (m_arrived.empty())
                return;
            next = std::move(m_arrived.front());
            m_arrived.pop_front();
        }
        handle(next);
    }
}

void SwayBindingEvents::handle(const Arrived &arrived)
{
    if (arrived.lost) {
        m_listening = false;
        Log::warning(lcSwayBindings(), QStringLiteral("Brenvoll SwayBindingEvents: sway's command socket: %1; its key bindings "
                                                      "no longer reach Parlune")
                                           .arg(arrived.why));
        return;
    }
    const quint32 type = arrived.type;
    const QByteArray &payload = arrived.payload;
    // With exceptions off, bad JSON gives a discarded value, which is no object and is dropped
    // below.
    const nlohmann::json message = nlohmann::json::parse(payload.constData(), payload.constData() + payload.size(), nullptr, false);
    if (!message.is_object())
        return;
    // A reply carries the type of its request and an event has the top bit set, so 0 with that bit
    // cannot be taken for runCommand and one switch serves both.
    switch (type) {
    case subscribe:
        m_listening = message.value("success", false);
        if (m_listening)
            Log::line(lcSwayBindings(), QStringLiteral("Brenvoll SwayBindingEvents: listening to sway's key bindings"));
        else
            Log::warning(lcSwayBindings(), QStringLiteral("Brenvoll SwayBindingEvents: sway refused to tell its key bindings"));
        break;
    case getConfig:
        if (const auto config = message.find("config"); config != message.end() && config->is_string())
            Q_EMIT configurationRead(QString::fromStdString(config->get<std::string>()));
        break;
    case workspaceEvent:
        // A reload may have added or taken away the binding lines.
        if (message.value("change", std::string()) == "reload")
            send(getConfig, {});
        break;
    case bindingEvent: {
        const auto binding = message.find("binding");
        if (binding == message.end() || !binding->is_object())
            break;
        const auto command = binding->find("command");
        if (command == binding->end() || !command->is_string())
            break;
        if (const std::optional<Command> ours = commandOf(QString::fromStdString(command->get<std::string>())))
            Q_EMIT gesture(GestureMessage{ours->gesture, ours->phase, arrived.atMs}, ours->senderToo);
        else
            Q_EMIT otherBinding();
        break;
    }
    default:
        break;
    }
}
