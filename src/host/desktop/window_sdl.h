// The SDL window, one of the desktop's screens (screen.cpp chooses): the
// window.h operations of the window itself.
#pragma once

#include <string>

struct HostSettings;

bool sdl_window_open(const HostSettings& settings, std::string& why);
void sdl_window_close();
void sdl_window_poll();
void sdl_window_set_title(const char* text);
