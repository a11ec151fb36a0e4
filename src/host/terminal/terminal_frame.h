// What the terminal host sends to show the screen: the text layer
// (terminal_text.cpp) or the picture in sixel (terminal_sixel.cpp). Each
// keeps what it sent last and appends to out only what changed since.
#pragma once

#include <string>

// The terminal as TIOCGWINSZ gives it (pixels 0: not told), and the largest
// picture it says it shows (0: not told).
struct TerminalSize {
    int columns = 80, rows = 24;
    int x_pixels = 0, y_pixels = 0;
    int picture_width = 0, picture_height = 0;
};

// The text layer in 80 x 30 cells. true_colour: the colours as RGB, else
// the nearest of the 256 colours.
void text_frame(std::string& out, const TerminalSize& size, bool true_colour);
// Everything is sent anew the next time (a cleared or new terminal screen).
void text_frame_forget();
// The screen's pixel row under a cell row (-1: none).
int text_screen_row(int row);

// Whether the picture can be placed on this terminal (its pixel size known).
bool sixel_fits_somehow(const TerminalSize& size);
void sixel_frame(std::string& out, const TerminalSize& size);
void sixel_frame_forget();
int sixel_screen_row(const TerminalSize& size, int row);
