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
