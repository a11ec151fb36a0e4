// Laying out the largest songs: 18 tracks of 16 KB and of 64 KB moved onto
// their paragraphs, and the naming scan over all of them; and a G36 song
// beside an RCP 2.0 song of the same size (36 tracks of 6-byte events, 18 of
// 4-byte ones). Each pass first puts the file's bytes back, as loading
// would, so that every pass moves the tracks; the copy is part of what is
// measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/offline_world.h"
#include "song/song_image.h"
#include "testing/song_builder.h"

namespace {

std::vector<uint8_t> song_of(int events_per_track, SongFormat format = SongFormat::rcp) {
    SongBuilder song;
    song.format = format;
    for (int k = 0; k < song.track_count(); ++k) {
        TrackBuilder& t = song.tracks[size_t(k)];
        for (int i = 0; i < events_per_track; ++i) t.add(note(uint8_t(48 + i % 24), 12, 10, 90));
    }
    return song.build();
}

void run_relocation(benchmark::State& state, const std::vector<uint8_t>& file) {
    load_song_image(file);   // the block the loader makes for the file
    for (auto _ : state) {
        std::memcpy(song_image.block, file.data(), file.size());
        relocate_tracks();
        fill_empty_track_names();
        benchmark::DoNotOptimize(song_image.block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void relocate(benchmark::State& state) { run_relocation(state, song_of(int(state.range(0)))); }
BENCHMARK(relocate)->Arg(4000)->Arg(16371);

// About 580 KB each: 18 tracks of 8000 4-byte events, 36 of 2667 6-byte ones.
void relocate_same_size(benchmark::State& state) {
    const bool g36 = state.range(0) != 0;
    run_relocation(state, g36 ? song_of(2667, SongFormat::g36) : song_of(8000));
}
BENCHMARK(relocate_same_size)->ArgName("g36")->Arg(0)->Arg(1);

}  // namespace
