// The window as other X clients see it: a private X server for a test, the
// window manager's close button, the properties a desktop reads from the
// window, and a file dragged onto it from a file manager.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// An Xvfb of its own for one test, on the first free display number, ended
// with the test. display is ":N", empty when Xvfb could not start.
struct XvfbServer {
    explicit XvfbServer(const std::filesystem::path& folder);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    std::string display;
    int pid = 0;
};

// Whether an Xvfb can be started here at all.
bool have_xvfb();

// On the X display named (":7"); the number of windows asked to close, or
// -1 when the display cannot be opened.
int close_x_windows(const std::string& display);

// The first top-level window whose _NET_WM_NAME begins with name, waiting
// for one up to timeout_ms; 0 when none came.
unsigned long wait_for_x_window(const std::string& display, const std::string& name, int timeout_ms);

// The window's _NET_WM_ICON: its first picture, each pixel 0xAARRGGBB, rows
// from the top; width 0 when the window has none.
struct XIcon {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};
XIcon x_window_icon(const std::string& display, unsigned long window);

// Drags the file at path onto the window and drops it there as a file
// manager does (XDND: enter, position, drop, the selection as
// text/uri-list), waiting up to timeout_ms for each answer. true once the
// window said it took the drop; false with why otherwise.
bool xdnd_drop_file(const std::string& display, unsigned long window, const std::filesystem::path& path,
                    int timeout_ms, std::string& why);
