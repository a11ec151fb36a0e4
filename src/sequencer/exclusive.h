// Exclusive messages: user and track exclusives with placeholders and
// checksums, the Roland DT1 message, the reset filter, and the GS reset.
#pragma once

#include <cstdint>

// The reset filter: 0 idle, 1..7 that many bytes of a possible GS reset or
// system mode set held back, 99 swallowing a recognised one up to its F7.
constexpr uint16_t filter_swallowing = 99;
// Roland's GS reset. Its first eight bytes are what the filter looks for,
// byte 5 being 0x40 (GS reset) or 0x00 (system mode set).
constexpr int gs_reset_size = 11;
constexpr int reset_pattern_size = 8;
struct ResetFilter {
    uint16_t filter_state = 0;
    // Set when the filter has swallowed a message; the next search sends the
    // GS reset itself.
    uint8_t reset_seen = 0;
    uint8_t held[reset_pattern_size] = {};   // a possible reset's bytes, exactly as they came
};
extern ResetFilter reset_filter;
extern const uint8_t gs_reset_message[gs_reset_size];

// One byte of an exclusive message, through the reset filter, to the port.
void send_exclusive_byte(uint8_t b);

// Handlers of the dispatch table; they read the dispatch context.
void user_exclusive_event();       // 0x90..0x97
void track_exclusive_event();      // 0x98 and the 0xF7 events after it
void roland_device_event();        // 0xDF
void roland_base_event();          // 0xDD
void roland_parameter_event();     // 0xDE: sends the DT1 message

// Sends the GS reset F0 41 10 42 12 40 00 7F 00 41 F7 straight to the port.
void send_reset_message();

// Sends the messages of the song's control files (GS first, then the
// MT-32's), each on its port, paced for the module: after a message the
// stopped tick counts down its time on the wire (10 bits a byte at 31,250
// bit/s) and the pause the module needs; the first waits for the pause after
// the program's GS reset. ESC leaves the rest out. The main loop calls it
// right after that reset, before the song's first tick, with the timer
// running and the song stopped; the set-up's ticks count in play.run_ticks.
void send_control_files();

// Power-on values of the filter.
void exclusive_reset();
