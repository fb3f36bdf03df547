#include "platform/wayland/DataControlClipboard.h"

#include "platform/Log.h"

#include "platform/linux/X11ToolkitConnection.h"
#include "platform/wayland/WaylandConnection.h"

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>

#include <wayland-client.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

PARLUNE_LOGGING_CATEGORY(lcDataControlClipboard, "DataControlClipboard")

namespace {
// Formats of the clipboard that are worth keeping are MIME types; the rest (TARGETS, TIMESTAMP,
// the X text atoms) are how X programs ask for the same data.
constexpr int maximumFormats = 16;
constexpr qsizetype maximumBytes = 64 * 1024 * 1024;

// What this process puts on Qt's clipboard carries this type. Xwayland offers the X clipboard's
// types on the Wayland seat, so a selection that has it while Qt holds the X clipboard is
// Xwayland's copy of ours: read from Qt, never through the compositor, which would ask our own
// (waiting) main thread for it.
const QString ownerType = QStringLiteral("application/x-parlune-owner");

Clipboard::Contents withoutOwner(Clipboard::Contents contents)
{
    contents.removeIf([](const auto &item) { return item.first == ownerType; });
    return contents;
}

Clipboard::Contents withOwner(const Clipboard::Contents &contents)
{
    Clipboard::Contents marked = withoutOwner(contents);
    if (!marked.isEmpty())
        marked.append({ownerType, QByteArray::number(QCoreApplication::applicationPid())});
    return marked;
}

// The types text is offered in: what Wayland programs and the X ones behind Xwayland ask for.
const char *const textTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    pollfd item{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&item, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Writes all of `bytes` to a reader that may be slow, or gone.
void writeAll(int fd, const QByteArray &bytes)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const QDeadlineTimer deadline(5000);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitFor(fd, POLLOUT, deadline))
                return;
        } else {
            return;
        }
    }
}
} // namespace

struct DataControlClipboard::Worker {
    struct Source {
        Worker *worker = nullptr;
        zwlr_data_control_source_v1 *object = nullptr;
        Contents contents;
        quint64 serial = 0; // the putUp() that made it
    };
    // What a read found: the contents, or word that the selection is Xwayland's copy of what this
    // process holds on the X side (read there, not through the compositor, which would ask us).
    struct Reading {
        Contents contents;
        bool fromQt = false;
    };

    std::unique_ptr<WaylandConnection> wayland;
    wl_display *display = nullptr; // the connection's
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
    zwlr_data_control_device_v1 *device = nullptr;

    // Owned by the thread once it runs.
    std::map<zwlr_data_control_offer_v1 *, QStringList> offers;
    zwlr_data_control_offer_v1 *selection = nullptr;
    Source *own = nullptr; // ours while it is the seat's selection
    Contents lastPut;      // what we put up last
    // The putUp() last asked for (main thread), and the one whose source is the seat's selection
    // (0 none).
    std::atomic<quint64> lastPutUp{0};
    std::atomic<quint64> ownPutUp{0};
    std::function<void()> onFetched;

    std::thread thread;
    int wakeFd = -1;
    std::mutex mutex;
    std::deque<std::function<void(bool alive)>> commands;
    bool broken = false; // under mutex
    std::atomic<bool> stopping{false};

    ~Worker()
    {
        if (thread.joinable()) {
            stopping = true;
            wake();
            thread.join();
        }
        if (wakeFd >= 0)
            ::close(wakeFd);
        for (auto &[offer, types] : offers)
            zwlr_data_control_offer_v1_destroy(offer);
        if (own)
            destroySource(own);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
    }

    void wake() const
    {
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    // Whether the thread still serves the seat.
    bool running()
    {
        std::lock_guard lock(mutex);
        return thread.joinable() && !broken;
    }

    // Runs `command` on the thread; false when the connection is gone (nothing runs).
    bool post(std::function<void(bool alive)> command)
    {
        {
            std::lock_guard lock(mutex);
            if (broken)
                return false;
            commands.push_back(std::move(command));
        }
        wake();
        return true;
    }

    void runCommands(bool alive)
    {
        std::deque<std::function<void(bool)>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(commands);
        }
        for (auto &command : due)
            command(alive);
    }

    void run()
    {
        // A reader that goes away before the data is written must not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

        pollfd items[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (!stopping) {
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) < 0)
                    break;
            }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                break;
            }
            if (::poll(items, 2, -1) < 0) {
                wl_display_cancel_read(display);
                if (errno == EINTR)
                    continue;
                break;
            }
            if (items[0].revents & POLLIN) {
                if (wl_display_read_events(display) < 0)
                    break;
            } else {
                wl_display_cancel_read(display);
            }
            if (wl_display_dispatch_pending(display) < 0 || (items[0].revents & (POLLERR | POLLHUP)))
                break;
            if (items[1].revents & POLLIN) {
                quint64 count = 0;
                [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
                runCommands(true);
            }
        }
        {
            std::lock_guard lock(mutex);
            broken = true;
        }
        // Whoever waits on a command hears that nothing came of it.
        runCommands(false);
    }

    // --- on the thread ---------------------------------------------------------------------------

    void set(const Contents &contents, quint64 serial)
    {
        lastPut = contents;
        if (contents.isEmpty()) {
            zwlr_data_control_device_v1_set_selection(device, nullptr);
            return;
        }
        auto *source = new Source{this, zwlr_data_control_manager_v1_create_data_source(manager), contents, serial};
        zwlr_data_control_source_v1_add_listener(source->object, &sourceListener, source);
        QStringList offered;
        for (const auto &[format, bytes] : contents) {
            if (!offered.contains(format))
                offered.append(format);
        }
        if (!Clipboard::textOf(contents).isEmpty()) {
            for (const char *type : textTypes) {
                if (!offered.contains(QLatin1String(type)))
                    offered.append(QString::fromLatin1(type));
            }
        }
        for (const QString &type : offered)
            zwlr_data_control_source_v1_offer(source->object, type.toUtf8().constData());
        zwlr_data_control_device_v1_set_selection(device, source->object);
        own = source;
        ownPutUp = serial;
        wl_display_flush(display);
    }

    Reading read(bool qtHoldsOurs)
    {
        // Brings the selection up to date: a program may have copied a moment ago.
        if (wl_display_roundtrip(display) < 0)
            return {};
        if (own)
            return {own->contents, false};
        if (!selection)
            return {};
        if (offers[selection].contains(ownerType)) {
            // Ours, copied onto the seat by the compositor's bridge from the X side: read where it
            // is held, never through the compositor, which would ask the bridge for it (and a
            // bridge that holds the X side itself by then asks itself, without end).
            if (qtHoldsOurs)
                return {{}, true};
            return {lastPut, false};
        }
        Contents contents;
        qsizetype total = 0;
        const QDeadlineTimer deadline(DataControlClipboard::readTimeoutMs);
        int formats = 0;
        for (const QString &type : offers[selection]) {
            if (!type.contains(u'/') || type == ownerType || ++formats > maximumFormats)
                continue;
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
                break;
            zwlr_data_control_offer_v1_receive(selection, type.toUtf8().constData(), ends[1]);
            wl_display_flush(display);
            ::close(ends[1]);
            QByteArray bytes;
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
                if (n > 0) {
                    bytes.append(buffer, n);
                    if (total + bytes.size() > maximumBytes)
                        break;
                } else if (n == 0) {
                    break;
                } else if (errno == EINTR) {
                    continue;
                } else if (errno != EAGAIN || !waitFor(ends[0], POLLIN, deadline)) {
                    break;
                }
            }
            ::close(ends[0]);
            if (deadline.hasExpired() || total + bytes.size() > maximumBytes) {
                qCWarning(lcDataControlClipboard, "the clipboard's %s could not be read in time; kept without it",
                          qUtf8Printable(type));
                break;
            }
            total += bytes.size();
            if (!bytes.isEmpty())
                contents.append({type, bytes});
        }
        return {contents, false};
    }

    void destroySource(Source *source)
    {
        if (own == source) {
            own = nullptr;
            ownPutUp = 0;
        }
        zwlr_data_control_source_v1_destroy(source->object);
        delete source;
    }

    void dropOffer(zwlr_data_control_offer_v1 *offer)
    {
        if (!offer)
            return;
        offers.erase(offer);
        zwlr_data_control_offer_v1_destroy(offer);
    }

    // --- listeners --------------------------------------------------------------------------------

    static void offerType(void *data, zwlr_data_control_offer_v1 *offer, const char *type)
    {
        static_cast<Worker *>(data)->offers[offer].append(QString::fromUtf8(type));
    }
    static constexpr zwlr_data_control_offer_v1_listener offerListener{&Worker::offerType};

    static void dataOffer(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        auto *self = static_cast<Worker *>(data);
        self->offers[offer];
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
    }
    static void selectionChanged(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        auto *self = static_cast<Worker *>(data);
        if (self->selection != offer)
            self->dropOffer(self->selection);
        self->selection = offer;
    }
    static void finished(void *data, zwlr_data_control_device_v1 *)
    {
        // The seat went: the loop ends at the next turn and the clipboard falls back to Qt's.
        static_cast<Worker *>(data)->stopping = true;
    }
    static void primarySelection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
    {
        static_cast<Worker *>(data)->dropOffer(offer);
    }
    static constexpr zwlr_data_control_device_v1_listener deviceListener{&Worker::dataOffer, &Worker::selectionChanged,
                                                                         &Worker::finished, &Worker::primarySelection};

    static void send(void *data, zwlr_data_control_source_v1 *, const char *type, int32_t fd)
    {
        auto *source = static_cast<Source *>(data);
        const QString wanted = QString::fromUtf8(type);
        QByteArray bytes;
        bool found = false;
        for (const auto &[format, content] : source->contents) {
            if (format == wanted) {
                bytes = content;
                found = true;
                break;
            }
        }
        if (!found && std::find(std::begin(textTypes), std::end(textTypes), wanted.toStdString()) != std::end(textTypes))
            bytes = Clipboard::textOf(source->contents).toUtf8();
        writeAll(fd, bytes);
        ::close(fd);
        if (source->worker->onFetched)
            source->worker->onFetched();
    }
    static void cancelled(void *data, zwlr_data_control_source_v1 *)
    {
        auto *source = static_cast<Source *>(data);
        source->worker->destroySource(source);
    }
    static constexpr zwlr_data_control_source_v1_listener sourceListener{&Worker::send, &Worker::cancelled};
};

DataControlClipboard::DataControlClipboard(QObject *parent)
    : Clipboard(parent)
    , m_worker(std::make_unique<Worker>())
{
    Worker &w = *m_worker;
    w.wayland = WaylandConnection::open(&m_error);
    if (!w.wayland)
        return;
    w.display = w.wayland->display();
    w.seat = w.wayland->bindFirst<wl_seat>(wl_seat_interface, 1);
    w.manager = w.wayland->bindFirst<zwlr_data_control_manager_v1>(zwlr_data_control_manager_v1_interface, 1);
    if (!w.seat || !w.manager) {
        m_error = QStringLiteral("the Wayland compositor offers no data-control clipboard");
        return;
    }
    w.device = zwlr_data_control_manager_v1_get_data_device(w.manager, w.seat);
    zwlr_data_control_device_v1_add_listener(w.device, &Worker::deviceListener, &w);
    // The current selection arrives now, before the thread takes the connection over.
    if (!w.wayland->roundtrip()) {
        m_error = QStringLiteral("the Wayland compositor refused its data-control clipboard");
        return;
    }
    w.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w.wakeFd < 0) {
        m_error = QStringLiteral("no event descriptor for the clipboard's thread");
        return;
    }
    w.onFetched = [this] { QMetaObject::invokeMethod(this, &Clipboard::fetched, Qt::QueuedConnection); };
    w.thread = std::thread([&w] { w.run(); });

    // The bridge's questions about our X clipboard are answered before Qt sees them.
    if (xcb_connection_t *connection = x11ToolkitConnection()) {
        const auto intern = [connection](const char *name) {
            xcb_intern_atom_reply_t *reply
                = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
            const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            free(reply);
            return atom;
        };
        m_clipboardAtom = intern("CLIPBOARD");
        m_targetsAtom = intern("TARGETS");
        m_checkAtom = intern("_NET_SUPPORTING_WM_CHECK");
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installNativeEventFilter(this);
    }

    // Whatever this process puts on Qt's clipboard goes up on the Wayland seat as well.
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
            if (mode != QClipboard::Clipboard || m_settingQt || !clipboard->ownsClipboard())
                return;
            // Set by someone else in this process: marked as ours before Xwayland reads it.
            const Contents contents = withOwner(m_qt.contents());
            m_settingQt = true;
            m_qt.setContents(contents);
            m_settingQt = false;
            putUp(contents, false);
        });
    }
}

DataControlClipboard::~DataControlClipboard()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

quint32 DataControlClipboard::bridgeClient()
{
    xcb_connection_t *connection = x11ToolkitConnection();
    if (m_bridgeClient || !connection || m_checkAtom == XCB_ATOM_NONE)
        return m_bridgeClient;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (!screen)
        return 0;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, m_checkAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= int(sizeof(xcb_window_t))) {
        const xcb_window_t window = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
        if (window != XCB_NONE)
            m_bridgeClient = window & ~setup->resource_id_mask;
    }
    free(reply);
    return m_bridgeClient;
}

bool DataControlClipboard::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto *request = static_cast<const xcb_selection_request_event_t *>(message);
    xcb_connection_t *connection = x11ToolkitConnection();
    // The bridge asks what our X clipboard holds only to copy it onto the seat, where our own
    // source already has it. Its reads of a copy made before are served as ever.
    if (!connection || request->selection != m_clipboardAtom || request->target != m_targetsAtom || !m_worker->running())
        return false;
    const quint32 bridge = bridgeClient();
    if (!bridge || (request->requestor & ~xcb_get_setup(connection)->resource_id_mask) != bridge)
        return false;
    // Refused, so that it waits for nothing: no property, as for a format not held.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = XCB_ATOM_NONE;
    char buffer[32] = {}; // a sent event is always 32 bytes
    std::memcpy(buffer, &notify, sizeof notify);
    xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
    xcb_flush(connection);
    qCDebug(lcDataControlClipboard, "the compositor's bridge asked to copy our X clipboard: refused, the seat has ours");
    return true;
}

bool DataControlClipboard::isAvailable() const
{
    return m_error.isEmpty();
}

QString DataControlClipboard::error() const
{
    return m_error;
}

bool DataControlClipboard::servesSeat() const
{
    return isAvailable() && m_worker->ownPutUp != 0 && m_worker->ownPutUp == m_worker->lastPutUp;
}

void DataControlClipboard::putUp(const Contents &contents, bool wait)
{
    if (!isAvailable())
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> settled = done->get_future();
    const quint64 serial = ++m_worker->lastPutUp;
    const bool posted = m_worker->post([worker = m_worker.get(), contents, done, wait, serial](bool alive) {
        if (alive) {
            worker->set(contents, serial);
            // A paste key sent right after must find the new selection in place.
            if (wait)
                wl_display_roundtrip(worker->display);
        }
        done->set_value();
    });
    if (posted && wait)
        settled.wait_for(std::chrono::milliseconds(settleTimeoutMs));
}

void DataControlClipboard::setContents(const Contents &contents)
{
    const Contents marked = withOwner(contents);
    m_settingQt = true;
    m_qt.setContents(marked);
    m_settingQt = false;
    putUp(marked, true);
}

Clipboard::Contents DataControlClipboard::contents()
{
    return withoutOwner(read());
}

Clipboard::Contents DataControlClipboard::read()
{
    if (!isAvailable())
        return m_qt.contents();
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool qtHoldsOurs = clipboard && clipboard->ownsClipboard();
    auto reading = std::make_shared<std::promise<Worker::Reading>>();
    std::future<Worker::Reading> result = reading->get_future();
    const bool posted = m_worker->post([worker = m_worker.get(), reading, qtHoldsOurs](bool alive) {
        reading->set_value(alive ? worker->read(qtHoldsOurs) : Worker::Reading{{}, true});
    });
    if (!posted || result.wait_for(std::chrono::milliseconds(readTimeoutMs + 1000)) != std::future_status::ready)
        return m_qt.contents();
    Worker::Reading read = result.get();
    return read.fromQt ? m_qt.contents() : read.contents;
}
