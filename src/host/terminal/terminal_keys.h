// The bytes a terminal sends for its keys and its mouse (raw mode, xterm's
// sequences and the common variants of the Linux console and rxvt) to BIOS
// key words and mouse events: a pure step with its state, which the terminal
// host feeds and a test can drive with bytes of its own making.
//
// ESC alone is told from the start of a sequence by a short wait: an ESC
// that nothing follows within terminal_escape_wait_ms is the key. Keys a
// terminal cannot send have stand-ins: Q for ESC with shift (quit at once),
// ! @ # $ % ^ & * (shift with 1..8 on a US keyboard) for the digit with
// shift held, which picks the tracks 11..18.
#pragma once

#include <cstdint>

#include "machine/mouse.h"

// Long enough for a sequence that a slow link (SSH) split in two.
constexpr int64_t terminal_escape_wait_ms = 100;

struct TerminalEvent {
    uint16_t word = 0;                       // a key: scan code * 256 + character
    bool shift = false;                      // shift held with it
    MouseAction mouse = MouseAction::none;   // not none: a mouse event instead
    int column = 0, row = 0;                 // the mouse's cell, 0-based
};

struct TerminalKeys {
    uint8_t bytes[64] = {};   // the start of a sequence still to come whole
    int count = 0;
    int64_t escape_at_ms = 0;   // when the ESC at bytes[0] came
};

constexpr int terminal_events_max = 64;
struct TerminalEvents {
    TerminalEvent events[terminal_events_max];
    int count = 0;
};

// Bytes that came at now_ms (none: only the time passed, so that a lone ESC
// whose wait is over becomes the key). The events they complete are added
// to out.
void terminal_keys_step(TerminalKeys& keys, const uint8_t* bytes, int count, int64_t now_ms, TerminalEvents& out);
