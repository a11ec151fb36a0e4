// Inside the virtual VGA: the planar memory that the drawing services and the
// text layer share. Not for the program; it draws through services.h.
#pragma once

#include <cstdint>

#include "machine/vga.h"

constexpr int plane_count = 4;
constexpr int plane_row_bytes = screen_width / 8;   // 80: one bit a pixel, bit 7 leftmost
constexpr int cell_width = 8;
constexpr int cell_height = 16;

// The display memory at A000 as the VGA holds it: plane p, row y, byte x / 8.
extern uint8_t vga_planes[plane_count][screen_height][plane_row_bytes];

// Records that the planes changed (the window then shows them again).
void vga_touch();
