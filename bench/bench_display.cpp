// The display's work per tick: the panes' update when nothing moved (after
// every tick) and when both panes scroll a line, in text and in the small
// font, the interrupt side of a key change, and drawing a full queue.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "display/keyboard_display.h"
#include "display/panes.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "sequencer/play_state.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

namespace {

void bring_up_screen() {
    start_offline_world();
    SongBuilder song;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < 16; ++i) song.tracks[t].add(note(uint8_t(48 + i), 12, 10, 100));
    }
    load_song_image(song.build());
    init_play_state();
    screen_setup();
    update_panes(0);
}

void BM_UpdatePanesNothingMoved(benchmark::State& state) {
    bring_up_screen();
    for (auto _ : state) update_panes(0);
    machine_stop();
}
BENCHMARK(BM_UpdatePanesNothingMoved)->Unit(benchmark::kMicrosecond);

// Both tracks move on by one event: both panes redraw their lines (11 text
// lines, or 19 in the small font when the argument is 1).
void BM_UpdatePanesBothScroll(benchmark::State& state) {
    bring_up_screen();
    if (state.range(0) == 1) update_panes('g');
    const uint16_t middle = uint16_t(first_event_offset() + 8 * event_size());
    uint16_t step = 0;
    for (auto _ : state) {
        step ^= event_size();   // back and forth between two events in the middle of the tracks
        for (int t = 0; t < 2; ++t) play_state[t].event_pos = uint16_t(middle + step);
        update_panes(0);
    }
    machine_stop();
}
BENCHMARK(BM_UpdatePanesBothScroll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_NotifyKeyBothPanes(benchmark::State& state) {
    bring_up_screen();
    browser.panes[1].track = browser.panes[0].track;
    for (auto _ : state) {
        notify_key(0, 60 | 0x80);
        // Empty the ring without drawing, so that every call queues.
        keyboard_display.queue_count.store(0);
    }
    machine_stop();
}
BENCHMARK(BM_NotifyKeyBothPanes);

void BM_RefreshFullQueue(benchmark::State& state) {
    bring_up_screen();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < key_queue_size; ++i) notify_key(0, uint8_t((36 + i % 65) | (i & 1 ? 0 : 0x80)));
        state.ResumeTiming();
        refresh_keyboards();
    }
    machine_stop();
}
BENCHMARK(BM_RefreshFullQueue);

}  // namespace
