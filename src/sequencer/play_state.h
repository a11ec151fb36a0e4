// What the sequencer remembers while a song plays: one TrackPlayState per
// track and the global play variables.
//
// The tick (timer interrupt) and the main loop share some of them. Those that
// both sides touch while the other may run are std::atomic of the stated
// width, so that each store stays one store; the track records are plain and
// the main loop reads them only under play_state_lock() or while the tick is
// held off (song_stopped or point_play_target set).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "song/rcp.h"
#include "song/song_image.h"

constexpr int slot_count = 16;        // sounding notes per track
constexpr int loop_depth_limit = 5;   // nested repeats per track
constexpr uint16_t no_position = 0;   // same_measure_return when none is set
constexpr size_t dt1_size = 11;       // F0 41 dev model 12 addr addr addr data sum F7

struct NoteSlot {
    uint8_t note = 0;        // as sent, after transposition; kept when freed
    uint16_t gate_left = 0;  // ticks to the note-off; 0 = free
};

struct LoopFrame {
    uint16_t start_pos = 0;      // the repeat-start event
    uint16_t saved_return = 0;   // same_measure_return when the repeat started
    uint16_t pass_count = 0;     // passes completed
    uint16_t saved_measure = 0;  // measure_number when the repeat started
};

struct TrackPlayState {
    uint16_t event_pos = first_event_offset();  // offset of the next event in the track's block
    int32_t step_countdown = 0;                // ticks until event_pos is dispatched
    uint16_t measure_number = 1;
    std::atomic<uint8_t> finished{0};          // reached its TrackEnd; polled by the main loop
    uint8_t rhythm_flag = 0;                   // header byte 3; toggled by the browser
    uint8_t channel = 0;                       // 0..15
    uint8_t port = 0;                          // 0 = port A, 1 = port B
    uint8_t key_offset = 0;                    // signed; 0x80 = never transposed
    uint8_t mode = 0;                          // bit 0 muted, bit 3 channel off
    // The track sends nothing at all, neither notes nor any other message:
    // a two-port song's channel byte with bit 7 set, until a MidiChannel
    // event gives the track a channel.
    uint8_t no_output = 0;
    uint8_t dt1_template[dt1_size] = {};
    uint8_t sounding_count = 0;
    NoteSlot slots[slot_count] = {};
    uint16_t same_measure_return = no_position;  // a SameMeasure event's offset, or none
    uint16_t loop_depth = 0;
    LoopFrame loops[loop_depth_limit] = {};
};

// One record per track the song can have; those beyond the song's own
// tracks stay finished and are never ticked.
extern TrackPlayState play_state[track_limit];

// ---- Global play variables ----------------------------------------------

struct PlayVariables {
    std::atomic<uint32_t> tick_count{0};      // song time of the current tick
    // The run's own time, for the host's files: from the song's first tick on,
    // every tick counts, stopped, searching or playing, so it never goes back as
    // tick_count does at a search; the settling ticks of the way out (the tick
    // counting delay_ticks down) do not. Equal to tick_count until the first
    // stop or search, or before them the ticks of the set-up of the control
    // files (setting_up). Never reset by init_play_state.
    std::atomic<uint32_t> run_ticks{0};
    // The main loop has started the song: from then on a tick in which it
    // stands still counts in run_ticks too, also before its first tick (a
    // stop or a search keyed in while the run started up).
    std::atomic<uint16_t> run_started{0};
    // The main loop sends the song's control files: every tick counts in
    // run_ticks, so that the files of the run hold each message at its time,
    // the set-up before the song.
    std::atomic<uint16_t> setting_up{0};
    std::atomic<uint16_t> base_tempo{0};      // quarter notes per minute
    int8_t play_bias = 0;                      // semitones, from the header
    std::atomic<uint16_t> key_shift{0};       // 0..11: brings the song's tonic to C
    std::atomic<uint16_t> key_changed{0};     // the display redraws keys and names
    uint16_t rhythm_map[128] = {};             // header offset of the rhythm name, or 0
    std::atomic<uint16_t> point_play_target{0};  // non-zero: a search runs, the tick is idle
    std::atomic<uint16_t> point_play_track{0};
    std::atomic<uint16_t> song_stopped{0};    // the tick only sends the clock and counts delay_ticks
    std::atomic<uint16_t> delay_ticks{0};
    uint16_t clock_phase = 0;                  // tick only: 24ths of a tick into the next clock
    uint16_t play_timebase = standard_timebase;  // ticks per quarter note the song plays at
};
extern PlayVariables play;

// Sets all of the above up for song time 0 from the song image, under
// play_state_lock() (not held by the caller), and puts the song title on the
// title line.
void init_play_state();

// The song sends on port B: a track starts there, or a MidiChannel event
// moves one there. False for a song whose format has one port.
bool song_uses_port_b();

// (12 - tonic of the key byte's signature) mod 12: the shift that brings
// the song's tonic to C.
uint16_t key_shift_for(uint8_t key_byte);

// Power-on values of every sequencer variable (the tick, the exclusives, the
// tempo clock and the MIDI port included), for tests.
void sequencer_reset();
