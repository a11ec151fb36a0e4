// The virtual PC/AT board behind port_in/port_out and the interrupt services:
// PIT channel 0 (0x40, 0x43), the 8259 (0x20), the vector table, the two
// MPU-401s (0x330, 0x331 for port A; 0x332, 0x333 for port B), the 8250 UARTs
// at the COM bases and the VGA's sequencer and graphics controller (0x3C4,
// 0x3CE). Unknown ports read 0xFF and ignore writes.
//
// Besides the devices this header gives tests a look at the board: a log of
// port accesses, the bytes that left on the MIDI interfaces, the state of the
// PIT, and how the virtual MPU-401 behaves.
#pragma once

#include <cstdint>
#include <vector>

// ---- Looking at the board (tests) -------------------------------------------

struct PortAccess {
    uint16_t port = 0;
    uint8_t value = 0;
    bool write = false;
};
// Port accesses are logged while on (off at reset).
void board_log_ports(bool on);
const std::vector<PortAccess>& board_port_log();
void board_clear_port_log();

// Every byte the MPU-401 sent in UART mode and every byte a UART transmitted,
// in order, since reset.
const std::vector<uint8_t>& board_midi_bytes();
void board_clear_midi_bytes();
// Whether those bytes are kept: on after reset and in the simulated world; a
// live machine_start turns it off, so that the player's tick never grows a
// vector; a test of the live world may turn it on again.
void board_record_midi(bool on);

// Times the power-on vector-8 handler (the BIOS system timer) has run: it
// counts the time of day and sends the end of interrupt.
uint32_t board_system_timer_ticks();
// IRQ0's bit in the 8259's in-service register.
bool board_irq0_in_service();

// The count loaded into PIT channel 0 (65536 for 0).
uint32_t pit_count();

// ---- The virtual MPU-401 --------------------------------------------------

enum class Mpu401Behaviour {
    normal,    // answers a command with 0xFE after a few status reads
    eager,     // the answer to a command is waiting at once
    silent,    // no interface: status bit 6 always set, nothing ever answers
    chatty,    // puts other bytes (0xF8, 0x00) in front of each 0xFE
};
// mpu: 0 the card of port A (0x330), 1 that of port B (0x332).
void mpu401_set_behaviour(Mpu401Behaviour b, int mpu = 0);
bool mpu401_in_uart_mode(int mpu = 0);
