/*
 * Answers port reads and writes for one UART, whose whole state is the Uart8250 the caller passes
 * in. Bit 7 of line control decides whether offsets 0 and 1 reach the divisor or the data and
 * interrupt registers. The divisor sets how long a sent byte keeps line status at 0.
 */
#include "machine/uart8250.h"

// A divisor of 0 counts as 65536, which gives 115200 / 65536 = 1 after truncation.
uint32_t uart_bits_per_second(const Uart8250& uart) {
    uint32_t divisor = uart.divisor == 0 ? 65536 : uart.divisor;
    uint32_t bps = uart_baud_clock_hz / divisor;
    return bps == 0 ? 1 : bps;
}

namespace {

bool latch_open(const Uart8250& uart) { return (uart.line_control & uart_lcr_dlab) != 0; }

// Ten bits (start, 8 data, stop) at divisor / 115200 s each, rounded up.
BoardTime byte_time(const Uart8250& uart) {
    // Divisor 12 gives 120 / 115200 = 1/960 s; a second is pit_clock_hz * 1000000 units of
    // BoardTime.
    int64_t divisor = uart.divisor == 0 ? 65536 : uart.divisor;
    int64_t num = 10 * divisor * pit_clock_hz * 1000000;
    return (num + uart_baud_clock_hz - 1) / uart_baud_clock_hz;
}

}  // namespace

uint8_t uart_port_in(Uart8250& uart, int offset, BoardTime now, BoardTime& ready_at) {
    switch (offset) {
    case 0: return latch_open(uart) ? uint8_t(uart.divisor & 0xFF) : 0x00;
    case 1: return latch_open(uart) ? uint8_t(uart.divisor >> 8) : uart.interrupt_enable;
    case 2: return 0x01;
    case 3: return uart.line_control;
    case 4: return uart.modem_control;
    case 5:
        // ready_at is written only while busy, so otherwise the caller's value stays.
        if (now < uart.busy_until) {
            ready_at = uart.busy_until;
            return 0x00;
        }
        return uart_lsr_transmitter_ready;
    case 6: return 0x00;
    default: return uart.scratch;
    }
}

DeviceEffect uart_port_out(Uart8250& uart, int offset, uint8_t value, BoardTime now,
                           bool wire_model) {
    DeviceEffect effect;
    switch (offset) {
    case 0:
        if (latch_open(uart)) {
            uart.divisor = uint16_t((uart.divisor & 0xFF00) | value);
        } else if (!(uart.modem_control & uart_mcr_loopback)) {
            effect.send = true;
            effect.byte = value;
            // A byte written while another is still going out starts when that one ends, so busy
            // times add up.
            if (wire_model)
                uart.busy_until = (now > uart.busy_until ? now : uart.busy_until) + byte_time(uart);
        }
        break;
    case 1:
        if (latch_open(uart)) uart.divisor = uint16_t((uart.divisor & 0x00FF) | (value << 8));
        else uart.interrupt_enable = value & 0x0F;
        break;
    case 3:
        uart.line_control = value;
        effect.prepare = true;
        break;
    case 4: uart.modem_control = value & 0x1F; break;
    case 7: uart.scratch = value; break;
    default: break;   // FIFO control and the status registers take no writes
    }
    return effect;
}
