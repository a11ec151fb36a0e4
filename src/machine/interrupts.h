// The interrupt path of the board: IRQ0 from the PIT into the 8259, the CPU's
// interrupt flag, and vector 8. The clocks raise the edges; the board decides
// whether the CPU takes them.
//
// 8259 (only what the PC/AT's timer uses):
//   0x20 write 0x20   non-specific end of interrupt: clears IRQ0's in-service bit
//   0x20 read         request register (bit 0: IRQ0 waits)
//   0x21 read/write   mask register (bit 0 set: IRQ0 masked)
// A request is latched as in the request register: while one is pending a
// further edge adds nothing. It is taken when the CPU's interrupt flag is set,
// IRQ0 is not in service and not masked: in-service set, flag cleared,
// vector 8 called, flag restored on return.
#pragma once

#include <cstdint>

struct Pic8259 {
    bool irq0_requested = false;   // request register bit 0
    bool irq0_in_service = false;  // in-service register bit 0
    uint8_t mask = 0x00;           // IRQ0 unmasked, as the BIOS leaves it
};

// The PIT's output rose.
void irq0_edge();
bool irq0_requested();
// Takes a pending IRQ0 if the CPU of the calling thread can: runs vector 8's
// handler as the interrupt acknowledge would. True when a handler ran.
bool deliver_irq0();
