#include "platform/wayland/ScreenCopy.h"

#include "platform/wayland/WaylandConnection.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {
struct Output {
    wl_output *output = nullptr;
    uint32_t name = 0;
    QPoint position; // in the compositor's layout
    QSize pixels;
};

// Shared memory the compositor copies the screen into, mapped into this process. A picture handed
// out may keep it mapped after the connection moved on to new memory; it is unmapped with the last
// of them, on whichever thread that is.
struct SharedMemory {
    int fd = -1;
    void *data = MAP_FAILED;
    size_t size = 0;

    ~SharedMemory()
    {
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
    std::unique_ptr<WaylandConnection> wayland;
    wl_shm *shm = nullptr;
    zwlr_screencopy_manager_v1 *manager = nullptr;
    uint32_t managerVersion = 1;
    std::vector<Output> outputs;
    // The buffer the last frame went to, kept for the next one of the same kind: the compositor
    // writes into memory it has seen before, and nothing is allocated per picture.
    struct Buffer {
        std::shared_ptr<SharedMemory> memory;
        wl_buffer *buffer = nullptr;
        Frame::Offer offer;
    } kept;

    ~Connection()
    {
        dropKept();
        for (const Output &output : outputs)
            wl_output_destroy(output.output);
        if (manager)
            zwlr_screencopy_manager_v1_destroy(manager);
        if (shm)
            wl_shm_destroy(shm);
    }

    void dropKept()
    {
        if (kept.buffer)
            wl_buffer_destroy(kept.buffer);
        kept = {};
    }

    // A buffer for `offer` that no picture handed out still shows; null when there is no memory.
    wl_buffer *bufferFor(const Frame::Offer &offer)
    {
        const bool same = kept.buffer && kept.offer.format == offer.format && kept.offer.width == offer.width
            && kept.offer.height == offer.height && kept.offer.stride == offer.stride;
        if (same && kept.memory.use_count() == 1)
            return kept.buffer;
        dropKept();
        auto memory = std::make_shared<SharedMemory>();
        memory->size = size_t(offer.stride) * offer.height;
        memory->fd = memfd_create("parlune-screen", MFD_CLOEXEC);
        if (memory->fd < 0 || ftruncate(memory->fd, off_t(memory->size)) != 0
            || (memory->data = mmap(nullptr, memory->size, PROT_READ | PROT_WRITE, MAP_SHARED, memory->fd, 0)) == MAP_FAILED)
            return nullptr;
        wl_shm_pool *pool = wl_shm_create_pool(shm, memory->fd, int32_t(memory->size));
        kept.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(offer.width), int32_t(offer.height), int32_t(offer.stride),
                                                offer.format);
        wl_shm_pool_destroy(pool);
        kept.memory = std::move(memory);
        kept.offer = offer;
        return kept.buffer;
    }

    // Binds the outputs that came since the last call and forgets the ones that went.
    bool syncOutputs()
    {
        if (wl_display_dispatch_pending(wayland->display()) < 0)
            return false;
        const std::vector<WaylandConnection::Global> offered = wayland->globals(wl_output_interface);
        std::erase_if(outputs, [&offered](const Output &output) {
            const bool gone = std::none_of(offered.begin(), offered.end(),
                                           [&output](const WaylandConnection::Global &g) { return g.name == output.name; });
            if (gone)
                wl_output_destroy(output.output);
            return gone;
        });
        bool added = false;
        for (const WaylandConnection::Global &global : offered) {
            if (std::any_of(outputs.begin(), outputs.end(), [&global](const Output &o) { return o.name == global.name; }))
                continue;
            Output output;
            output.name = global.name;
            // Bound at version 1: the name and description events never come.
            output.output = static_cast<wl_output *>(wayland->bind(global, wl_output_interface, 1));
            outputs.push_back(output);
            wl_output_add_listener(output.output, &outputListener, this);
            added = true;
        }
        // The new outputs' places and sizes.
        return !added || wayland->roundtrip();
    }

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
    static constexpr wl_output_listener outputListener{&Connection::geometry, &Connection::mode, &Connection::done,
                                                       &Connection::scale, &Connection::text, &Connection::text};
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
    if (m_connection && !m_connection->wayland->isBroken())
        return true;
    m_connection.reset();
    auto connection = std::make_unique<Connection>();
    connection->wayland = WaylandConnection::open(&m_error);
    if (!connection->wayland)
        return false;
    connection->shm = connection->wayland->bindFirst<wl_shm>(wl_shm_interface, 1);
    connection->manager = connection->wayland->bindFirst<zwlr_screencopy_manager_v1>(zwlr_screencopy_manager_v1_interface, 3,
                                                                                    &connection->managerVersion);
    if (!connection->manager || !connection->shm) {
        m_error = QStringLiteral("the Wayland compositor offers no screen copy");
        return false;
    }
    if (!connection->syncOutputs()) {
        m_error = QStringLiteral("the Wayland compositor did not answer");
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
    if (!c.syncOutputs()) {
        m_error = QStringLiteral("the Wayland compositor did not describe its outputs");
        *broken = true;
        return {};
    }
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
    frame.version = int(c.managerVersion);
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
    if (!c.wayland->dispatchUntil([&frame] { return frame.described || frame.failed; }, kTimeoutMs))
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

    wl_buffer *buffer = c.bufferFor(*offer);
    if (!buffer) {
        m_error = QStringLiteral("no memory for the screen's picture");
        return {};
    }
    zwlr_screencopy_frame_v1_copy(handle, buffer);
    if (!c.wayland->dispatchUntil([&frame] { return frame.ready || frame.failed; }, kTimeoutMs))
        return broke(QStringLiteral("the Wayland compositor did not copy the screen in time"));
    if (frame.failed) {
        m_error = QStringLiteral("the Wayland compositor could not copy the screen");
        return {};
    }
    // The picture shows the buffer's memory as it is, without a copy; the next frame goes to new
    // memory while a picture still shows this one.
    auto *memory = new std::shared_ptr<SharedMemory>(c.kept.memory);
    QImage image(static_cast<const uchar *>((*memory)->data), int(offer->width), int(offer->height), int(offer->stride),
                 *format, [](void *held) { delete static_cast<std::shared_ptr<SharedMemory> *>(held); }, memory);
    if (frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT)
        image = image.mirrored(false, true);
    return image;
}
