// Writes the songs the live figures are measured with:
//   make_bench_song FILE
// "dense": 18 tracks of sixteenth notes, the tracks a tick apart, and a tempo
// event on every beat (between 110 and 130), about a minute long.
#include <cstdint>
#include <cstdio>

#include "bench/busy_song.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bench_song FILE\n");
        return 2;
    }
    // 30 measures: about a minute.
    SongBuilder song = busy_song("Bench: 18 busy tracks, a tempo event every beat", 30);
    if (!song.write(argv[1])) {
        std::fprintf(stderr, "make_bench_song: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
