// The event list's text: the lines of both panes as one redraw builds them,
// 11 a pane in text mode and 19 in the small font, and the walk that finds
// the first line from the cursor.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "display/event_line.h"
#include "machine/services.h"
#include "sequencer/play_state.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

namespace {

// Measures as songs have them: a comment, controllers, a chord, a bend, notes.
void load_busy_song() {
    start_offline_world();
    SongBuilder song;
    for (int t = 0; t < 2; ++t) {
        TrackBuilder& track = song.tracks[t];
        for (int m = 0; m < 32; ++m) {
            track.add(comment("Verse A, bar"));
            track.add(control_change(0, 7, 100)).add(control_change(0, 10, 64));
            track.add(note(60, 0, 40, 100)).add(note(64, 0, 40, 100)).add(note(67, 48, 40, 100));
            track.add(pitch_bend(0, -2048)).add(note(62, 48, 40, 90)).add(note(64, 96, 90, 80));
            track.add(measure_end());
        }
    }
    load_song_image(song.build());
    init_play_state();
}

void BM_FormatScreenful(benchmark::State& state) {
    load_busy_song();
    const int lines = int(state.range(0));
    for (auto _ : state) {
        for (int t = 0; t < 2; ++t) {
            EventWalk w;
            w.track = int16_t(t);
            w.position = 44 + 4 * 40;   // some way into the track
            PreviousLine previous;
            for (int i = 0; i < lines; ++i) {
                EventLine line = format_event_line(w, previous);
                benchmark::DoNotOptimize(line);
                walk_next(w);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 2 * lines);
    machine_stop();
}
BENCHMARK(BM_FormatScreenful)->Arg(11)->Arg(19);

// From a cursor in the middle of a measure back to the first line and forward
// again to count its step number, as a pane does before every drawing.
void BM_FindFirstLine(benchmark::State& state) {
    load_busy_song();
    const int lines = int(state.range(0));
    const uint16_t cursor = 44 + 4 * (19 * 5 + 15);   // the bend of the sixth measure (19 events each)
    for (auto _ : state) {
        EventWalk w = walk_to_first_line(0, cursor, 6, lines);
        benchmark::DoNotOptimize(w);
    }
    machine_stop();
}
BENCHMARK(BM_FindFirstLine)->Arg(11)->Arg(19);

}  // namespace
