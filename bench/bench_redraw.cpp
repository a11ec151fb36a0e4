// One whole redraw of the main loop after a tick (keyboards, panes, measure
// views): when nothing moved, and when both panes enter a new measure and both
// measure pictures are wiped and drawn again.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "display/keyboard_display.h"
#include "display/measure_view.h"
#include "display/panes.h"
#include "display/screen.h"
#include "machine/services.h"
#include "sequencer/play_state.h"
#include "testing/demo_song.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

namespace {

// Busy measures: 16 three-note chords a measure with an expression change on
// each, so that every picture is full of heads, syllables, bars and steps.
constexpr int chords_per_measure = 16;

void bring_up_screen(const SongBuilder& song) {
    start_offline_world();
    load_song_image(song.build());
    init_play_state();
    screen_setup();
}

SongBuilder busy_song() {
    SongBuilder song;
    for (int t = 0; t < 2; ++t) {
        for (int m = 0; m < 4; ++m) {
            for (int i = 0; i < chords_per_measure; ++i) {
                const uint8_t root = uint8_t(48 + 12 * t + (i * 5 + m) % 24);
                song.tracks[t].add(control_change(0, 11, uint8_t(64 + 4 * i)));
                song.tracks[t].add(note(root, 0, 10, 90)).add(note(uint8_t(root + 4), 0, 10, 90));
                song.tracks[t].add(note(uint8_t(root + 7), 12, 10, 90));
            }
            song.tracks[t].add(measure_end());
        }
    }
    return song;
}

void redraw() {
    refresh_keyboards();
    update_panes(0);
    refresh_measure_views();
    play.key_changed.store(0);
}

// Tracks 1 and 2 just past the fifth event of the measure, counted in the
// order the measures are stored.
void play_in_measure(int measure) {
    for (int t = 0; t < 2; ++t) {
        uint16_t pos = first_event_offset();
        for (int m = 1; m < measure; ++m) {
            while (track_event(t, pos).command != MeasureEnd) pos = uint16_t(pos + event_size());
            pos = uint16_t(pos + event_size());
        }
        play_state[t].event_pos = uint16_t(pos + 5 * event_size());
        play_state[t].measure_number = uint16_t(measure);
    }
}

void BM_RedrawNothingMoved(benchmark::State& state) {
    bring_up_screen(busy_song());
    play_in_measure(1);
    redraw();
    for (auto _ : state) redraw();
    machine_stop();
}
BENCHMARK(BM_RedrawNothingMoved)->Unit(benchmark::kMicrosecond);

// Both pictures wiped and drawn again on every redraw, going between two
// measures: the busy fixture's, and the demo song's flute and strings.
void redraw_new_measures(benchmark::State& state, const SongBuilder& song, int first, int second) {
    bring_up_screen(song);
    int measure = first;
    play_in_measure(measure);
    redraw();
    for (auto _ : state) {
        measure = measure == first ? second : first;
        play_in_measure(measure);
        redraw();
    }
    machine_stop();
}

void BM_RedrawNewMeasureBothPanes(benchmark::State& state) { redraw_new_measures(state, busy_song(), 1, 2); }
BENCHMARK(BM_RedrawNewMeasureBothPanes)->Unit(benchmark::kMicrosecond);

void BM_RedrawNewMeasureBothPanesDemo(benchmark::State& state) { redraw_new_measures(state, demo_song(), 3, 7); }
BENCHMARK(BM_RedrawNewMeasureBothPanesDemo)->Unit(benchmark::kMicrosecond);

}  // namespace
