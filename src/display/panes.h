// The browser panes: key handling and the drawing of both panes.
#pragma once

#include <cstdint>

// The browser's keys, as the key reader gives them (letters folded to lower
// case); the cursor keys are the key reader's code_up and code_down.
constexpr uint8_t key_tab = 9;
constexpr uint8_t flow_stop_key = ' ';
constexpr uint8_t octave_down_key = '<';
constexpr uint8_t octave_up_key = '>';
constexpr uint8_t rhythm_names_key = 'n';
constexpr uint8_t song_stop_key = 's';

// Set for the one update that follows a change of font, so that both panes
// redraw whether they moved or not.
extern uint16_t force_redraw;

// Handles a browser key (0 for none) and redraws what has changed.
void update_panes(uint8_t key);
// Handles one pane's key and draws the pane (pane 1 or 2).
void draw_pane(int pane, uint8_t key);
// The event a following pane shows as its cursor: the SameMeasure event of a
// same-measure excursion, the TrackEnd of a finished track, otherwise the
// event the track dispatched last (the first event before anything played).
// Reads the play state: call it under play_state_lock().
uint16_t play_position(int track);
// Brings both measure views up to date.
void refresh_measure_views();
