#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

// Hands `handle` every event waiting on `connection`: what an earlier read queued, then one read
// of the socket and what it brought. One read, not one per event: a burst of motion or of our own
// window moves costs a single system call. Each event is freed after `handle` saw it.
template <typename Handle>
void readXcbEvents(xcb_connection_t *connection, Handle &&handle)
{
    bool read = false;
    for (;;) {
        xcb_generic_event_t *event = xcb_poll_for_queued_event(connection);
        if (!event && !std::exchange(read, true))
            event = xcb_poll_for_event(connection);
        if (!event)
            break;
        handle(event);
        std::free(event);
    }
}
