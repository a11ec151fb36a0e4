// The event list's lines: the 30-column text of one event under the heading
// "MEAS STEP:NOTE K#  ST  GT VEL ", and the walk over a track's events that
// counts the MEAS and STEP columns.
//
// The list shows a track as it lies in its block, each event once: it follows
// no repeat and no same-measure jump, so its measure numbers count the
// measures in the order they are stored. Continuation events carry the data
// of the event before them and get no line of their own.
//
// Pure functions over the song image and the play state's rhythm names:
// nothing here draws, and every read goes through track_event, so no walk
// and no line reads outside its track.
#pragma once

#include <cstdint>

#include "song/rcp.h"
#include "song/song_image.h"

constexpr int event_line_columns = 30;

// A walk over one track's events, one line at a time.
struct EventWalk {
    int16_t track = 0;                       // 0..35
    uint16_t position = first_event_offset();  // offset of the current event in the track's block
    int16_t measure = 1;                     // the MEAS column
    int16_t step_number = 1;                 // the STEP column: time point within the measure, from 1
    uint16_t measure_step = 0;               // ticks from the measure's first event to this one
};

// The measure and step number of the line above, for one pass over a pane's
// lines: a column that repeats the line above stays blank. (-1, -1) before
// the first line; every line but a TrackEnd's updates it.
struct PreviousLine {
    int16_t measure = -1;
    int16_t step_number = -1;
};

// One line: exactly 30 characters and a terminating 0.
struct EventLine {
    char text[event_line_columns + 1];
};

// The line of the event at the walk's position. Reads the event (for a
// Comment also the nine events after it), the track's rhythm_flag and
// rhythm_map; changes only previous.
EventLine format_event_line(const EventWalk& walk, PreviousLine& previous);

// To the next event that is not a Continuation, counting measure,
// step_number and measure_step. Stays on a TrackEnd (and on any command of
// 0xFE and above).
void walk_next(EventWalk& walk);
// To the previous event that is not a Continuation, counting measure down.
// Stays at the first event. Leaves step_number and measure_step as they were:
// a caller that needs them walks forward again from the measure start.
void walk_back(EventWalk& walk);
// Back to the first event of the current measure; changes only position.
void walk_to_measure_start(EventWalk& walk);
// The walk at the first of `lines` lines shown around the event at cursor in
// measure `measure` of track: half the lines back, its step numbers counted
// from the start of that line's measure.
EventWalk walk_to_first_line(int16_t track, uint16_t cursor, int16_t measure, int lines);
