// The MIDI output port: polled output of one byte at a time, no buffer.
//
// MPU-401 (0x330 data, 0x331 status on read / command on write):
//   status bit 6 (0x40) set   the interface cannot take a byte yet
//   status bit 7 (0x80) clear a byte waits to be read at the data port
//   command 0xFF reset, 0x3F UART mode; each is answered with 0xFE
// 8250 UART at serial_base:
//   +0 transmit register, or divisor low byte while LCR bit 7 is set
//   +1 divisor high byte while LCR bit 7 is set
//   +3 line control (LCR), +4 modem control (MCR)
//   +5 line status (LSR): bit 5 (0x20) set = the transmit register is empty
#include "midi/midi_port.h"

#include <atomic>

#include "machine/services.h"

uint16_t port_kind = 0;
uint16_t serial_base = 0x3F8;

namespace {

constexpr uint16_t mpu_data = 0x330;
constexpr uint16_t mpu_status = 0x331;
constexpr uint16_t mpu_command = 0x331;
constexpr uint8_t mpu_not_ready = 0x40;
constexpr uint8_t mpu_nothing_waiting = 0x80;
constexpr uint8_t mpu_reset = 0xFF;
constexpr uint8_t mpu_uart_mode = 0x3F;
constexpr uint8_t mpu_acknowledge = 0xFE;

constexpr uint16_t uart_transmit = 0;   // divisor low while the latch is on
constexpr uint16_t uart_divisor_high = 1;
constexpr uint16_t uart_line_control = 3;
constexpr uint16_t uart_modem_control = 4;
constexpr uint16_t uart_line_status = 5;
constexpr uint8_t uart_transmit_empty = 0x20;
constexpr uint8_t lcr_divisor_latch = 0x80;
constexpr uint8_t lcr_8n1 = 0x03;
constexpr uint8_t mcr_dtr_rts = 0x03;
constexpr uint8_t mcr_all_off = 0x00;
// 115,200 / divisor bits per second.
constexpr uint8_t divisor_38400 = 3;
constexpr uint8_t divisor_9600 = 12;

// Written by the tick and the main loop alike (the clock byte goes out
// while the main loop sends), so one store each.
std::atomic<bool> stalled{false};

bool mpu_ready() { return (port_in(mpu_status) & mpu_not_ready) == 0; }
bool uart_ready() { return (port_in(uint16_t(serial_base + uart_line_status)) & uart_transmit_empty) != 0; }
bool ready() { return port_kind == 0 ? mpu_ready() : uart_ready(); }

// The reset / UART-mode handshake. One budget serves each wait; running out
// of it gives the open up where it stands, without a word: start-up goes on
// and later bytes go to the data port as ever.
void open_mpu401() {
    uint16_t budget = mpu401_poll_budget;
    while (!mpu_ready()) {
        port_in(mpu_data);
        if (--budget == 0) return;
    }
    port_out(mpu_command, mpu_reset);

    budget = mpu401_poll_budget;
    // An answer to the reset that is already waiting is thrown away here.
    while ((port_in(mpu_status) & mpu_nothing_waiting) == 0) {
        port_in(mpu_data);
        if (--budget == 0) return;
    }
    // An interface that took the reset but never becomes ready again would
    // hold start-up for ever: this wait is bounded like a byte's.
    for (uint32_t polls = 0; !mpu_ready(); ++polls) {
        if (polls == ready_poll_limit) return;
    }
    port_out(mpu_command, mpu_uart_mode);

    // The first 0xFE completes the open, whichever command it answers; other
    // bytes are thrown away without costing budget.
    for (;;) {
        if ((port_in(mpu_status) & mpu_nothing_waiting) != 0) {
            if (--budget == 0) return;
            continue;
        }
        if (port_in(mpu_data) == mpu_acknowledge) return;
    }
}

void uart_write(uint16_t reg, uint8_t value) { port_out(uint16_t(serial_base + reg), value); }

// Divisor, 8 data bits, no parity, 1 stop bit, then the modem lines.
void program_uart(uint8_t divisor, uint8_t modem_lines) {
    uart_write(uart_line_control, lcr_divisor_latch);
    uart_write(uart_divisor_high, 0x00);
    uart_write(uart_transmit, divisor);
    uart_write(uart_line_control, lcr_8n1);
    uart_write(uart_modem_control, modem_lines);
}

}  // namespace

void midi_open() {
    if (port_kind == 0) {
        open_mpu401();
    } else {
        // 38,400 bit/s with DTR and RTS on (this also clears OUT1, OUT2 and
        // loopback); the interrupt enable and FIFO registers are left alone.
        program_uart(divisor_38400, mcr_dtr_rts);
    }
}

void midi_send_byte(uint16_t value) {
    // A stalled interface gets one look per byte, so that a missing one costs
    // the tick nothing but a status read.
    uint32_t limit = stalled.load(std::memory_order_relaxed) ? 1 : ready_poll_limit;
    uint32_t polls = 0;
    while (!ready()) {
        if (++polls >= limit) {
            stalled.store(true, std::memory_order_relaxed);
            return;
        }
    }
    stalled.store(false, std::memory_order_relaxed);
    port_out(port_kind == 0 ? mpu_data : uint16_t(serial_base + uart_transmit), uint8_t(value & 0xFF));
}

void midi_close() {
    // The MPU-401 stays in UART mode; the UART is always left at 9,600 bit/s
    // with the modem lines off, whatever it held before.
    if (port_kind != 0) program_uart(divisor_9600, mcr_all_off);
}

bool midi_port_stalled() { return stalled.load(); }

void midi_port_reset() { stalled.store(false); }
