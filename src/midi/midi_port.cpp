// The MIDI output port: polled output of one byte at a time, no buffer.
//
// MPU-401 (0x330 data, 0x331 status on read / command on write; port B's at
// 0x332 and 0x333):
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

MidiPort midi_port;

namespace {

constexpr uint16_t mpu_data = 0;      // offsets from the MPU-401's base
constexpr uint16_t mpu_status = 1;
constexpr uint16_t mpu_command = 1;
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

// The base of port's interface, MPU-401 or UART.
uint16_t base_of(uint8_t port) {
    if (midi_port.port_kind == PortKind::mpu401) return port == midi_port_b ? mpu401_base_b : mpu401_base_a;
    return port == midi_port_b ? serial_base_of_port_b(midi_port.serial_base) : midi_port.serial_base;
}

bool mpu_ready(uint16_t base) { return (port_in(uint16_t(base + mpu_status)) & mpu_not_ready) == 0; }
bool uart_ready(uint16_t base) { return (port_in(uint16_t(base + uart_line_status)) & uart_transmit_empty) != 0; }
bool ready(uint16_t base) { return midi_port.port_kind == PortKind::mpu401 ? mpu_ready(base) : uart_ready(base); }

// The reset / UART-mode handshake. One budget serves each wait; running out
// of it gives the open up where it stands, without a word: start-up goes on
// and later bytes go to the data port as ever.
void open_mpu401(uint16_t base) {
    const uint16_t data = uint16_t(base + mpu_data);
    const uint16_t status = uint16_t(base + mpu_status);
    const uint16_t command = uint16_t(base + mpu_command);
    uint16_t budget = mpu401_poll_budget;
    while (!mpu_ready(base)) {
        port_in(data);
        if (--budget == 0) return;
    }
    port_out(command, mpu_reset);

    budget = mpu401_poll_budget;
    // An answer to the reset that is already waiting is thrown away here.
    while ((port_in(status) & mpu_nothing_waiting) == 0) {
        port_in(data);
        if (--budget == 0) return;
    }
    // An interface that took the reset but never becomes ready again would
    // hold start-up for ever: this wait is bounded like a byte's.
    for (uint32_t polls = 0; !mpu_ready(base); ++polls) {
        if (polls == ready_poll_limit) return;
    }
    port_out(command, mpu_uart_mode);

    // The first 0xFE completes the open, whichever command it answers; other
    // bytes are thrown away without costing budget.
    for (;;) {
        if ((port_in(status) & mpu_nothing_waiting) != 0) {
            if (--budget == 0) return;
            continue;
        }
        if (port_in(data) == mpu_acknowledge) return;
    }
}

// Divisor, 8 data bits, no parity, 1 stop bit, then the modem lines.
void program_uart(uint16_t base, uint8_t divisor, uint8_t modem_lines) {
    port_out(uint16_t(base + uart_line_control), lcr_divisor_latch);
    port_out(uint16_t(base + uart_divisor_high), 0x00);
    port_out(uint16_t(base + uart_transmit), divisor);
    port_out(uint16_t(base + uart_line_control), lcr_8n1);
    port_out(uint16_t(base + uart_modem_control), modem_lines);
}

void open_interface(uint16_t base) {
    if (midi_port.port_kind == PortKind::mpu401) {
        open_mpu401(base);
    } else {
        // 38,400 bit/s with DTR and RTS on (this also clears OUT1, OUT2 and
        // loopback); the interrupt enable and FIFO registers are left alone.
        program_uart(base, divisor_38400, mcr_dtr_rts);
    }
}

// The interface at base was busy at the first look. A stalled one gets no
// second look, so that a missing interface costs the tick nothing but one
// status read a byte; otherwise it gets up to ready_poll_limit looks in all.
// Out of line: the byte's own path stays short.
[[gnu::noinline]] bool wait_until_ready(uint16_t base, std::atomic<bool>& stall) {
    const uint32_t limit = stall.load(std::memory_order_relaxed) ? 1 : ready_poll_limit;
    for (uint32_t polls = 1; polls < limit; ++polls)
        if (ready(base)) return true;
    stall.store(true, std::memory_order_relaxed);
    return false;
}

}  // namespace

uint16_t serial_base_of_port_b(uint16_t base) {
    constexpr uint16_t com_bases[] = {0x3F8, 0x2F8, 0x3220, 0x3228};
    for (int i = 0; i < 4; ++i)
        if (com_bases[i] == base) return com_bases[(i + 1) % 4];
    return com_bases[1];
}

void midi_open() {
    open_interface(base_of(midi_port_a));
    midi_port.port_b_open = midi_port.midi_port_count > 1;
    if (midi_port.port_b_open) open_interface(base_of(midi_port_b));
}

void midi_send_port_byte(uint8_t port, uint16_t value) {
    if (!midi_port.port_b_open) port = midi_port_a;
    const uint16_t base = base_of(port);
    std::atomic<bool>& stall = midi_port.stalled[port];
    if (!ready(base) && !wait_until_ready(base, stall)) return;
    if (stall.load(std::memory_order_relaxed)) stall.store(false, std::memory_order_relaxed);
    port_out(uint16_t(base + (midi_port.port_kind == PortKind::mpu401 ? mpu_data : uart_transmit)), uint8_t(value & 0xFF));
}

void midi_send_byte(uint16_t value) { midi_send_port_byte(midi_port_a, value); }

void midi_close() {
    // The MPU-401 stays in UART mode; the UART is always left at 9,600 bit/s
    // with the modem lines off, whatever it held before.
    if (midi_port.port_kind == PortKind::mpu401) return;
    program_uart(base_of(midi_port_a), divisor_9600, mcr_all_off);
    if (midi_port.port_b_open) program_uart(base_of(midi_port_b), divisor_9600, mcr_all_off);
}

bool midi_port_stalled() { return midi_port.stalled[midi_port_a].load(); }

void midi_port_reset() {
    for (std::atomic<bool>& s : midi_port.stalled) s.store(false);
    midi_port.port_b_open = false;
    midi_port.midi_port_count = 1;
}
