// The window that shows the virtual VGA (SDL2). Lives on the main thread; the
// main loop reaches it through read_key(), which pumps its events.
#pragma once

struct HostSettings;

// Opens the window at the chosen scale; false (with one line on standard
// error) when there is no display.
bool window_open(const HostSettings& settings);
void window_close();
// Pumps the host's events (keys into the BIOS keyboard, the close button as a
// quit request) and presents the planes when they changed, at most once per
// display refresh. Cheap when nothing happened.
void window_poll();
