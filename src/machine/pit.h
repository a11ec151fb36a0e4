// The 8253 programmable interval timer, channel 0: the source of IRQ0.
//
//   0x43 write  mode byte: bits 7-6 channel (0), bits 5-4 access
//               (0 latch, 1 low byte, 2 high byte, 3 low then high),
//               bits 3-1 mode (2 = rate generator), bit 0 BCD.
//               0x34 = channel 0, low then high byte, mode 2, binary.
//               Writing it stops the channel until its count is written.
//   0x40 write  the count, as the access bits say; 0 stands for 65536.
//               The period starts when the last byte is written.
// The input clock is 1,193,182 Hz; IRQ0 comes once per count. The count
// cannot be read back here (reads give 0xFF); channels 1 and 2 (refresh,
// speaker) are not there.
#pragma once

#include <cstdint>

constexpr uint16_t pit_channel0_port = 0x40;
constexpr uint16_t pit_mode_port = 0x43;
constexpr uint32_t pit_full_count = 65536;

struct Pit8253 {
    uint8_t mode = 0x36;            // as the BIOS leaves it: channel 0, low/high, mode 3
    bool low_byte_next = true;      // the low/high flip-flop
    uint8_t low_byte = 0;
    uint32_t count = pit_full_count;
    bool counting = true;           // false from a mode byte until the count is complete
};

// Writes one byte; true when a count was loaded (then pit.count is new) or
// the channel stopped (pit.counting false).
bool pit_port_out(Pit8253& pit, uint16_t port, uint8_t value);
