// Closing a window as a user does with the window manager's close button:
// the WM_DELETE_WINDOW message to every top-level window that takes it.
#pragma once

#include <string>

// On the X display named (":7"); the number of windows asked to close, or
// -1 when the display cannot be opened.
int close_x_windows(const std::string& display);
