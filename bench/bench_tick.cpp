// The tick with all 18 tracks busy: every track plays a note on every tick
// (so every tick also ends one), with a controller now and then, for as long
// as the benchmark runs. The bytes go through the MIDI port to the simulated
// board's MPU-401, as in play: 108 note bytes a tick, two port accesses each.
// The muted variant dispatches the same events with the tracks' notes
// silenced (mode bit 0), which leaves the sequencer's own work and the clock.
#include <benchmark/benchmark.h>

#include "../tests/fixture.h"
#include "display/keyboard_display.h"
#include "display/screen.h"
#include "machine/board.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"
#include "sequencer/tick.h"
#include "song_builder.h"

namespace {

void start_busy_song(uint8_t mode) {
    machine_reset();
    vga_reset();
    reset_keyboard_display();
    reset_screen_state();
    reset_sequencer();
    reset_midi_port();
    HostSettings settings;
    settings.offline = true;
    machine_start(settings);
    // Keep the board from growing its byte record while the benchmark runs.
    board_record_midi(false);
    port_kind = 0;
    midi_open();

    SongBuilder song;
    for (int t = 0; t < track_count; ++t) {
        TrackBuilder& tr = song.tracks[t];
        tr.channel = uint8_t(t % 16);
        tr.mode = mode;
        // 256 passes of a measure of 12 one-tick notes and a controller.
        tr.add(loop_start());
        for (int k = 0; k < 12; ++k) tr.add(note(uint8_t(36 + t + k), 1, 3, 100));
        tr.add(control_change(0, 11, 100)).add(measure_end()).add(loop_end(0));
    }
    load_song_image(song.build());
    init_play_state();
}

void BM_RunTickEighteenBusyTracks(benchmark::State& state) {
    start_busy_song(uint8_t(state.range(0)));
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
BENCHMARK(BM_RunTickEighteenBusyTracks)->ArgName("mode")->Arg(0)->Arg(1);

}  // namespace
