// Writes the songs the live figures are measured with:
//   make_bench_song FILE [MEASURES [NOTES]]
// "dense": 18 tracks of sixteenth notes, the tracks a tick apart, and a tempo
// event on every beat (between 110 and 130): 30 measures, about a minute,
// unless MEASURES says otherwise (120: the four minutes of the export figures),
// sixteenth notes unless NOTES gives another count a measure (2: half notes).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/busy_song.h"

int main(int argc, char** argv) {
    const int measures = argc >= 3 ? std::atoi(argv[2]) : 30;
    const int notes = argc >= 4 ? std::atoi(argv[3]) : 16;
    if (argc < 2 || argc > 4 || measures < 1 || measures > 9999 || notes < 1 || notes > 16 || 192 % notes != 0) {
        std::fprintf(stderr, "usage: make_bench_song FILE [MEASURES 1..9999 [NOTES 1..16, dividing 192]]\n");
        return 2;
    }
    SongBuilder song = busy_song("Bench: 18 busy tracks, a tempo event every beat", measures, notes);
    if (!song.write(argv[1])) {
        std::fprintf(stderr, "make_bench_song: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
