// --capture: every message the interfaces sent, one line each, to a file or
// to standard output (midi_capture.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/shared/midi_stream.h"

// A line is `<time_us> <tick_count> <bytes>`, the bytes in upper-case hex as
// they went over the wire (a running status that was not sent is not shown).
// The lines are in the order of their first bytes, on every wire together:
// a message is written when it is whole (or cut), so whatever went out after
// its first byte (a real-time byte inside it, a message on the other port)
// is held back until it has been written. Up to capture_pending_max lines
// (and capture_pending_bytes_max bytes of them) are held; past that the
// earliest held line is written at once, out of turn.

constexpr size_t capture_pending_max = 65536;
constexpr size_t capture_pending_bytes_max = size_t(1) << 20;

// What the capture knows of one wire: the message it has in progress.
struct CaptureHold {
    bool open = false;
    int64_t open_since_us = 0;   // when that message's first byte went out
    uint64_t opened_at = 0;      // its place among the first bytes of all wires
};

// "-" is standard output. False (after its line) when the file cannot be made.
bool capture_open(const std::string& path);
bool capture_is_open();
// The program opened its song (song_fd): true, after its line, when the
// capture file is that very file, which is then closed untouched.
bool capture_is_the_song(int song_fd);
// The run makes nothing: the capture is closed unmade (an old file of its
// name stays as it was).
void capture_drop();
// A piece of one interface's stream (port 0 A, 1 B), from the wire of hold.
void capture_piece(CaptureHold& hold, const MidiStreamEvent& event, uint8_t port = 0);
// After each byte of the wire: whether a message is in progress on it, and
// when its first byte went out. What no longer waits for it is written.
void capture_wire_state(CaptureHold& hold, bool open, int64_t since_us);
// The song uses port B: from now on every line is `<time_us> <tick_count>
// <port> <bytes>`, the port "A" or "B". A song on port A alone never turns
// this on, so its lines stay as they were.
void capture_show_ports();
// Flushes and closes (standard output is flushed only).
void capture_close();
