// The keyboards of the two panes: key changes queued by the tick, drawn by the
// main loop; the display transposition; the all-notes-off.
#pragma once

#include <atomic>
#include <cstdint>

constexpr int key_queue_size = 100;

// Queues a key change of track for every keyboard whose pane shows it:
// value = note | 0x80 for down, the plain note for up. Safe in the timer
// interrupt; never draws.
void notify_key(int track, uint8_t value);

// Draws every queued key change, oldest first.
void refresh_keyboards();
// Every key of keyboard (0 = pane 1, 1 = pane 2) drawn released.
void clear_keyboard(int keyboard);
// Redraws the middle-C mark of keyboard for its pane's track.
void mark_middle_c(int keyboard);
// A note-off for every sounding note; their keys released on the display.
void release_all_notes();
