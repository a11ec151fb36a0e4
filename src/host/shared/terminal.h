// The screen in the terminal the player was started from: a third way to
// show the board's VGA beside the window, for a machine without a display
// (reached over SSH, beside a real sound module). Lives on the main thread;
// the live world's event pump calls terminal_poll.
//
// The terminal is asked once whether it draws sixel pictures (the device
// attributes, with a short wait for the answer): then the whole screen is
// sent as a picture at a whole scale that fits its pixels, in bands of the
// rows that changed (terminal_sixel.cpp). Elsewhere the text layer is shown
// in 80 columns with each pane's keyboard under it (terminal_text.cpp). The
// keys come in raw mode (terminal_keys.h). The terminal's modes and screen
// are given back on every way out, on Ctrl-Z (the player stops with its
// song until fg or bg) and whenever the player is not the terminal's
// foreground job.
#pragma once

#include <string>

struct HostSettings;

// Standard input and output are a terminal.
bool terminal_available();
// False, with the line that says why, when they are not.
bool terminal_open(const HostSettings& settings, std::string& why);
void terminal_close();
// Keys, mouse, resizes and Ctrl-Z in; the picture out when it changed, at
// most once a display refresh, never waiting for the terminal to take it.
void terminal_poll();
