// The tick with all 18 (or, in an R36 or G36 song, 36) tracks busy: every track plays a note on every tick
// (so every tick also ends one), with a controller now and then, for as long
// as the benchmark runs. The bytes go through the MIDI port to the simulated
// board's MPU-401, as in play: 108 note bytes a tick, two port accesses each.
// The muted variant dispatches the same events with the tracks' notes
// silenced (mode bit 0), which leaves the sequencer's own work and the clock.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "display/keyboard_display.h"
#include "display/screen.h"
#include "machine/board.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"
#include "sequencer/tick.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

namespace {

// Builds the song of one benchmark: 18 tracks (36 in the 36-track formats),
// every track's measure repeated 256 times.
void start_song(uint8_t mode, uint8_t note_step, bool staggered, SongFormat format = SongFormat::rcp) {
    start_offline_world();
    // Keep the board from growing its byte record while the benchmark runs.
    board_record_midi(false);
    midi_port.port_kind = PortKind::mpu401;
    midi_open();

    SongBuilder song;
    song.format = format;
    for (int t = 0; t < song.track_count(); ++t) {
        TrackBuilder& tr = song.tracks[t];
        tr.channel = uint8_t(t % 32);
        tr.mode = mode;
        // Tracks that start apart by a tick each, so their notes spread over the beat.
        if (staggered) tr.step_offset = int8_t(t % note_step);
        tr.add(loop_start());
        for (int k = 0; k < 12; ++k) tr.add(note(uint8_t(36 + t + k), note_step, uint8_t(note_step + 2), 100));
        tr.add(control_change(0, 11, 100)).add(measure_end()).add(loop_end(0));
    }
    load_song_image(song.build());
    init_play_state();
}

void run_ticks(benchmark::State& state) {
    for (auto _ : state) {
        run_tick();
        if (play_state[0].finished.load() != 0) {
            state.PauseTiming();
            init_play_state();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// Every track plays a note on every tick: 108 note bytes a tick, far past
// what a 31,250 bit/s MIDI wire carries (about 32 bytes a tick at tempo 120).
void BM_RunTickEighteenBusyTracks(benchmark::State& state) {
    start_song(uint8_t(state.range(0)), 1, false);
    run_ticks(state);
}
BENCHMARK(BM_RunTickEighteenBusyTracks)->ArgName("mode")->Arg(0)->Arg(1);

// Every track plays sixteenth notes (12 ticks), the tracks a tick apart: an
// ensemble of 18 busy parts, about 9 note bytes a tick.
void BM_RunTickEighteenSixteenthNoteTracks(benchmark::State& state) {
    start_song(0, 12, true);
    run_ticks(state);
}
BENCHMARK(BM_RunTickEighteenSixteenthNoteTracks);

// 36 tracks, half of them on port B, every one playing a note on every tick,
// in the 2.0 layout (R36) and the 3.0 one (G36, 6-byte events).
void BM_RunTickThirtySixBusyTracks(benchmark::State& state) {
    start_song(0, 1, false, state.range(0) == 0 ? SongFormat::r36 : SongFormat::g36);
    run_ticks(state);
}
BENCHMARK(BM_RunTickThirtySixBusyTracks)->ArgName("g36")->Arg(0)->Arg(1);

// An ensemble of 36 busy parts: sixteenth notes, the tracks a tick apart.
void BM_RunTickThirtySixSixteenthNoteTracks(benchmark::State& state) {
    start_song(0, 12, true, state.range(0) == 0 ? SongFormat::r36 : SongFormat::g36);
    run_ticks(state);
}
BENCHMARK(BM_RunTickThirtySixSixteenthNoteTracks)->ArgName("g36")->Arg(0)->Arg(1);

}  // namespace
