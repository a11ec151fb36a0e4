// Writes the songs the live figures are measured with:
//   make_bench_song FILE
// "dense": 18 tracks of sixteenth notes, the tracks a tick apart, and a tempo
// event on every beat (between 110 and 130), about a minute long.
#include <cstdint>
#include <cstdio>

#include "testing/song_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_song FILE\n");
        return 2;
    }
    SongBuilder song;
    song.title = "Bench: 18 busy tracks, a tempo event every beat";
    song.tempo = 120;
    constexpr int measures = 30;   // 4 beats of 48 ticks each, about two seconds
    for (int t = 0; t < 17; ++t) {
        TrackBuilder& tr = song.tracks[t];
        tr.channel = uint8_t(t % 16);
        tr.step_offset = int8_t(t % 12);
        tr.add(loop_start());
        for (int k = 0; k < 16; ++k) tr.add(note(uint8_t(40 + t + (k % 12)), 12, 10, 90));
        tr.add(measure_end()).add(loop_end(measures));
    }
    TrackBuilder& beat = song.tracks[17];
    beat.channel = 9;
    beat.add(loop_start());
    // Rate 64 is the header tempo: 58..70 keeps it between about 110 and 130.
    const uint8_t rates[4] = {58, 70, 62, 66};
    for (uint8_t rate : rates) beat.add(tempo(0, rate)).add(note(42, 48, 6, 80));
    beat.add(measure_end()).add(loop_end(measures));
    if (!song.write(argv[1])) {
        std::fprintf(stderr, "make_bench_song: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
