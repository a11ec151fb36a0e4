// The MIDI stream parser: turns the bytes of one MIDI wire, in the order they
// went out, into the messages they form.
//
//   80..EF  channel status: 2 data bytes (C0..DF: 1); running status applies,
//           so further data bytes form further messages of the same status
//   F0      system exclusive: data bytes up to F7
//   F1..F7  system common (F1, F3: 1 data byte, F2: 2, F4..F7: none); each
//           cancels running status, as does the end of a system exclusive
//   F8..FF  real time: one byte, allowed anywhere, even between the bytes of
//           another message, which it neither ends nor disturbs
//
// Every byte ends up in exactly one piece, so a capture of the pieces shows
// the whole wire. A status byte that arrives before the message in progress
// is complete cuts that message short (it is given as a cut piece); a data
// byte with no status to belong to is a stray piece of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/shared/midi_out.h"

// Longest message kept whole: far above the longest exclusive message a track
// can hold (a track is at most 64 KiB of 4-byte events, two data bytes each).
// Bytes beyond it are counted but not stored; the message is then cut.
constexpr size_t midi_message_max = 65536;

enum class MidiPiece : uint8_t {
    message,    // a whole message; bytes[0] is its status
    realtime,   // one real-time byte
    cut,        // a message that a status byte (or the end of the stream) cut short,
                // or an exclusive message longer than midi_message_max
    stray,      // one data byte with no status before it
};

struct MidiStreamEvent {
    MidiMessage message;      // the bytes, with a running status restored in front
    size_t restored = 0;      // 1 when bytes[0] is a running status that was not sent
    MidiPiece piece = MidiPiece::message;
};

using MidiStreamEmit = void (*)(const MidiStreamEvent& event, void* context);

struct MidiStreamParser {
    uint8_t running_status = 0;       // 0 = none
    size_t length = 0;                // bytes of the message in progress (0 = none)
    size_t expected = 0;              // its length when whole (0 = exclusive, open-ended)
    size_t restored = 0;              // 1 when it began under running status
    bool overflow = false;            // an exclusive message ran past midi_message_max
    int64_t time_us = 0;              // when its first byte went out
    int64_t due_us = 0;               // when it was meant to
    uint32_t tick_count = 0;
    uint8_t realtime_byte = 0;        // storage for the real-time piece being given
    uint8_t stray_byte = 0;           // storage for the stray piece being given
    uint8_t bytes[midi_message_max] = {};
};

void midi_stream_reset(MidiStreamParser& parser);
// One byte off the wire, sent at time_us (meant for due_us) with the
// sequencer at tick_count.
// Calls emit for every piece the byte completes (none, one or two: a status
// byte may cut the message in progress and be whole by itself).
void midi_stream_feed(MidiStreamParser& parser, uint8_t byte, int64_t time_us, int64_t due_us,
                      uint32_t tick_count, MidiStreamEmit emit, void* context);
// Gives the message in progress, if any, as a cut piece (the stream ends).
void midi_stream_finish(MidiStreamParser& parser, MidiStreamEmit emit, void* context);
// A message has begun and is not complete yet.
inline bool midi_stream_in_message(const MidiStreamParser& parser) { return parser.length != 0; }
