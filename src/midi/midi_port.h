// The MIDI output port: the only way a MIDI byte leaves the program. Behind it
// an MPU-401 in UART mode (port_kind 0) or an RS-232C MIDI interface on an
// 8250 UART at serial_base (port_kind 1..4 = COM1..COM4).
#pragma once

#include <cstdint>

extern uint16_t port_kind;     // 0 = MPU-401, 1..4 = COM1..COM4
extern uint16_t serial_base;   // UART base: 0x3F8, 0x2F8, 0x3220, 0x3228

void midi_open();
// Sends the low 8 bits of value; returns once the interface has taken it.
void midi_send_byte(uint16_t value);
void midi_close();
