// An X program that starts after another has quit and gets the window ids that one had: X gives a
// new client the id range of a client that left, and a client names its windows itself within its
// range. This one connects again and again, keeping each connection, until it holds the ranges of
// the ids it is given, and makes a window of each of those ids, filled with its colour.
//
//   later_x_program COLOUR ID...
//
// It prints "WINDOW ID" for each window made, then "READY"; on the lines "map ID" and "unmap ID" of
// its standard input it maps and unmaps that window. It ends with its standard input.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

bool holds(xcb_connection_t *connection, uint32_t id)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    return (id & ~setup->resource_id_mask) == setup->resource_id_base;
}

void makeWindow(xcb_connection_t *connection, uint32_t id, uint32_t colour)
{
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t values[] = {colour};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const std::string title = "Later program " + std::to_string(id);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()), title.data());
    static const char wmClass[] = "later-program\0LaterProgram";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    xcb_flush(connection);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: later_x_program COLOUR ID...\n");
        return 2;
    }
    const uint32_t colour = uint32_t(std::strtoul(argv[1] + (argv[1][0] == '#' ? 1 : 0), nullptr, 16));
    std::set<uint32_t> wanted;
    for (int i = 2; i < argc; ++i)
        wanted.insert(uint32_t(std::strtoul(argv[i], nullptr, 10)));

    // Each window with the connection it was made on.
    std::vector<std::pair<uint32_t, xcb_connection_t *>> windows;
    std::vector<xcb_connection_t *> kept;
    std::vector<xcb_connection_t *> spare; // connections holding no id wanted: let go at the end
    // The server frees a range a moment after its client left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!wanted.empty() && std::chrono::steady_clock::now() < deadline) {
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        bool used = false;
        for (auto it = wanted.begin(); it != wanted.end();) {
            if (holds(connection, *it)) {
                makeWindow(connection, *it, colour);
                windows.emplace_back(*it, connection);
                used = true;
                it = wanted.erase(it);
            } else {
                ++it;
            }
        }
        (used ? kept : spare).push_back(connection);
        // Every range the server has is taken, and none is one wanted: start over, a moment later.
        if (spare.size() >= 200) {
            for (xcb_connection_t *c : spare)
                xcb_disconnect(c);
            spare.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (xcb_connection_t *c : spare)
        xcb_disconnect(c);
    for (const auto &[id, connection] : windows) {
        // A round trip: the window exists before anyone hears of it.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        std::printf("WINDOW %u\n", id);
    }
    std::printf("READY\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        uint32_t id = 0;
        words >> verb >> id;
        for (const auto &[window, connection] : windows) {
            if (window != id)
                continue;
            if (verb == "map")
                xcb_map_window(connection, id);
            else if (verb == "unmap")
                xcb_unmap_window(connection, id);
            xcb_flush(connection);
        }
    }
    for (xcb_connection_t *c : kept)
        xcb_disconnect(c);
    return 0;
}
