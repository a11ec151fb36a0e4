// --capture: every message the interfaces sent, one line each, to a file or
// to standard output (midi_capture.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/shared/midi_stream.h"

// A line is `<time_us> <tick_count> <bytes>`, the bytes in upper-case hex as
// they went over the wire (a running status that was not sent is not shown).
// A real-time byte that falls inside another message is held back until that
// message's line is written, so the lines stay in the order of their first
// bytes; past capture_hold_max held bytes a real-time line is written at once.

constexpr size_t capture_hold_max = 256;

struct CaptureHold {
    struct Held {
        int64_t time_us = 0;
        uint32_t tick_count = 0;
        uint8_t byte = 0;
    };
    Held held[capture_hold_max] = {};
    size_t count = 0;
};

// "-" is standard output. False (after its line) when the file cannot be made.
bool capture_open(const std::string& path);
bool capture_is_open();
// The program opened its song (song_fd): true, after its line, when the
// capture file is that very file, which is then closed untouched.
bool capture_is_the_song(int song_fd);
// A piece of one interface's stream (port 0 A, 1 B); message_open: that
// stream has a message in progress after this piece.
void capture_piece(CaptureHold& hold, const MidiStreamEvent& event, bool message_open, uint8_t port = 0);
// Writes the real-time bytes still held back (the stream has ended).
void capture_release_held(CaptureHold& hold, uint8_t port = 0);
// The song uses port B: from now on every line is `<time_us> <tick_count>
// <port> <bytes>`, the port "A" or "B". A song on port A alone never turns
// this on, so its lines stay as they were.
void capture_show_ports();
// Flushes and closes (standard output is flushed only).
void capture_close();
