// The measure views: to the right of each pane's event list, the measure its
// track is playing (or, while the pane stands still, the measure under its
// cursor) on the grand staff, with movable-do syllables, note bars, controller
// graphs, bar lines and a play cursor.
//
// Everything here draws into bits 0 and 1 of the pixels (the cursor and the
// flow-stop mark also into bit 2), so a picture is wiped by clearing those two
// bits and the frame, which lives in bit 2, never needs drawing again.
#pragma once

#include <cstdint>

// What a pane's view has on screen, from one refresh to the next.
struct MeasureView {
    uint16_t cursor_x = 0;      // x of the play cursor on screen; 0 = none drawn
    int32_t last_measure = -1;  // measure number of the picture on screen; -1 = no picture
    int16_t last_track = 0;     // track of the picture on screen
};

extern MeasureView measure_views[2];   // [0] = pane 1 (upper), [1] = pane 2 (lower)

// Movable do: the two-character name of each pitch class, C first, for the
// tonic shown beside the staff.
constexpr const char* note_names = "C C#D D#E F F#G G#A BbB ";

// Brings both measure views up to date: pane 1, then pane 2.
void refresh_measure_views();
// Decides what the pane (1 or 2) shows, redraws its picture when the measure,
// the track or the key changed, and moves its cursor.
void draw_measure_view(int pane);
// The picture from the measure starting at start (an offset in the pane's
// track) to the right edge of the view.
void draw_measure(int pane, uint16_t start);
// The syllable of note n under its head at x.
void draw_syllable(int pane, int x, int n);
// The cursor to the event step ticks into the measure / drawn or removed
// (exclusive-or: drawing it twice leaves the screen as it was).
void move_play_cursor(int pane, int step);
void toggle_play_cursor(int pane);

// No picture and no cursor on either pane, for tests.
void measure_views_reset();
