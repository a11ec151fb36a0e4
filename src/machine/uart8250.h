// The 8250 UART of a serial port (COM1 0x3F8, COM2 0x2F8, and the MIDI
// interface cards' COM3 0x3220 and COM4 0x3228), registers as offsets from
// the base:
//
//   +0  DLAB 0: transmit (write) / receive (read); DLAB 1: divisor latch low
//   +1  DLAB 0: interrupt enable;                  DLAB 1: divisor latch high
//   +2  read: interrupt identification (0x01, nothing pending); write: ignored
//   +3  line control: bit 7 DLAB, bits 0-1 word length, bit 2 stop bits, 3-5 parity
//   +4  modem control: bit 0 DTR, bit 1 RTS, bit 2 OUT1, bit 3 OUT2, bit 4 loopback
//   +5  line status: bit 5 transmit register empty, bit 6 transmitter empty
//   +6  modem status (no lines from the interface: 0)
//   +7  scratch
//
// The clock is 1.8432 MHz / 16 = 115200 Hz, so bits per second = 115200 /
// divisor. With the wire model on, a byte keeps bits 5 and 6 clear for the 10
// bits it takes at that speed; otherwise the transmitter is always ready. In
// loopback the byte stays inside the chip.
#pragma once

#include <cstdint>

#include "machine/board_time.h"
#include "machine/mpu401.h"

constexpr int uart_count = 4;
constexpr uint16_t uart_bases[uart_count] = {0x3F8, 0x2F8, 0x3220, 0x3228};
constexpr int uart_register_count = 8;
constexpr uint32_t uart_baud_clock_hz = 115200;
constexpr uint8_t uart_lcr_dlab = 0x80;
constexpr uint8_t uart_mcr_loopback = 0x10;
constexpr uint8_t uart_lsr_transmitter_ready = 0x60;

struct Uart8250 {
    uint16_t divisor = 12;        // 9600 bit/s
    uint8_t interrupt_enable = 0;
    uint8_t line_control = 0x03;  // 8 bits, no parity, 1 stop bit
    uint8_t modem_control = 0;
    uint8_t scratch = 0;
    BoardTime busy_until = 0;     // wire model: transmitting until then
};

uint32_t uart_bits_per_second(const Uart8250& uart);
// offset 0..7 from the base; ready_at is set when the transmitter was busy.
uint8_t uart_port_in(Uart8250& uart, int offset, BoardTime now, BoardTime& ready_at);
// prepare is set for every line-control write, send for a transmitted byte.
DeviceEffect uart_port_out(Uart8250& uart, int offset, uint8_t value, BoardTime now,
                           bool wire_model);
