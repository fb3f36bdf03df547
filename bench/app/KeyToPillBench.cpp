// From the pill's key to the pill on the screen, on sway and on X11 in the same run: the real
// `parlune` from a fresh, signed-in home on each desktop, the key sent from a keyboard that stays
// plugged in for the whole run, as a user's does (XTest's keyboard on X11; one virtual keyboard on
// sway, whose binding line Parlune hears as sway's binding event), timed from the key until the X
// server maps the pill's window (read from the X server's own notices, not by polling). Between
// keys the user types into the program in front, closes the pill with Escape, all on that keyboard.
// A program that plugs a new keyboard in per key (wtype) would make Xwayland compile a keymap at
// each key, which no key of a real keyboard costs. Then what a desktop's binding that runs a
// command costs before the gesture is on its way: `parlune-gesture` and `parlune --gesture`
// started to their usage line, and `parlune-gesture pill tap` handing the gesture to the running app.
// Goal: sway within 1.5 × X11.
//
// Run: bench/app/run-key-to-pill-bench.sh [build folder]   (inside it: scripts/with-test-services.sh)
// PARLUNE_BENCH_RUNS (default 10): keys per desktop.
#include "journeys/AppJourney.h"
#include "support/EventLoop.h"
#include "support/WaylandKeyboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <poll.h>

namespace {

int runs()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("PARLUNE_BENCH_RUNS", &ok);
    return ok && n > 0 ? n : 10;
}

struct Figures {
    double min = 0, median = 0, max = 0;
};

Figures figuresOf(QList<double> ms)
{
    if (ms.isEmpty())
        return {};
    std::sort(ms.begin(), ms.end());
    return {ms.first(), ms.at(ms.size() / 2), ms.last()};
}

void print(const char *what, const QList<double> &ms)
{
    const Figures f = figuresOf(ms);
    std::printf("%-58s median %8.1f ms  (min %7.1f, max %7.1f, %lld runs)\n", what, f.median, f.min, f.max, qlonglong(ms.size()));
    std::fflush(stdout);
}

// The X server's notices of windows mapped at the top of its tree (frames of a window manager
// included), and whether one of them is, or holds, the window named `title`.
class MapWatch
{
public:
    MapWatch(const QString &display, QByteArray title)
        : m_title(std::move(title))
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_netName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }

    bool isUp() const { return m_root != 0; }

    // Returns once the X server has answered a question asked now.
    void roundTrip() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    // Drops the notices so far.
    void drain()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // Waits for the window to map; the milliseconds of `clock` then, or -1.
    double waitForMap(const QElapsedTimer &clock, int timeoutMs)
    {
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (clock.elapsed() < timeoutMs) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
                std::free(event);
                if (mapped && isOrHolds(window, 2))
                    return double(clock.nsecsElapsed()) / 1e6;
            }
            ::poll(&fd, 1, 20);
        }
        return -1;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }

    bool named(xcb_window_t window)
    {
        for (const auto &[property, type] : {std::pair{m_netName, m_utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
            xcb_get_property_reply_t *reply =
                xcb_get_property_reply(m_connection, xcb_get_property(m_connection, 0, window, property, type, 0, 256), nullptr);
            const bool same = reply && QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                                                  xcb_get_property_value_length(reply)) == m_title;
            std::free(reply);
            if (same)
                return true;
        }
        return false;
    }

    bool isOrHolds(xcb_window_t window, int depth)
    {
        if (named(window))
            return true;
        if (depth == 0)
            return false;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        bool found = false;
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
                found = isOrHolds(children[i], depth - 1);
            std::free(tree);
        }
        return found;
    }

    QByteArray m_title;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netName = 0;
    xcb_atom_t m_utf8 = 0;
};

// The user's keyboard on the journey's desktop: the X server's XTest keyboard, or one virtual
// keyboard of the Wayland compositor.
class Keyboard
{
public:
    explicit Keyboard(const AppJourney &journey)
    {
        const QProcessEnvironment environment = journey.environment();
        if (environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
            m_wayland = std::make_unique<WaylandKeyboard>(environment.value(QStringLiteral("WAYLAND_DISPLAY")));
        else
            m_x = XOpenDisplay(journey.display().toLocal8Bit().constData());
    }
    ~Keyboard()
    {
        if (m_x)
            XCloseDisplay(m_x);
    }

    bool isReady() const { return m_wayland ? m_wayland->isReady() : m_x != nullptr; }

    // Keysym names, pressed in order and released in reverse.
    bool tap(const QStringList &keys)
    {
        if (m_wayland)
            return m_wayland->tap(keys);
        QList<KeyCode> codes;
        for (const QString &name : keys) {
            const KeyCode code = XKeysymToKeycode(m_x, XStringToKeysym(name.toLatin1().constData()));
            if (code == 0)
                return false;
            codes << code;
        }
        for (const KeyCode code : std::as_const(codes))
            XTestFakeKeyEvent(m_x, code, True, CurrentTime);
        for (auto it = codes.crbegin(); it != codes.crend(); ++it)
            XTestFakeKeyEvent(m_x, *it, False, CurrentTime);
        XSync(m_x, False);
        return true;
    }

private:
    std::unique_ptr<WaylandKeyboard> m_wayland;
    Display *m_x = nullptr;
};

struct KeyToPill {
    QList<double> ms;                // the key after the user typed on the same keyboard
    QList<double> afterOtherKeyboard; // sway: the key right after another keyboard's keys
    int missed = 0;                   // keys after which no pill mapped within the time allowed
};

// The pill's key to the pill mapped, `runs()` times; the pill is closed with Escape between keys.
// On sway each run also times the key right after another keyboard typed, as the first key after
// Parlune pasted through its own virtual keyboard is: the compositor then hands the user's keymap
// to every client again, and Xwayland compiles it before it maps any window.
KeyToPill keyToPill(AppJourney::Desktop desktop)
{
    AppJourney journey(desktop == AppJourney::Desktop::Sway ? AppJourney::onSway() : AppJourney::Options{});
    if (!journey.unavailableReason().isEmpty()) {
        std::fprintf(stderr, "key to pill bench: %s\n", qPrintable(journey.unavailableReason()));
        return {};
    }
    qputenv("PARLUNE_MODEL_HUB_URL", journey.proxy.url().toString().toUtf8());
    journey.completeOnboardingSignedIn();
    if (!journey.launch() || !journey.startTarget()) {
        std::fprintf(stderr, "key to pill bench: the app or its target did not start:\n%s\n", journey.log().right(3000).constData());
        return {};
    }
    const bool sway = desktop == AppJourney::Desktop::Sway;
    MapWatch watch(journey.display(), "Parlune Pill");
    Keyboard keyboard(journey);
    std::unique_ptr<Keyboard> other = sway ? std::make_unique<Keyboard>(journey) : nullptr;
    if (!watch.isUp() || !keyboard.isReady() || (other && !other->isReady())) {
        std::fprintf(stderr, "key to pill bench: no watch of the X server or no keyboard on %s\n", qPrintable(journey.display()));
        return {};
    }
    const QStringList pillKey{QStringLiteral("Super_L"), QStringLiteral("Shift_L"), QStringLiteral("space")};
    // Closes the pill if it shows, once it has the keys, which sway gives it a moment after it maps.
    const auto close = [&] {
        for (int tries = 0; tries < 5; ++tries) {
            EventLoop::runFor(1000);
            keyboard.tap({QStringLiteral("Escape")});
            if (journey.waitForNoWindow(QStringLiteral("^Parlune Pill$"), 3000))
                return true;
        }
        return false;
    };
    // The pill's key and the pill closed again; its milliseconds, -1 when the pill did not map in
    // time, or nothing when it would not close.
    const auto pillOnce = [&](Keyboard *before) -> std::optional<double> {
        EventLoop::runFor(1500); // past a first-run popover, and the last close
        // What came just before the key: typing into the program in front.
        for (const char *letter : {"h", "i"})
            before->tap({QString::fromLatin1(letter)});
        // Xwayland has answered once it is done with what those keys made it do.
        watch.roundTrip();
        EventLoop::runFor(300);
        watch.drain();
        QElapsedTimer clock;
        clock.start();
        const double mapped = keyboard.tap(pillKey) ? watch.waitForMap(clock, 20000) : -1;
        if (mapped < 0)
            std::fprintf(stderr, "key to pill bench: the pill did not show on %s within 20 s:\n%s\n", sway ? "sway" : "X11",
                         journey.log().right(3000).constData());
        if (!close()) {
            std::fprintf(stderr, "key to pill bench: the pill did not close\n");
            return std::nullopt;
        }
        if (sway)
            journey.activateTarget();
        return mapped;
    };
    KeyToPill timings;
    for (int i = -1; i < runs() && timings.missed < 3; ++i) { // the first one warms up
        const std::optional<double> ms = pillOnce(&keyboard);
        const std::optional<double> afterOther = other && ms ? pillOnce(other.get()) : 0.0;
        if (!ms || !afterOther)
            break;
        if (i < 0)
            continue;
        if (*ms >= 0)
            timings.ms << *ms;
        if (other && *afterOther >= 0)
            timings.afterOtherKeyboard << *afterOther;
        timings.missed += int(*ms < 0) + int(*afterOther < 0);
    }
    journey.terminate();
    return timings;
}

// A command started `runs()` times, each to its end; its wall milliseconds.
QList<double> startUps(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QList<double> ms;
    for (int i = -1; i < runs(); ++i) {
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return {};
        if (i >= 0)
            ms << double(clock.nsecsElapsed()) / 1e6;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString binary = qEnvironmentVariable("PARLUNE_BINARY");
    const QString sender = QFileInfo(binary).dir().filePath(QStringLiteral("parlune-gesture"));
    std::printf("load average at start: %s", qPrintable(QString::fromLatin1([] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    return load.open(QIODevice::ReadOnly) ? load.readAll() : QByteArray("?\n");
                }())));

    const KeyToPill x11 = keyToPill(AppJourney::Desktop::X11);
    const KeyToPill sway = keyToPill(AppJourney::Desktop::Sway);
    print("X11: Super+Shift+Space to the pill mapped", x11.ms);
    print("sway (binding event): Super+Shift+Space to the pill mapped", sway.ms);
    if (!x11.ms.isEmpty() && !sway.ms.isEmpty())
        std::printf("sway / X11 (medians): %.2f x   (goal: at most 1.5 x)\n", figuresOf(sway.ms).median / figuresOf(x11.ms).median);
    print("sway: the same, first key after another keyboard's", sway.afterOtherKeyboard);
    if (x11.missed + sway.missed > 0)
        std::printf("keys with no pill in time: X11 %d, sway %d\n", x11.missed, sway.missed);

    // What a binding that runs a command pays before the gesture goes out: each to its usage line.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    print("parlune-gesture to its usage line", startUps(sender, {}, environment));
    print("parlune --gesture to its usage line", startUps(binary, {QStringLiteral("--gesture")}, environment));
    {
        AppJourney journey;
        if (journey.unavailableReason().isEmpty()) {
            journey.completeOnboardingSignedIn();
            if (journey.launch()) {
                // Each one opens or closes the pill: the gesture reached the app.
                print("parlune-gesture pill tap, handed to the running app", startUps(sender, {QStringLiteral("pill"), QStringLiteral("tap")},
                                                                                       journey.environment()));
                journey.terminate();
            }
        }
    }
    std::printf("load average at end: %s", qPrintable(QString::fromLatin1([] {
                    QFile load(QStringLiteral("/proc/loadavg"));
                    return load.open(QIODevice::ReadOnly) ? load.readAll() : QByteArray("?\n");
                }())));
    return 0;
}
