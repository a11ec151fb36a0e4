// The keyboards of the two panes: key changes queued by the tick, drawn by the
// main loop; the display transposition; the all-notes-off.
#pragma once

#include <atomic>
#include <cstdint>

#include "song/rcp.h"

constexpr int key_queue_size = 100;

// The ring of key changes from the timer interrupt to the main loop. Entry:
// bits 0..6 the note, bit 7 set = key down, bit 8 set = keyboard of pane 2.
// The producer (the tick, or release_all_notes while the tick is held off)
// owns queue_write and the slots ahead of it, the consumer (refresh_keyboards)
// owns queue_read; both change queue_count with single atomic steps. The
// producer stores the entry before it raises the count (release), the consumer
// reads it after seeing the count (acquire) and lowers the count only after.
constexpr uint16_t key_entry_down = 0x80;
constexpr uint16_t key_entry_lower = 0x100;
struct KeyboardDisplay {
    uint16_t key_queue[key_queue_size] = {};
    std::atomic<uint8_t> queue_count{0};   // entries waiting, 0..100
    std::atomic<uint8_t> queue_write{0};   // slot of the next entry, 0..99
    std::atomic<uint8_t> queue_read{0};    // slot of the oldest entry, 0..99
    // Semitones by which each track's notes are shown moved on the keyboards:
    // -24, -12, 0, 12, 24 or 36. Kept over restarts and point play.
    int8_t display_transpose[track_limit] = {};
};
extern KeyboardDisplay keyboard_display;

// Queues a key change of track for every keyboard whose pane shows it:
// value = note | 0x80 for down, the plain note for up. Safe in the timer
// interrupt; never draws. Both panes on the track: the lower keyboard's entry
// first. A full queue drops the change.
void notify_key(int track, uint8_t value);

// Draws every queued key change, oldest first.
void refresh_keyboards();
// Lights the note's lamp / puts it back to its unlit colour, on keyboard
// (0 = pane 1, 1 = pane 2), at the transposition of that pane's track now.
void draw_key_down(int note, int keyboard);
void draw_key_up(int note, int keyboard);
// Every key of keyboard (0 = pane 1, 1 = pane 2) drawn released.
void clear_keyboard(int keyboard);
// Redraws the middle-C mark of keyboard for its pane's track.
void mark_middle_c(int keyboard);

enum class TransposeDirection : uint8_t { down, up };
// One octave down or up within -24..36; sets key_changed, changed or not.
void transpose_display(int track, TransposeDirection direction);

// A note-off for every sounding note; their keys released on the display.
// Only while the tick is held off: the note slots stay as they are, so the
// sequencer's own gate countdown ends these notes again when play goes on.
void release_all_notes();

// Empty queue and no transposition, for tests.
void keyboard_display_reset();
