// The browser panes: the command handler of the browser keys and the drawing
// of one pane with its heading and its event lines.
#pragma once

#include <cstdint>

// The browser's keys, as the key reader gives them (letters folded to lower
// case); the cursor keys are the key reader's code_up and code_down.
constexpr uint8_t key_tab = 9;
constexpr uint8_t track_memo_key = 'f';
constexpr uint8_t song_memo_key = 'd';
constexpr uint8_t font_key = 'g';
constexpr uint8_t flow_stop_key = ' ';
constexpr uint8_t octave_down_key = '<';
constexpr uint8_t octave_up_key = '>';
constexpr uint8_t rhythm_names_key = 'n';
constexpr uint8_t song_stop_key = 's';
// In a song of 36 tracks: the focused pane goes from track n to n + 18 and
// back (the digit keys choose tracks 1..18).
constexpr uint8_t track_half_key = 't';
constexpr int tracks_per_half = 18;


// Handles a browser key (0 for none) and redraws what has changed.
void update_panes(uint8_t key);
// Handles one pane's key and draws the pane (pane 1 or 2).
void draw_pane(int pane, uint8_t key);
// The event a following pane shows as its cursor: the SameMeasure event of a
// same-measure excursion, the TrackEnd of a finished track, otherwise the
// event the track dispatched last (the first event before anything played).
// Reads the play state: call it under play_state_lock().
uint16_t play_position(int track);
// A two-port song's name for the track's port, three characters: "A  ",
// "B  ", or "off" for a track that sends nothing.
const char* track_port_label(int track);
// The browser at power-on: panes on tracks 1 and 2, the focus on pane 1,
// the lists in the text font.
void browser_reset();
