// What the window sets on an X display beside SDL. Each call does nothing
// when the window is not on X.
#pragma once

struct SDL_Window;

// The window's legacy name (WM_NAME) for title, UTF-8: ISO Latin-1 text as a
// STRING, anything else as COMPOUND_TEXT, whatever the process's locale,
// so that a window manager or pager of the older kind shows the same title
// as _NET_WM_NAME.
void window_x11_set_title(SDL_Window* window, const char* utf8);
