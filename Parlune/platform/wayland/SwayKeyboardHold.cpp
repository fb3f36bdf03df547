#include "platform/wayland/SwayKeyboardHold.h"

#include "platform/Log.h"
#include "platform/linux/X11HeldPress.h"
#include "platform/wayland/SwayBindingEvents.h"
#include "platform/wayland/SwayIpc.h"

#include <QMap>
#include <QMetaObject>
#include <QRegularExpression>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <utility>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

PARLUNE_LOGGING_CATEGORY(lcSwayKeyboardHold, "SwayKeyboardHold")

using namespace SwayIpc;

namespace {

QByteArray forWindow(quint64 window)
{
    return QByteArrayLiteral("[id=") + QByteArray::number(window) + ']';
}

QByteArray ourWindow()
{
    return QByteArrayLiteral("[instance=\"^") + SwayKeyboardHold::windowInstance + QByteArrayLiteral("$\"]");
}
} // namespace

QList<QByteArray> SwayKeyboardHold::setUpCommands()
{
    // sway keeps these rules until it ends and has no command that takes one back: they name the
    // window by its instance, which no window but this one of Parlune's carries, never by its X
    // id, which X gives to another program's window once Parlune is gone. Each launch sends the
    // same two, and sway keeps a rule it already has only once.
    const QByteArray ours = ourWindow();
    // Never given the keys by sway itself, and out of sight from its first map on.
    return {QByteArrayLiteral("no_focus ") + ours,
            // Quoted, or the command socket would run all but the first of them at once.
            QByteArrayLiteral("for_window ") + ours + QByteArrayLiteral(" \"floating enable, border none, opacity 0, move scratchpad\"")};
}

QList<SwayKeyboardHold::PillBinding> SwayKeyboardHold::pillBindingsIn(const QString &configuration)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QList<PillBinding> found;
    QMap<QString, QString> variables;
    int depth = 0;
    for (const QString &raw : configuration.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.endsWith(u'{')) {
            ++depth;
            continue;
        }
        if (line.startsWith(u'}')) {
            depth = std::max(0, depth - 1);
            continue;
        }
        QStringList w = line.split(space, Qt::SkipEmptyParts);
        if (w.size() >= 3 && w.at(0) == QLatin1String("set") && w.at(1).startsWith(u'$')) {
            variables.insert(w.at(1), w.mid(2).join(u' '));
            continue;
        }
        if (depth > 0 || (w.at(0) != QLatin1String("bindsym") && w.at(0) != QLatin1String("bindcode")))
            continue;
        // Bound again at run time, where sway knows no variables and warns of nothing.
        QStringList head{w.takeFirst(), QStringLiteral("--no-warn")};
        while (!w.isEmpty() && w.at(0).startsWith(QLatin1String("--"))) {
            if (const QString flag = w.takeFirst(); flag != QLatin1String("--no-warn"))
                head << flag;
        }
        if (w.size() < 2)
            continue;
        // A key held on would run the binding again with every repeat, closing the pill it opened.
        if (!head.contains(QLatin1String("--no-repeat")))
            head << QStringLiteral("--no-repeat");
        head << w.takeFirst();
        QString command = w.join(u' ');
        // Quoted whole when bound again.
        if (command.contains(u'\'') || command.contains(u';'))
            continue;
        const std::optional<SwayBindingEvents::Command> ours = SwayBindingEvents::commandOf(command);
        if (!ours || ours->gesture != KeyGesture::Pill)
            continue;
        QString keys = head.join(u' ');
        // The longest name first, so that $mod2 is not read as $mod and a 2.
        QStringList names = variables.keys();
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &name : std::as_const(names)) {
            keys.replace(name, variables.value(name));
            command.replace(name, variables.value(name));
        }
        found.append(PillBinding{keys.toUtf8(), command.toUtf8()});
    }
    return found;
}

QByteArray SwayKeyboardHold::bindCommand(const PillBinding &binding, qint64 focusing)
{
    // Quoted, or the command socket would run the list's later commands at once.
    return binding.head + QByteArrayLiteral(" '") + (focusing > 0 ? focusCommand(focusing) + QByteArrayLiteral("; ") : QByteArray())
        + binding.command + '\'';
}

QByteArray SwayKeyboardHold::focusCommand(qint64 container)
{
    return QByteArrayLiteral("[con_id=") + QByteArray::number(container) + QByteArrayLiteral("] focus");
}

namespace {
qint64 containerIn(const nlohmann::json &node, quint64 window)
{
    if (!node.is_object())
        return 0;
    if (const auto x = node.find("window"); x != node.end() && x->is_number_unsigned() && x->get<quint64>() == window) {
        const auto id = node.find("id");
        return id != node.end() && id->is_number_integer() ? id->get<qint64>() : 0;
    }
    for (const char *children : {"nodes", "floating_nodes"}) {
        const auto list = node.find(children);
        if (list == node.end() || !list->is_array())
            continue;
        for (const nlohmann::json &child : *list) {
            if (const qint64 found = containerIn(child, window))
                return found;
        }
    }
    return 0;
}
} // namespace

qint64 SwayKeyboardHold::containerOf(const QByteArray &tree, quint64 window)
{
    return containerIn(nlohmann::json::parse(tree.constData(), tree.constData() + tree.size(), nullptr, false), window);
}

QByteArray SwayKeyboardHold::takeKeysCommand(quint64 window)
{
    // Focusing a window of the scratchpad shows it, with the keys.
    return forWindow(window) + QByteArrayLiteral(" focus");
}

QByteArray SwayKeyboardHold::putAwayCommand(quint64 window)
{
    // sway gives the keys to the window focused before it.
    return forWindow(window) + QByteArrayLiteral(" move scratchpad");
}

SwayKeyboardHold::SwayKeyboardHold(const QString &socket, QObject *parent)
    : KeyboardHold(parent)
    , m_socketPath(socket)
{
    m_thread.start([this] { run(); });
}

SwayKeyboardHold::~SwayKeyboardHold()
{
    m_thread.stop();
    {
        std::lock_guard lock(m_mutex);
        if (m_taken)
            giveBackLocked(m_giveBackAt);
        // The lines as the configuration has them, for the next Parlune and its window.
        bindLocked(false);
    }
    m_thread.closeWindow();
    for (const int fd : {m_events, m_commands}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool SwayKeyboardHold::begin()
{
    std::lock_guard lock(m_mutex);
    if (!m_ready)
        return false;
    // sway's event usually reached the thread first; otherwise the keys are taken now.
    if (!m_taken) {
        m_takeWanted = true;
        m_thread.wake();
    }
    Log::line(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the keys are held for the pill"));
    return true;
}

QList<KeyboardHold::Press> SwayKeyboardHold::end()
{
    std::lock_guard lock(m_mutex);
    m_takeWanted = false;
    // Ended by the pill: whatever reached the hold until it let go is the pill's, however long it took.
    if (m_taken)
        giveBackLocked(Clock::time_point::max());
    const QList<Press> presses = std::exchange(m_held, {});
    m_earlyKeys = false;
    m_heard.clear();
    m_hearFrom.reset();
    m_hearing = false;
    m_thread.wake();
    return presses;
}

bool SwayKeyboardHold::isHolding() const
{
    std::lock_guard lock(m_mutex);
    return m_taken || m_takeWanted;
}

bool SwayKeyboardHold::hasTheKeys() const
{
    std::lock_guard lock(m_mutex);
    return m_taken;
}

qsizetype SwayKeyboardHold::heldCount() const
{
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

void SwayKeyboardHold::holdOnHotKey(bool hold)
{
    m_armed = hold;
    m_thread.wake();
}

bool SwayKeyboardHold::readMessage(int fd, QByteArray *buffer, quint32 *type, QByteArray *payload, Clock::time_point deadline)
{
    for (;;) {
        bool broken = false;
        if (takeMessage(buffer, type, payload, &broken))
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (broken || left <= 0 || m_thread.isStopping())
            return false;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, int(left)) > 0 && !readAvailable(fd, buffer))
            return false;
    }
}

bool SwayKeyboardHold::connectToSway()
{
    m_events = connectTo(m_socketPath);
    m_commands = connectTo(m_socketPath);
    m_whyNot = QStringLiteral("sway's command socket did not answer");
    if (m_events < 0 || m_commands < 0 || !writeMessage(m_events, subscribe, QByteArrayLiteral(R"(["binding","workspace"])")))
        return false;
    quint32 type = 0;
    QByteArray answer;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    bool subscribed = false;
    while (!subscribed && readMessage(m_events, &m_eventBytes, &type, &answer, deadline)) {
        if (type == subscribe) {
            m_whyNot = QStringLiteral("sway refused to tell its key bindings");
            if (!nlohmann::json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false).value("success", false))
                return false;
            subscribed = true;
        }
    }
    if (!subscribed)
        return false;
    // A Parlune that was killed may have left the pill's lines bound with its window's focus,
    // which fails without that window: they are as the configuration has them until this one's
    // window is there.
    m_whyNot = QStringLiteral("sway did not tell its configuration");
    if (!writeMessage(m_commands, getConfig, {}))
        return false;
    do {
        if (!readMessage(m_commands, &m_answerBytes, &type, &answer, deadline))
            return false;
    } while (type != getConfig);
    const nlohmann::json reply = nlohmann::json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
    if (reply.is_object() && reply.contains("config") && reply["config"].is_string())
        m_pillBindings = pillBindingsIn(QString::fromStdString(reply["config"].get<std::string>()));
    for (const PillBinding &binding : std::as_const(m_pillBindings)) {
        if (!writeMessage(m_commands, runCommand, bindCommand(binding, 0))
            || !readMessage(m_commands, &m_answerBytes, &type, &answer, deadline))
            return false;
    }
    m_bindingsFocus = false;
    return true;
}

bool SwayKeyboardHold::commandLocked(const QByteArray &payload)
{
    if (m_commands < 0 || !writeMessage(m_commands, runCommand, payload))
        return false;
    ++m_written;
    return true;
}

bool SwayKeyboardHold::openWindow()
{
    quint64 created = 0;
    // The keys sway gives the window through the pill's binding, before the hold has read of it.
    Display *display = m_thread.createWindow(KeyPressMask, false, &created, &m_whyNot);
    if (!display)
        return false;
    const Window window = created;
    // And every key the X server hears, also those it gives to no window.
    int xiEvent = 0;
    int xiError = 0;
    int major = 2;
    int minor = 2;
    if (XQueryExtension(display, "XInputExtension", &m_xiOpcode, &xiEvent, &xiError) && XIQueryVersion(display, &major, &minor) == Success) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    } else {
        m_xiOpcode = -1;
    }
    // A window of this type floats in sway from its first map on.
    KeyboardHoldThread::setAtoms(display, window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_UTILITY"});
    KeyboardHoldThread::setAtoms(display, window, "_NET_WM_STATE", {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    {
        std::lock_guard lock(m_mutex);
        m_thread.keep(display, window);
    }

    // The rules are with sway before the window maps.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    const QList<QByteArray> setUp = setUpCommands();
    for (const QByteArray &command : setUp) {
        std::lock_guard lock(m_mutex);
        if (!commandLocked(command))
            return false;
    }
    for (qsizetype answered = 0; answered < setUp.size(); ++answered) {
        quint32 type = 0;
        QByteArray answer;
        if (!readMessage(m_commands, &m_answerBytes, &type, &answer, deadline) || !allSucceeded(answer)) {
            m_whyNot = QStringLiteral("sway refused its rules (%1)").arg(QString::fromUtf8(answer));
            return false;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        XMapWindow(display, window);
        XFlush(display);
    }
    // Ready once sway has it (the window maps when Xwayland has drawn it).
    while (Clock::now() < deadline && !m_thread.isStopping()) {
        {
            std::lock_guard lock(m_mutex);
            if (!commandLocked(forWindow(window) + QByteArrayLiteral(" nop")))
                return false;
        }
        quint32 type = 0;
        QByteArray answer;
        if (!readMessage(m_commands, &m_answerBytes, &type, &answer, deadline))
            return false;
        if (allSucceeded(answer)) {
            // Its container, which the pill's lines focus by.
            m_whyNot = QStringLiteral("sway did not list the window");
            if (!writeMessage(m_commands, getTree, {}))
                return false;
            do {
                if (!readMessage(m_commands, &m_answerBytes, &type, &answer, deadline))
                    return false;
            } while (type != getTree);
            m_container = containerOf(answer, window);
            return m_container > 0;
        }
        pollfd none{m_thread.wakeFd(), POLLIN, 0};
        ::poll(&none, 1, 50);
    }
    m_whyNot = QStringLiteral("sway did not show the window");
    return false;
}

void SwayKeyboardHold::run()
{
    if (!connectToSway() || !openWindow()) {
        Log::warning(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: %1; what is typed right after the pill's key "
                                                          "goes to the window in front until the pill shows")
                                               .arg(m_whyNot));
        return;
    }
    // Every answer so far was read on the way here; the loop counts the ones that follow.
    m_written = m_answered = 0;
    m_ready = true;
    // The loop binds the pill's lines with the window's focus at once if the pill is hidden.
    m_thread.wake();
    Log::line(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: ready to hold the keys for the pill on sway"));
    const int xfd = ConnectionNumber(m_thread.display());
    while (!m_thread.isStopping()) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_taken)
                timeoutMs = KeyboardHoldThread::msUntil(m_giveBackAt);
            // Xlib reads the events that come before an answer off the connection while it waits
            // for the answer (to the keyboard grab, say): the socket then tells nothing of them.
            if (XEventsQueued(m_thread.display(), QueuedAlready) > 0)
                timeoutMs = 0;
        }
        pollfd fds[4] = {{m_events, POLLIN, 0}, {m_commands, POLLIN, 0}, {m_thread.wakeFd(), POLLIN, 0}, {xfd, POLLIN, 0}};
        ::poll(fds, 4, timeoutMs);
        if (fds[2].revents & POLLIN)
            m_thread.takeWakes();
        // The tests' stand-in for a loaded machine: this thread reads of sway's events late, after
        // the GUI thread has shown the pill.
        if (const int stallMs = qEnvironmentVariableIntValue("PARLUNE_TEST_STALL_KEYBOARD_HOLD_MS"); stallMs > 0 && (fds[0].revents & POLLIN))
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
        std::lock_guard lock(m_mutex);
        if (m_thread.isStopping())
            break;
        // Keys first: what came before anything else belongs to the hold.
        readKeysLocked(m_giveBackAt);
        bool lost = false;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            lost = !readAvailable(m_events, &m_eventBytes);
            readEventsLocked();
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            lost = lost || !readAvailable(m_commands, &m_answerBytes);
            quint32 type = 0;
            QByteArray answer;
            bool broken = false;
            while (takeMessage(&m_answerBytes, &type, &answer, &broken)) {
                if (type == runCommand)
                    ++m_answered;
                if (type == getConfig) {
                    const nlohmann::json reply = nlohmann::json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
                    if (reply.is_object() && reply.contains("config") && reply["config"].is_string()) {
                        m_pillBindings = pillBindingsIn(QString::fromStdString(reply["config"].get<std::string>()));
                        m_bindingsFocus.reset();
                    }
                } else if (!allSucceeded(answer))
                    Log::warning(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: sway refused a command: %1")
                                                           .arg(QString::fromUtf8(answer)));
            }
            lost = lost || broken;
        }
        if (m_takeWanted) {
            m_takeWanted = false;
            // With the lines bound with the focus, the key itself gave the window the keys.
            takeKeysLocked(m_boundWithFocus);
        }
        if (!lost)
            bindLocked(m_armed);
        // sway runs the lines bound with the focus once it has answered for them.
        m_boundWithFocus = m_bindingsFocus.value_or(false) && m_answered >= m_focusBoundAt;
        if (m_taken && Clock::now() >= m_giveBackAt) {
            // What it kept stays for end().
            giveBackLocked(m_giveBackAt);
            Log::line(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: the hold ran out and gave the keyboard back"));
            QMetaObject::invokeMethod(this, [this] { Q_EMIT expired(); }, Qt::QueuedConnection);
        }
        if (lost) {
            if (m_taken)
                giveBackLocked(m_giveBackAt);
            bindLocked(false);
            m_ready = false;
            Log::warning(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: sway's command socket closed; the keys are no "
                                                              "longer held for the pill"));
            break;
        }
    }
}

void SwayKeyboardHold::readEventsLocked()
{
    quint32 type = 0;
    QByteArray payload;
    bool broken = false;
    while (takeMessage(&m_eventBytes, &type, &payload, &broken)) {
        if (type != bindingEvent && type != workspaceEvent)
            continue;
        const nlohmann::json message = nlohmann::json::parse(payload.constData(), payload.constData() + payload.size(), nullptr, false);
        // A reload binds the lines as the configuration has them again.
        if (type == workspaceEvent) {
            if (message.is_object() && message.value("change", std::string()) == "reload")
                writeMessage(m_commands, getConfig, {});
            continue;
        }
        if (!message.is_object() || !message.contains("binding") || !message["binding"].is_object())
            continue;
        const nlohmann::json &binding = message["binding"];
        if (!binding.contains("command") || !binding["command"].is_string())
            continue;
        const std::optional<SwayBindingEvents::Command> command =
            SwayBindingEvents::commandOf(QString::fromStdString(binding["command"].get<std::string>()));
        if (!command || command->gesture != KeyGesture::Pill || command->phase == GesturePhase::Release)
            continue;
        qCDebug(lcSwayKeyboardHold, "the pill's binding read at %lld ms", qint64(GestureMessage::nowMs()));
        // Read late, the pill may have shown already: the hold the pill began takes the keys all the same.
        if ((m_armed || m_takeWanted) && !m_taken) {
            // The X server's times are the monotonic clock's milliseconds.
            m_hearFrom = static_cast<unsigned long>(GestureMessage::nowMs()) & 0xffffffffUL;
            m_hearing = true;
        }
        if (m_armed || m_takeWanted)
            takeKeysLocked(binding["command"].get<std::string>().rfind(focusCommand(m_container).toStdString(), 0) == 0);
        else if (m_bindingsFocus.value_or(false) && !m_taken)
            // The pill showed as the key went: the keys go back where they were.
            commandLocked(putAwayCommand(m_thread.window()));
    }
    if (broken)
        m_eventBytes.clear();
}

void SwayKeyboardHold::readKeysLocked(Clock::time_point until)
{
    Display *display = m_thread.display();
    while (display && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == GenericEvent && event.xcookie.extension == m_xiOpcode) {
            hearLocked(&event);
            continue;
        }
        if (event.type != KeyPress)
            continue;
        // The window has it: it was never lost.
        m_heard.removeIf([&](const HeardKey &key) { return key.keycode == event.xkey.keycode && key.time == event.xkey.time; });
        // Given the keys by the pill's binding, the window had them before its event was read.
        const bool early = !m_taken && m_armed && event.xkey.window == Window(m_thread.window());
        // A key read after the hold ran out was typed for another window: the process was stopped.
        // Once the keyboard is held every key comes through the hold, also those read before sway
        // has said it gave the window the keys.
        const bool kept = early || ((m_taken || m_grabbed) && Clock::now() < until);
        qCDebug(lcSwayKeyboardHold, "key %u at X time %lu to window 0x%lx read at %lld ms: %s", event.xkey.keycode,
                event.xkey.time, event.xkey.window, qint64(GestureMessage::nowMs()),
                early ? "kept, before the binding was read" : kept ? "kept" : "let go");
        if (!kept)
            continue;
        m_earlyKeys = m_earlyKeys || early;
        // Read through the keymap it was typed with: the next keyboard may bring another.
        const Press press = x11HeldPress(display, event.xkey.keycode, event.xkey.state);
        if (press.key || !press.text.isEmpty())
            m_held.append(press);
    }
}

void SwayKeyboardHold::hearLocked(XEvent *event)
{
    Display *display = m_thread.display();
    if (!XGetEventData(display, &event->xcookie))
        return;
    const auto *raw = static_cast<const XIRawEvent *>(event->xcookie.data);
    const auto keycode = unsigned(raw->detail);
    const unsigned int modifier = XkbKeysymToModifiers(display, XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0));
    if (event->xcookie.evtype == XI_RawKeyRelease) {
        m_modifiers &= ~modifier;
    } else if (modifier) {
        m_modifiers |= modifier;
    } else if (m_hearFrom && !m_taken && qint32(quint32(raw->time) - quint32(*m_hearFrom)) >= 0) {
        m_heard.append(HeardKey{keycode, raw->time, m_modifiers});
    }
    XFreeEventData(display, &event->xcookie);
}

void SwayKeyboardHold::takeKeysLocked(bool focusedBySway)
{
    if (m_taken || !m_ready)
        return;
    // The tests' stand-in for a loaded machine: the keys typed next reach this connection before
    // the X server's answer to the grab.
    if (const int stallMs = qEnvironmentVariableIntValue("PARLUNE_TEST_STALL_KEYBOARD_GRAB_MS"); stallMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    Display *display = m_thread.display();
    // The keyboard is held before sway hands the keys over, so none goes astray in between.
    const int status = XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status != GrabSuccess) {
        m_heard.clear();
        m_hearFrom.reset();
        m_hearing = false;
        Log::warning(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: another program holds the keyboard"));
        return;
    }
    XFlush(display);
    m_grabbed = true;
    qCDebug(lcSwayKeyboardHold, "the keyboard held at %lld ms", qint64(GestureMessage::nowMs()));
    // The tests' stand-in for a loaded machine: keys come through the grab before they are read.
    if (const int stallMs = qEnvironmentVariableIntValue("PARLUNE_TEST_STALL_AFTER_KEYBOARD_GRAB_MS"); stallMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    // What the X server heard before the grab came before the grab's answer: the keys that reached
    // the window are read now; those it gave to no window (sway's focus request waited behind
    // them) are the hold's all the same, and came first.
    // What the window held before is stale unless it came since the pill's key.
    if (!std::exchange(m_earlyKeys, false))
        m_held.clear();
    readKeysLocked(Clock::time_point::max());
    m_earlyKeys = false;
    QList<Press> lost;
    for (const HeardKey &key : std::as_const(m_heard)) {
        qCDebug(lcSwayKeyboardHold, "key %u at X time %lu reached no window: kept", key.keycode, key.time);
        const Press press = x11HeldPress(display, key.keycode, key.state);
        if (press.key || !press.text.isEmpty())
            lost.append(press);
    }
    m_heard.clear();
    m_hearFrom.reset();
    m_hearing = false;
    m_held = lost + m_held;
    m_taken = true;
    m_giveBackAt = Clock::now() + std::chrono::milliseconds(m_longestMs.load());
    // Given the keys by the pill's key, the window may have lost them to the pill since (the pill
    // mapped before this thread read of the key): they are never taken back from it.
    if (!focusedBySway)
        commandLocked(takeKeysCommand(m_thread.window()));
    Log::line(lcSwayKeyboardHold(), QStringLiteral("Brenvoll KeyboardHold: sway gave the keys to Parlune for the pill"));
}

void SwayKeyboardHold::giveBackLocked(Clock::time_point until)
{
    // The tests' stand-in for a loaded machine: keys are typed while the hold hands the keyboard back.
    if (const int stallMs = qEnvironmentVariableIntValue("PARLUNE_TEST_STALL_KEYBOARD_GIVE_BACK_MS"); stallMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    qCDebug(lcSwayKeyboardHold, "the keyboard given back at %lld ms", qint64(GestureMessage::nowMs()));
    XUngrabKeyboard(m_thread.display(), CurrentTime);
    // Keys the server sent before it had the keyboard back still belong to the hold; those after
    // go where the focus is.
    XSync(m_thread.display(), False);
    readKeysLocked(until);
    m_grabbed = false;
    commandLocked(putAwayCommand(m_thread.window()));
    m_taken = false;
}

void SwayKeyboardHold::bindLocked(bool focusing)
{
    if (m_commands < 0 || m_pillBindings.isEmpty() || m_bindingsFocus == focusing || (focusing && !m_ready))
        return;
    for (const PillBinding &binding : std::as_const(m_pillBindings))
        commandLocked(bindCommand(binding, focusing ? m_container : 0));
    m_bindingsFocus = focusing;
    m_focusBoundAt = m_written;
    m_boundWithFocus = false;
}
