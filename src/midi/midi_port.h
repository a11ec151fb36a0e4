// The MIDI output port: the only way a MIDI byte leaves the program. Behind it
// an MPU-401 in UART mode (port_kind 0) or an RS-232C MIDI interface on an
// 8250 UART at serial_base (port_kind 1..4 = COM1..COM4).
#pragma once

#include <cstdint>

extern uint16_t port_kind;     // 0 = MPU-401, 1..4 = COM1..COM4
extern uint16_t serial_base;   // UART base: 0x3F8, 0x2F8, 0x3220, 0x3228

// Status polls the MPU-401 open may spend on each of its waits.
constexpr uint16_t mpu401_poll_budget = 32000;
// Status polls a byte may wait for the interface to become ready before it
// is dropped, so that a missing or stuck interface never holds the timer
// interrupt for long. After a byte has been dropped the interface counts as
// stalled and each later byte gets one poll, until a byte goes out again.
constexpr uint32_t ready_poll_limit = 65536;

void midi_open();
// Sends the low 8 bits of value; returns once the interface has taken it
// (or has not become ready within ready_poll_limit polls).
void midi_send_byte(uint16_t value);
void midi_close();

// The interface has not become ready for a byte since its last timeout.
bool midi_port_stalled();
// Forgets a stall, for tests. port_kind and serial_base belong to the
// options and are left as they are.
void midi_port_reset();
