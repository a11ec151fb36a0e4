/*
 * Turns byte writes into the timer's count. A mode byte stops the channel and picks the access;
 * one or two data bytes then complete the count and start it.
 */
#include "machine/pit.h"

bool pit_port_out(Pit8253& pit, uint16_t port, uint8_t value) {
    if (port == pit_mode_port) {
        if ((value >> 6) != 0) return false;          // another channel
        if (((value >> 4) & 3) == 0) return false;    // counter latch: nothing to read here
        pit.mode = value;
        pit.low_byte_next = true;
        pit.counting = false;
        return true;
    }
    if (port != pit_channel0_port) return false;
    uint16_t count = 0;
    switch ((pit.mode >> 4) & 3) {
    case 1: count = value; break;
    case 2: count = uint16_t(value << 8); break;
    default:
        if (pit.low_byte_next) {
            pit.low_byte = value;
            pit.low_byte_next = false;
            // The old count stays in force until the high byte comes: 0x00 then 0x10 loads 4096.
            return false;
        }
        pit.low_byte_next = true;
        count = uint16_t(pit.low_byte | (value << 8));
        break;
    }
    pit.count = count == 0 ? pit_full_count : count;
    pit.counting = true;
    return true;
}
