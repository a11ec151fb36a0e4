// Repeats, same-measure jumps, measure ends and the end of a track: the
// handlers that move a track's position and count its measures. They work on
// the dispatch context and the current track's play state; all of them take
// no time.
#pragma once

#include <atomic>
#include <cstdint>

// How many same-measure references in a row are followed before the
// reference is given up.
constexpr int same_measure_chain_limit = 10;

// The passes of a repeat whose count is 0. The count is a byte, so 0 came
// round after 256 passes; a song written to loop for ever thus plays its
// stretch 256 times. The host may ask for fewer (--max-passes), 1..65535.
constexpr uint16_t endless_repeat_default = 256;
// An export or a render is a file to keep: there such a song plays its
// stretch twice unless the host asks for more.
constexpr uint16_t endless_repeat_file_passes = 2;
// The cap of the run: an option (the entry sets it), which no power-on touches.
extern uint16_t endless_repeat_passes;
// A repeat whose count is 0 came round since the play state was reset.
extern std::atomic<uint8_t> endless_repeat_met;

void repeat_start_event();     // 0xF9
void repeat_end_event();       // 0xF8, step = passes (0 = endless_repeat_passes)
void same_measure_event();     // 0xFC
void measure_end_event();      // 0xFD
// 0xFE; true when the track has ended (finished set, position left on it).
bool end_of_track_event();
