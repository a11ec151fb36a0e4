// The VGA's registers on the port bus and its display memory at A000, as the
// board and the write path see them. The program reaches them through
// port_in/port_out and vram_read/vram_write (services.h).
#pragma once

#include <cstdint>

constexpr uint16_t vga_sequencer_index_port = 0x3C4;
constexpr uint16_t vga_sequencer_data_port = 0x3C5;
constexpr uint16_t vga_graphics_index_port = 0x3CE;
constexpr uint16_t vga_graphics_data_port = 0x3CF;

// Sequencer register.
constexpr uint8_t vga_map_mask = 2;
// Graphics controller registers.
constexpr uint8_t vga_set_reset = 0;
constexpr uint8_t vga_enable_set_reset = 1;
constexpr uint8_t vga_data_rotate = 3;   // bits 3-4: 0 replace, 1 AND, 2 OR, 3 XOR
constexpr uint8_t vga_read_map = 4;
constexpr uint8_t vga_mode = 5;          // bits 0-1: write mode
constexpr uint8_t vga_bit_mask = 8;

constexpr bool vga_port(uint16_t port) {
    return port == vga_sequencer_index_port || port == vga_sequencer_data_port ||
           port == vga_graphics_index_port || port == vga_graphics_data_port;
}

// The board calls these under its bus lock.
uint8_t vga_port_in(uint16_t port);
void vga_port_out(uint16_t port, uint8_t value);
