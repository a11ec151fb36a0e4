/*
 * Splits one wire's bytes into pieces and hands each to the caller's emit function as soon as it
 * is complete. The message in progress lives in the caller's parser between calls, and a length of
 * 0 means none is open. A status byte closes what is open before it begins its own message, while
 * data bytes extend the open message or begin one under the running status.
 */
#include "host/shared/midi_stream.h"

namespace {

constexpr uint8_t sysex_start = 0xF0;
constexpr uint8_t sysex_end = 0xF7;

// The length of a whole message that begins with status (0 = exclusive).
size_t message_length(uint8_t status) {
    // The mask joins C0..CF and D0..DF: C5 & E0 is C0, giving 2, while 93 & E0 is 80, giving 3.
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;  // C0..DF: program, pressure
    switch (status) {
    case sysex_start: return 0;
    case 0xF1: case 0xF3: return 2;   // time code quarter frame, song select
    case 0xF2: return 3;              // song position
    default: return 1;                // F4, F5 undefined; F6 tune request; F7 alone
    }
}

void give(MidiStreamParser& p, MidiPiece piece, MidiStreamEmit emit, void* context) {
    MidiStreamEvent e;
    e.message.bytes = p.bytes;
    e.message.length = p.length;
    e.message.time_us = p.time_us;
    e.message.due_us = p.due_us;
    e.message.tick_count = p.tick_count;
    e.restored = p.restored;
    e.piece = piece;
    // Cleared before emit, so the callback finds no message open. The event still points into
    // p.bytes, which the next message overwrites.
    p.length = 0;
    p.restored = 0;
    p.overflow = false;
    emit(e, context);
}

void give_single(const uint8_t* byte, MidiPiece piece, int64_t time_us, int64_t due_us,
                 uint32_t tick_count, MidiStreamEmit emit, void* context) {
    MidiStreamEvent e;
    e.message.bytes = byte;
    e.message.length = 1;
    e.message.time_us = time_us;
    e.message.due_us = due_us;
    e.message.tick_count = tick_count;
    e.piece = piece;
    emit(e, context);
}

void begin(MidiStreamParser& p, uint8_t status, size_t restored, int64_t time_us, int64_t due_us,
           uint32_t tick_count) {
    p.bytes[0] = status;
    p.length = 1;
    p.expected = message_length(status);
    p.restored = restored;
    p.overflow = false;
    p.time_us = time_us;
    p.due_us = due_us;
    p.tick_count = tick_count;
}

}  // namespace

void midi_stream_reset(MidiStreamParser& parser) {
    parser.running_status = 0;
    parser.length = 0;
    parser.expected = 0;
    parser.restored = 0;
    parser.overflow = false;
}

void midi_stream_feed(MidiStreamParser& p, uint8_t byte, int64_t time_us, int64_t due_us,
                      uint32_t tick_count, MidiStreamEmit emit, void* context) {
    if (byte >= 0xF8) {
        // Real time: a piece of its own; the message around it goes on.
        p.realtime_byte = byte;
        give_single(&p.realtime_byte, MidiPiece::realtime, time_us, due_us, tick_count, emit, context);
        return;
    }

    if (byte & 0x80) {
        const bool in_sysex = p.length != 0 && p.bytes[0] == sysex_start;
        // An F7 with no exclusive open falls through, cuts any open message and goes out as a
        // one-byte message.
        if (byte == sysex_end && in_sysex) {
            if (p.length < midi_message_max) p.bytes[p.length++] = byte;
            else p.overflow = true;
            give(p, p.overflow ? MidiPiece::cut : MidiPiece::message, emit, context);
            return;
        }
        if (p.length != 0) give(p, MidiPiece::cut, emit, context);
        p.running_status = byte < 0xF0 ? byte : 0;
        begin(p, byte, 0, time_us, due_us, tick_count);
        if (p.expected == 1) give(p, MidiPiece::message, emit, context);
        return;
    }

    // A data byte.
    if (p.length == 0) {
        if (p.running_status == 0) {
            p.stray_byte = byte;
            give_single(&p.stray_byte, MidiPiece::stray, time_us, due_us, tick_count, emit, context);
            return;
        }
        // After 90 3C 40, a further 3E 40 gives 90 3E 40 with restored 1, timed from the 3E.
        begin(p, p.running_status, 1, time_us, due_us, tick_count);
    }
    if (p.length < midi_message_max) p.bytes[p.length++] = byte;
    else p.overflow = true;
    // An exclusive has expected 0, so data bytes never complete it.
    if (p.expected != 0 && p.length == p.expected) give(p, MidiPiece::message, emit, context);
}

void midi_stream_finish(MidiStreamParser& parser, MidiStreamEmit emit, void* context) {
    // The running status outlives this call; midi_stream_reset clears it.
    if (parser.length != 0) give(parser, MidiPiece::cut, emit, context);
}
