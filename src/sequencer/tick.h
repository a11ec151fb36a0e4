// The tick: the MIDI clock, song time, gates and the dispatch of every due
// event of the song's 18 or 36 tracks.
#pragma once

#include <cstdint>

#include "song/rcp.h"

// The working variables of one event dispatch, shared by the tick, the
// handlers it calls and the point-play search (which runs the same handlers
// while the tick is idle).
struct DispatchContext {
    uint16_t current_track = 0;     // 0..35, passed with every key change
    uint16_t current_pos = 0;       // offset of the event being dispatched; handlers move it
    uint16_t current_measure = 0;   // working copy of the track's measure_number
    uint16_t command = 0;           // the four bytes of the event at current_pos
    uint16_t step = 0;
    uint16_t gate = 0;
    uint16_t velocity = 0;
};

extern DispatchContext dispatch;

// What one track may dispatch in one tick: as many events as a 64 KB track
// can hold, so a straight run through a whole track is never cut. Only a
// song whose repeats go round without time between them reaches it; the
// rest of such a run is dispatched in the next tick.
constexpr int dispatch_limit = 16384;

// Called by the timer interrupt once per tick; never re-entered.
void run_tick();

// Reads the event at dispatch.current_pos of dispatch.current_track into
// the context's four event bytes, and returns it.
RcpEvent read_current_event();
// Runs the handler of dispatch.command as the tick does; true when the
// event ended the track.
bool dispatch_event();

// A note event (command below 0x80): transposed, given a slot, sent.
void note_on_event();
// One tick of the gates of the current track: note-offs where they run out.
void run_gates();
// A value that may stand where MIDI wants a data byte: 0..127.
inline bool is_data_byte(uint16_t value) { return value <= 0x7F; }

// A byte of the track being dispatched, on that track's port.
void send_track_byte(uint16_t value);

// MidiChannel (0xE6): the track's notes ended on the old channel, then the
// new channel, or channel off.
void channel_change_event();

// Power-on values of the dispatch context.
void dispatch_reset();
