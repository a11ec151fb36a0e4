// The MIDI output port: the only way a MIDI byte leaves the program. Behind it
// an MPU-401 in UART mode or an RS-232C MIDI interface on an 8250 UART at
// serial_base (COM1..COM4).
//
// A song with tracks on port B has a second interface of the same kind: the
// MPU-401 at the next two addresses (0x332 data, 0x333 status and command),
// or the UART of the next COM port (COM1's partner is COM2, COM2's COM3,
// COM3's COM4, COM4's COM1).
#pragma once

#include <atomic>
#include <cstdint>

// What the port is: the MPU-401, or the UART of a COM port (-IMPU, -IRS1..4).
enum class PortKind : uint8_t { mpu401, com1, com2, com3, com4 };

struct MidiPort {
    PortKind port_kind = PortKind::mpu401;
    uint16_t serial_base = 0x3F8;    // UART base: 0x3F8, 0x2F8, 0x3220, 0x3228
    // 1, or 2 when the song sends on port B too; set before midi_open.
    uint16_t midi_port_count = 1;
    bool port_b_open = false;        // port B's interface was opened (the song sends on it)
    // An interface that has not become ready for a byte since its last
    // timeout, one for each port. Written by the tick and the main loop alike
    // (the clock byte goes out while the main loop sends), so one store each.
    std::atomic<bool> stalled[2] = {false, false};
};
extern MidiPort midi_port;

constexpr uint8_t midi_port_a = 0;
constexpr uint8_t midi_port_b = 1;
constexpr uint16_t mpu401_base_a = 0x330;
constexpr uint16_t mpu401_base_b = 0x332;
// The UART of port B beside the one at base.
uint16_t serial_base_of_port_b(uint16_t base);

// Status polls the MPU-401 open may spend on each of its waits.
constexpr uint16_t mpu401_poll_budget = 32000;
// Status polls a byte may wait for the interface to become ready before it
// is dropped, so that a missing or stuck interface never holds the timer
// interrupt for long. After a byte has been dropped the interface counts as
// stalled and each later byte gets one poll, until a byte goes out again.
constexpr uint32_t ready_poll_limit = 65536;

// Opens port A's interface, then port B's when the song has one.
void midi_open();
// Sends the low 8 bits of value on port A; returns once the interface has
// taken it (or has not become ready within ready_poll_limit polls).
void midi_send_byte(uint16_t value);
// The same on port (midi_port_a, midi_port_b). A song that never opened port
// B sends its port-B bytes on port A.
void midi_send_port_byte(uint8_t port, uint16_t value);
void midi_close();

// Port A's interface has not become ready for a byte since its last timeout.
bool midi_port_stalled();
// Forgets a stall and port B, for tests. port_kind and serial_base belong to
// the options and are left as they are.
void midi_port_reset();
