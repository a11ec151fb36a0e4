// The real-mode interrupt vector table: 256 far addresses, here 256 handlers.
// At power-on every vector holds a handler that only returns, except vector 8,
// which holds the BIOS system timer: it counts the time of day (the BIOS data
// word at 0040:006C) and sends the end of interrupt, as the PC/AT's does.
#pragma once

#include <cstdint>

#include "machine/services.h"

constexpr int vector_count = 256;
constexpr uint8_t timer_vector = 8;

void return_from_interrupt();   // IRET and nothing else
void bios_system_timer();       // the power-on handler of vector 8

struct VectorTable {
    InterruptHandler entry[vector_count] = {};
    VectorTable() {
        for (InterruptHandler& h : entry) h = return_from_interrupt;
        entry[timer_vector] = bios_system_timer;
    }
};
