#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;

// A connection of our own to the compositor named by WAYLAND_DISPLAY, with the list of what it
// offers (its globals), kept current as outputs and seats come and go while events are read.
// Every wait has a time limit, so a compositor that hangs costs the caller that limit and no more.
// Used from one thread at a time; objects made on it are destroyed before it.
class WaylandConnection
{
public:
    // Longest wait for the compositor's answers.
    static constexpr int kTimeoutMs = 3000;

    struct Global {
        uint32_t name = 0;
        std::string interface;
        uint32_t version = 0;
    };

    // Connects and reads the globals; null with `error` saying why when no compositor answers.
    static std::unique_ptr<WaylandConnection> open(QString *error);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection &) = delete;
    WaylandConnection &operator=(const WaylandConnection &) = delete;

    wl_display *display() const { return m_display; }
    // The compositor ended the connection, or it broke.
    bool isBroken() const;

    // The globals of `interface` on offer now.
    std::vector<Global> globals(const wl_interface &interface) const;
    // Binds `global` at `version` or the highest it offers below that.
    void *bind(const Global &global, const wl_interface &interface, uint32_t version) const;
    // Binds the first global of `interface`; null when the compositor offers none.
    template<typename T>
    T *bindFirst(const wl_interface &interface, uint32_t version, uint32_t *bound = nullptr) const
    {
        const std::vector<Global> offered = globals(interface);
        if (offered.empty())
            return nullptr;
        if (bound)
            *bound = std::min(version, offered.front().version);
        return static_cast<T *>(bind(offered.front(), interface, version));
    }

    // Reads the compositor's events until `until` holds; false on a broken connection or when
    // `timeoutMs` passed first.
    bool dispatchUntil(const std::function<bool()> &until, int timeoutMs = kTimeoutMs);
    // Waits until the compositor has handled every request sent so far and its answers are read.
    bool roundtrip(int timeoutMs = kTimeoutMs);

private:
    WaylandConnection() = default;
    static void globalAdded(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void globalRemoved(void *data, wl_registry *registry, uint32_t name);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    std::vector<Global> m_globals;
};
