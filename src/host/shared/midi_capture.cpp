// The capture file: every MIDI message the interfaces sent, one a line, as
// `<time_us> <tick_count> <bytes>`, or `<time_us> <tick_count> <port> <bytes>`
// once the song has opened port B. Written through a buffer of its own so
// that a line costs the tick a memory copy; written out when it is full and
// when the sinks stop.
//
// The file is an output file as the others are (output_file.h): an old file
// of its name is replaced whole when the capture closes, never emptied while
// it is written, so that a capture named as the song leaves the song as it
// is and a failed one leaves the old capture; a new one is made at its name
// at once and can be read as it grows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/shared/host_log.h"
#include "host/shared/midi_capture.h"
#include "host/shared/midi_out.h"
#include "host/shared/output_file.h"
#include "machine/settings.h"

namespace {

constexpr size_t capture_buffer_bytes = 1 << 16;

struct Capture {
    OutputFile out;
    bool open = false;
    bool failed = false;          // a write failed: said once, nothing more written
    bool show_ports = false;      // the song uses port B: a port column
    std::string path;
    size_t used = 0;              // bytes in buffer
    char buffer[capture_buffer_bytes];
};
Capture capture;

// Writes out what the buffer holds; a failure is said once (by the output
// file, or not at all when standard output's reader has gone).
void flush_buffer() {
    if (capture.used == 0 || capture.failed) return;
    if (!output_file_write(capture.out, capture.buffer, capture.used)) {
        capture.failed = true;
        if (!capture.out.reader_gone) machine_output_failed();
    }
    capture.used = 0;
}

void append(const char* bytes, size_t length) {
    if (capture.used + length > sizeof capture.buffer) flush_buffer();
    std::memcpy(capture.buffer + capture.used, bytes, length);
    capture.used += length;
}

// Writes one capture line for bytes[0..length). port: 'A' or 'B', or 0 for none.
void capture_write_line(int64_t time_us, uint32_t tick_count, char port, const uint8_t* bytes, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    char chunk[48 + 3 * 256];
    // The two numbers by hand rather than by printf, whose parsing of the
    // format would be most of what a line costs the tick.
    char* end = std::to_chars(chunk, chunk + 24, time_us).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 12, tick_count).ptr;
    size_t used = size_t(end - chunk);
    if (port != 0) {
        chunk[used++] = ' ';
        chunk[used++] = port;
    }
    for (size_t i = 0; i < length; ++i) {
        chunk[used++] = ' ';
        chunk[used++] = hex[bytes[i] >> 4];
        chunk[used++] = hex[bytes[i] & 15];
        if (used + 3 > sizeof chunk) {
            append(chunk, used);
            used = 0;
        }
    }
    chunk[used++] = '\n';
    append(chunk, used);
}

void write_line(int64_t time_us, uint32_t tick_count, uint8_t port, const uint8_t* bytes, size_t length) {
    if (!capture.open || capture.failed) return;
    capture_write_line(time_us, tick_count, capture.show_ports ? char('A' + port) : 0, bytes, length);
}

// The lines held back, in the order they are to be written: by the time of
// their first byte, and among equal times by the place of that byte among
// the first bytes of all wires.
struct PendingLine {
    int64_t time_us;
    uint64_t order;
    uint32_t tick_count;
    uint32_t at;       // in pending_bytes
    uint32_t length;
    uint8_t port;
};
struct Pending {
    PendingLine lines[capture_pending_max];
    size_t first = 0;                  // the held lines are lines[first .. first + count)
    size_t count = 0;
    uint8_t bytes[capture_pending_bytes_max];
    size_t bytes_used = 0;
    uint64_t first_bytes = 0;          // first bytes counted so far, all wires
    CaptureHold* wires[8] = {};        // the wires seen
    size_t wire_count = 0;
};
Pending pending;

bool before(int64_t time_a, uint64_t order_a, int64_t time_b, uint64_t order_b) {
    return time_a < time_b || (time_a == time_b && order_a < order_b);
}

// Writes the first held line and drops it.
void write_first_pending() {
    const PendingLine& l = pending.lines[pending.first];
    write_line(l.time_us, l.tick_count, l.port, pending.bytes + l.at, l.length);
    ++pending.first;
    if (--pending.count == 0) pending.first = pending.bytes_used = 0;
}

// Writes the held lines that no message still in progress began before.
void write_ready_lines() {
    while (pending.count > 0) {
        const PendingLine& l = pending.lines[pending.first];
        for (size_t i = 0; i < pending.wire_count; ++i) {
            const CaptureHold& w = *pending.wires[i];
            if (w.open && !before(l.time_us, l.order, w.open_since_us, w.opened_at)) return;
        }
        write_first_pending();
    }
}

void count_wire(CaptureHold& hold) {
    for (size_t i = 0; i < pending.wire_count; ++i)
        if (pending.wires[i] == &hold) return;
    if (pending.wire_count < sizeof pending.wires / sizeof pending.wires[0]) pending.wires[pending.wire_count++] = &hold;
}

void hold_line(int64_t time_us, uint64_t order, uint32_t tick_count, uint8_t port, const uint8_t* bytes,
               size_t length) {
    // Full: what is held goes out first, out of turn if it must.
    if (pending.bytes_used + length > capture_pending_bytes_max) {
        while (pending.count > 0) write_first_pending();
    }
    if (pending.count == capture_pending_max) write_first_pending();
    if (length > capture_pending_bytes_max) {
        write_line(time_us, tick_count, port, bytes, length);
        return;
    }
    if (pending.first + pending.count == capture_pending_max) {
        std::memmove(pending.lines, pending.lines + pending.first, pending.count * sizeof(PendingLine));
        pending.first = 0;
    }
    // Nearly always the last: only a message that was in progress goes
    // before lines that came after its first byte.
    PendingLine* const lines = pending.lines + pending.first;
    size_t k = pending.count;
    while (k > 0 && before(time_us, order, lines[k - 1].time_us, lines[k - 1].order)) --k;
    std::memmove(lines + k + 1, lines + k, (pending.count - k) * sizeof(PendingLine));
    lines[k] = PendingLine{time_us, order, tick_count, uint32_t(pending.bytes_used), uint32_t(length), port};
    std::memcpy(pending.bytes + pending.bytes_used, bytes, length);
    pending.bytes_used += length;
    ++pending.count;
}

void reset_pending() {
    pending.first = 0;
    pending.count = 0;
    pending.bytes_used = 0;
    pending.first_bytes = 0;
    pending.wire_count = 0;
}

}  // namespace

bool capture_open(const std::string& path) {
    capture_close();
    capture.out = {};
    capture.open = capture.failed = capture.show_ports = false;
    capture.used = 0;
    reset_pending();
    capture.path = path;
    if (!output_file_open(capture.out, path, "the capture file ", NewFile::as_it_grows)) {
        machine_output_failed();
        return false;
    }
    capture.open = true;
    return true;
}

bool capture_is_open() { return capture.open; }

bool capture_is_the_song(int song_fd) {
    if (!capture.open || !output_file_is(capture.out, song_fd)) return false;
    host_midi_warn("%s is the song itself; it is not overwritten", capture.path.c_str());
    capture_drop();
    return true;
}

void capture_drop() {
    if (!capture.open) return;
    capture.open = false;
    capture.used = 0;
    reset_pending();
    output_file_discard(capture.out);
}

void capture_show_ports() { capture.show_ports = true; }

void capture_piece(CaptureHold& hold, const MidiStreamEvent& event, uint8_t port) {
    if (!capture.open || capture.failed) return;
    count_wire(hold);
    const MidiMessage& m = event.message;
    // A whole or cut message is the one the wire had in progress (a status
    // byte cuts it before it starts a message of its own); anything else
    // began with the byte that ended it.
    uint64_t order = 0;
    if (hold.open && (event.piece == MidiPiece::message || event.piece == MidiPiece::cut)) {
        order = hold.opened_at;
        hold.open = false;
    } else {
        order = ++pending.first_bytes;
    }
    hold_line(m.time_us, order, m.tick_count, port, m.bytes + event.restored, m.length - event.restored);
    write_ready_lines();
}

void capture_wire_state(CaptureHold& hold, bool open, int64_t since_us) {
    if (!capture.open || capture.failed) return;
    if (open == hold.open && (!open || since_us == hold.open_since_us)) return;
    count_wire(hold);
    hold.open = open;
    if (open) {
        hold.open_since_us = since_us;
        hold.opened_at = ++pending.first_bytes;
    }
    write_ready_lines();
}

void capture_close() {
    if (!capture.open) return;
    while (pending.count > 0) write_first_pending();
    for (size_t i = 0; i < pending.wire_count; ++i) pending.wires[i]->open = false;
    reset_pending();
    flush_buffer();
    capture.open = false;
    // Whole: it takes its name (a failure has said its line).
    const bool said = capture.failed;
    if (!output_file_commit(capture.out) && !said) machine_output_failed();
}
