// The window that shows the virtual VGA, each host's own: the desktop's SDL2
// window (host/desktop/window_sdl.cpp), the page's canvas
// (host/web/web_window.cpp). Lives on the main thread; the main loop reaches
// it through read_key(), which pumps its events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostSettings;

// Opens the window at the chosen scale; false when there is no display, with
// why the line that says so.
bool window_open(const HostSettings& settings, std::string& why);
void window_close();
// Pumps the host's events (keys into the BIOS keyboard, the close button as a
// quit request) and presents the planes when they changed, at most once per
// display refresh. Cheap when nothing happened.
void window_poll();
// The window's title: "KAVEL - " and the text (UTF-8), "KAVEL" for an empty
// one. Kept for a window not open yet.
void window_set_title(const char* text);
// The title the window has, or will have when it opens.
const char* window_title();

// Tests: the window's picture as last presented, 0xRRGGBB a pixel, row by row.
bool window_pixels(std::vector<uint32_t>& rgb, int& width, int& height);
// Tests (the desktop's window): nothing is left to present; the window shows
// the planes as they are now.
bool window_presented();
// Tests: a key without a character (SDL's name for it: "F11", "Escape")
// pressed and let go on the desktop; the next window_poll takes it.
bool window_press_key(const char* name);
// Tests: a file dropped on the window from the desktop, through SDL's event
// queue; the next window_poll takes it.
bool window_drop_file(const char* path);
