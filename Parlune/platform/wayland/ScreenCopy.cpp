#include "platform/wayland/ScreenCopy.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <QElapsedTimer>

#include <wayland-client.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace {
struct Output {
    wl_output *output = nullptr;
    uint32_t name = 0;
    QPoint position; // in the compositor's layout
    QSize pixels;
};

// A shared-memory buffer of the frame's format, mapped into this process.
struct ShmBuffer {
    int fd = -1;
    void *data = MAP_FAILED;
    size_t size = 0;
    wl_buffer *buffer = nullptr;

    ~ShmBuffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data != MAP_FAILED)
            munmap(data, size);
        if (fd >= 0)
            ::close(fd);
    }
};

std::optional<QImage::Format> imageFormat(uint32_t shmFormat)
{
    // wl_shm formats name the bytes of a little-endian 32-bit word.
    switch (shmFormat) {
    case WL_SHM_FORMAT_XRGB8888:
        return QImage::Format_RGB32;
    case WL_SHM_FORMAT_ARGB8888:
        return QImage::Format_ARGB32;
    case WL_SHM_FORMAT_XBGR8888:
        return QImage::Format_RGBX8888;
    case WL_SHM_FORMAT_ABGR8888:
        return QImage::Format_RGBA8888;
    default:
        return std::nullopt;
    }
}

struct Frame {
    struct Offer {
        uint32_t format = 0;
        uint32_t width = 0, height = 0, stride = 0;
    };
    std::vector<Offer> offers;
    bool described = false; // every buffer kind is known
    uint32_t flags = 0;
    bool ready = false;
    bool failed = false;
    int version = 1;

    static void buffer(void *data, zwlr_screencopy_frame_v1 *, uint32_t format, uint32_t width, uint32_t height,
                       uint32_t stride)
    {
        auto *self = static_cast<Frame *>(data);
        self->offers.push_back({format, width, height, stride});
        // Before version 3 the shared-memory buffer is the one and only description.
        if (self->version < 3)
            self->described = true;
    }
    static void flagsEvent(void *data, zwlr_screencopy_frame_v1 *, uint32_t flags) { static_cast<Frame *>(data)->flags = flags; }
    static void readyEvent(void *data, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t)
    {
        static_cast<Frame *>(data)->ready = true;
    }
    static void failedEvent(void *data, zwlr_screencopy_frame_v1 *) { static_cast<Frame *>(data)->failed = true; }
    static void damage(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void dmabuf(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t) {}
    static void bufferDone(void *data, zwlr_screencopy_frame_v1 *) { static_cast<Frame *>(data)->described = true; }
    static constexpr zwlr_screencopy_frame_v1_listener listener{&Frame::buffer,   &Frame::flagsEvent, &Frame::readyEvent,
                                                                &Frame::failedEvent, &Frame::damage,  &Frame::dmabuf,
                                                                &Frame::bufferDone};
};
} // namespace

struct ScreenCopy::Connection {
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_shm *shm = nullptr;
    zwlr_screencopy_manager_v1 *manager = nullptr;
    int managerVersion = 1;
    std::vector<Output> outputs;

    ~Connection()
    {
        for (const Output &output : outputs)
            wl_output_destroy(output.output);
        if (manager)
            zwlr_screencopy_manager_v1_destroy(manager);
        if (shm)
            wl_shm_destroy(shm);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
    {
        auto *self = static_cast<Connection *>(data);
        if (!self->shm && std::strcmp(interface, wl_shm_interface.name) == 0) {
            self->shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (!self->manager && std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            self->managerVersion = int(std::min<uint32_t>(version, 3));
            self->manager = static_cast<zwlr_screencopy_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, uint32_t(self->managerVersion)));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            Output output;
            output.name = name;
            output.output = static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, 1));
            self->outputs.push_back(output);
            wl_output_add_listener(self->outputs.back().output, &outputListener, self);
        }
    }
    static void globalRemove(void *data, wl_registry *, uint32_t name)
    {
        auto *self = static_cast<Connection *>(data);
        for (auto it = self->outputs.begin(); it != self->outputs.end(); ++it) {
            if (it->name == name) {
                wl_output_destroy(it->output);
                self->outputs.erase(it);
                return;
            }
        }
    }
    static constexpr wl_registry_listener registryListener{&Connection::global, &Connection::globalRemove};

    Output *outputOf(wl_output *wl)
    {
        for (Output &output : outputs) {
            if (output.output == wl)
                return &output;
        }
        return nullptr;
    }
    static void geometry(void *data, wl_output *wl, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char *,
                         const char *, int32_t)
    {
        if (Output *output = static_cast<Connection *>(data)->outputOf(wl))
            output->position = QPoint(x, y);
    }
    static void mode(void *data, wl_output *wl, uint32_t flags, int32_t width, int32_t height, int32_t)
    {
        if (!(flags & WL_OUTPUT_MODE_CURRENT))
            return;
        if (Output *output = static_cast<Connection *>(data)->outputOf(wl))
            output->pixels = QSize(width, height);
    }
    static void done(void *, wl_output *) {}
    static void scale(void *, wl_output *, int32_t) {}
    static void text(void *, wl_output *, const char *) {}
    // Bound at version 1: the name and description events never come.
    static constexpr wl_output_listener outputListener{&Connection::geometry, &Connection::mode, &Connection::done,
                                                       &Connection::scale, &Connection::text, &Connection::text};

    // Dispatches the compositor's events until `until` holds; false on a broken connection or
    // when `timeoutMs` passed first.
    bool dispatchUntil(const std::function<bool()> &until, int timeoutMs)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!until()) {
            if (wl_display_dispatch_pending(display) < 0)
                return false;
            if (until())
                return true;
            while (wl_display_prepare_read(display) != 0) {
                if (wl_display_dispatch_pending(display) < 0)
                    return false;
            }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                return false;
            }
            const int left = int(timeoutMs - elapsed.elapsed());
            if (left <= 0) {
                wl_display_cancel_read(display);
                return false;
            }
            pollfd fd{wl_display_get_fd(display), POLLIN, 0};
            const int polled = poll(&fd, 1, left);
            if (polled <= 0) {
                wl_display_cancel_read(display);
                if (polled < 0 && errno == EINTR)
                    continue;
                return false;
            }
            if (wl_display_read_events(display) < 0)
                return false;
        }
        return true;
    }

    bool roundtrip(int timeoutMs)
    {
        bool done = false;
        wl_callback *callback = wl_display_sync(display);
        static constexpr wl_callback_listener listener{[](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; }};
        wl_callback_add_listener(callback, &listener, &done);
        const bool answered = dispatchUntil([&done] { return done; }, timeoutMs);
        wl_callback_destroy(callback);
        return answered;
    }
};

ScreenCopy::ScreenCopy() = default;
ScreenCopy::~ScreenCopy() = default;

QString ScreenCopy::error() const
{
    QMutexLocker lock(&m_mutex);
    return m_error;
}

bool ScreenCopy::ensureOpen()
{
    if (m_connection && wl_display_get_error(m_connection->display) == 0)
        return true;
    m_connection.reset();
    auto connection = std::make_unique<Connection>();
    connection->display = wl_display_connect(nullptr);
    if (!connection->display) {
        m_error = QStringLiteral("cannot connect to the Wayland compositor");
        return false;
    }
    connection->registry = wl_display_get_registry(connection->display);
    wl_registry_add_listener(connection->registry, &Connection::registryListener, connection.get());
    // The globals, then the outputs' descriptions.
    if (!connection->roundtrip(kTimeoutMs) || !connection->roundtrip(kTimeoutMs)) {
        m_error = QStringLiteral("the Wayland compositor did not answer");
        return false;
    }
    if (!connection->manager || !connection->shm) {
        m_error = QStringLiteral("the Wayland compositor offers no screen copy");
        return false;
    }
    m_connection = std::move(connection);
    return true;
}

bool ScreenCopy::isOffered()
{
    QMutexLocker lock(&m_mutex);
    return ensureOpen();
}

QImage ScreenCopy::capture(const QRect &area)
{
    QMutexLocker lock(&m_mutex);
    if (!ensureOpen())
        return {};
    bool broken = false;
    QImage image = captureWith(*m_connection, area, &broken);
    // A connection that timed out may still deliver the old frame's events: start afresh.
    if (broken)
        m_connection.reset();
    return image;
}

QImage ScreenCopy::captureWith(Connection &c, const QRect &area, bool *broken)
{
    if (c.outputs.empty()) {
        m_error = QStringLiteral("the Wayland compositor shows no output");
        return {};
    }
    const Output *output = &c.outputs.front();
    for (const Output &candidate : c.outputs) {
        if (candidate.position == area.topLeft()) {
            output = &candidate;
            break;
        }
    }

    Frame frame;
    frame.version = c.managerVersion;
    zwlr_screencopy_frame_v1 *handle = zwlr_screencopy_manager_v1_capture_output(c.manager, 0, output->output);
    zwlr_screencopy_frame_v1_add_listener(handle, &Frame::listener, &frame);
    struct DestroyFrame {
        zwlr_screencopy_frame_v1 *handle;
        ~DestroyFrame() { zwlr_screencopy_frame_v1_destroy(handle); }
    } destroyFrame{handle};

    const auto broke = [this, broken](const QString &what) {
        m_error = what;
        *broken = true;
        return QImage();
    };
    if (!c.dispatchUntil([&frame] { return frame.described || frame.failed; }, kTimeoutMs))
        return broke(QStringLiteral("the Wayland compositor did not describe the screen's frame"));
    if (frame.failed) {
        m_error = QStringLiteral("the Wayland compositor could not copy the screen");
        return {};
    }
    const Frame::Offer *offer = nullptr;
    std::optional<QImage::Format> format;
    for (const Frame::Offer &candidate : frame.offers) {
        if ((format = imageFormat(candidate.format))) {
            offer = &candidate;
            break;
        }
    }
    if (!offer) {
        m_error = QStringLiteral("the Wayland compositor copies the screen only in a pixel format Parlune does not read");
        return {};
    }

    ShmBuffer shm;
    shm.size = size_t(offer->stride) * offer->height;
    shm.fd = memfd_create("parlune-screen", MFD_CLOEXEC);
    if (shm.fd < 0 || ftruncate(shm.fd, off_t(shm.size)) != 0
        || (shm.data = mmap(nullptr, shm.size, PROT_READ | PROT_WRITE, MAP_SHARED, shm.fd, 0)) == MAP_FAILED) {
        m_error = QStringLiteral("no memory for the screen's picture");
        return {};
    }
    wl_shm_pool *pool = wl_shm_create_pool(c.shm, shm.fd, int32_t(shm.size));
    shm.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(offer->width), int32_t(offer->height), int32_t(offer->stride),
                                           offer->format);
    wl_shm_pool_destroy(pool);

    zwlr_screencopy_frame_v1_copy(handle, shm.buffer);
    if (!c.dispatchUntil([&frame] { return frame.ready || frame.failed; }, kTimeoutMs))
        return broke(QStringLiteral("the Wayland compositor did not copy the screen in time"));
    if (frame.failed) {
        m_error = QStringLiteral("the Wayland compositor could not copy the screen");
        return {};
    }
    const QImage view(static_cast<const uchar *>(shm.data), int(offer->width), int(offer->height), int(offer->stride), *format);
    QImage image = view.copy(); // the buffer goes with this call
    if (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT)
        image.mirror(false, true);
    return image;
}
