// The screen: set-up and restore, the palette, the pane geometry, the static
// frame of both panes and the state of the two panes.
#pragma once

#include <cstdint>

constexpr int pane_count = 2;
constexpr int pane_base[pane_count] = {24, 216};
constexpr int keys_top[pane_count] = {24 + 153, 216 + 153};
constexpr int heading_row[pane_count] = {1, 13};

struct BrowserPane {
    int16_t track = 0;            // the track shown, 0..17
    uint8_t flow_stopped = 0;     // 1: stands still, the cursor keys move its cursor
    uint16_t cursor_event = 0;    // offset in the track's block; 0 until first drawn
    int16_t cursor_measure = 1;
    int16_t shown_track = -1;     // the track whose heading is on screen; -1 = none
};

extern BrowserPane panes[pane_count];   // [0] = pane 1 (upper), [1] = pane 2 (lower)
extern uint16_t focus;                  // 0: pane 1 has the focus, 1: pane 2

void screen_setup();
void screen_restore();
void draw_pane_frame(int pane);   // pane 1 or 2
void draw_titles();
// Initial pane state, for tests.
void reset_screen_state();
