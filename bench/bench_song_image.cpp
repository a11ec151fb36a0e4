// Laying out the largest songs: 18 tracks of 16 KB and of 64 KB moved onto
// their paragraphs, and the naming scan over all of them. Each pass first
// puts the file's bytes back, as loading would, so that every pass moves the
// tracks; the copy is part of what is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "testing/offline_world.h"
#include "song/song_image.h"
#include "testing/song_builder.h"

namespace {

std::vector<uint8_t> song_of(int events_per_track) {
    SongBuilder song;
    for (auto& t : song.tracks) {
        for (int i = 0; i < events_per_track; ++i) t.add(note(uint8_t(48 + i % 24), 12, 10, 90));
    }
    return song.build();
}

void relocate(benchmark::State& state) {
    const std::vector<uint8_t> file = song_of(int(state.range(0)));
    load_song_image(file);   // the block the loader makes for the file
    for (auto _ : state) {
        std::memcpy(song_image.block, file.data(), file.size());
        relocate_tracks();
        fill_empty_track_names();
        benchmark::DoNotOptimize(song_image.block);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(relocate)->Arg(4000)->Arg(16371);

}  // namespace
