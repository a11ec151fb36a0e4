// The window's icon: the installed icon drawn at one size when the program
// was built (tools/make_icon_table.cpp), 8-bit RGBA, not premultiplied,
// rows from the top.
#pragma once

#include <cstdint>

extern const int window_icon_width;
extern const int window_icon_height;
extern const uint8_t window_icon_rgba[];
