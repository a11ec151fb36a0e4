// The busy song of the benchmarks: 17 tracks of sixteenth notes (or of
// NOTES notes a measure: 2 are half notes), the tracks a tick apart, and a drum track with a tempo event on every beat (rates
// 58..70 around the header's 64 keep it between about 110 and 130), repeated
// for MEASURES measures of about two seconds each.
#pragma once

#include <cstdint>

#include "testing/song_builder.h"

inline SongBuilder busy_song(const char* title, int measures, int notes = 16) {
    const uint8_t step = uint8_t(192 / notes);
    SongBuilder song;
    song.title = title;
    song.tempo = 120;
    for (int t = 0; t < 17; ++t) {
        TrackBuilder& tr = song.tracks[t];
        tr.channel = uint8_t(t % 16);
        tr.step_offset = int8_t(t % 12);
        tr.add(loop_start());
        for (int k = 0; k < notes; ++k) tr.add(note(uint8_t(40 + t + (k % 12)), step, uint8_t(step - 2), 90));
        tr.add(measure_end()).add(loop_end(uint16_t(measures)));
    }
    TrackBuilder& beat = song.tracks[17];
    beat.channel = 9;
    beat.add(loop_start());
    for (uint8_t rate : {58, 70, 62, 66}) beat.add(tempo(0, rate)).add(note(42, 48, 6, 80));
    beat.add(measure_end()).add(loop_end(uint16_t(measures)));
    return song;
}
