// What the terminal's screen costs the main loop each frame it sends: the
// text layer's cells compared and the changed spans written, and the picture
// in sixel at scale 2, whole (the first frame, a resize) and one band of
// cell rows (a list line redrawn), on the demo song's screen.
#include <benchmark/benchmark.h>

#include <string>

#include "host/terminal/terminal_frame.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "display/keyboard_display.h"
#include "display/measure_view.h"
#include "display/panes.h"
#include "display/screen.h"
#include "sequencer/play_state.h"
#include "testing/demo_song.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

namespace {

// The demo song's screen as it comes up: frames, headings, the first lines
// of both lists and their measure views.
void demo_screen() {
    start_offline_world();
    load_song_image(demo_song().build());
    init_play_state();
    screen_setup();
    refresh_keyboards();
    update_panes(0);
    refresh_measure_views();
}

constexpr TerminalSize text_terminal{80, 31, 0, 0};
constexpr TerminalSize sixel_terminal{128, 49, 1280, 980};

void BM_TerminalTextWhole(benchmark::State& state) {
    demo_screen();
    std::string out;
    out.reserve(1 << 20);
    for (auto _ : state) {
        text_frame_forget();
        out.clear();
        text_frame(out, text_terminal, true);
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_TerminalTextWhole)->Unit(benchmark::kMicrosecond);

void BM_TerminalTextOneLine(benchmark::State& state) {
    demo_screen();
    std::string out;
    out.reserve(1 << 20);
    text_frame_forget();
    text_frame(out, text_terminal, true);
    int k = 0;
    for (auto _ : state) {
        put_text(0, 5, (k++ & 1) ? "   1    0:C 4 +0  48  40 100 " : "   2    0:D 4 +0  48  40 100 ", 0x21);
        out.clear();
        text_frame(out, text_terminal, true);
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_TerminalTextOneLine)->Unit(benchmark::kMicrosecond);

void BM_TerminalSixelWhole(benchmark::State& state) {
    demo_screen();
    std::string out;
    out.reserve(1 << 22);
    for (auto _ : state) {
        sixel_frame_forget();
        out.clear();
        sixel_frame(out, sixel_terminal);
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_TerminalSixelWhole)->Unit(benchmark::kMicrosecond);

void BM_TerminalSixelOneLine(benchmark::State& state) {
    demo_screen();
    std::string out;
    out.reserve(1 << 22);
    sixel_frame_forget();
    sixel_frame(out, sixel_terminal);
    int k = 0;
    for (auto _ : state) {
        put_text(0, 5, (k++ & 1) ? "   1    0:C 4 +0  48  40 100 " : "   2    0:D 4 +0  48  40 100 ", 0x21);
        out.clear();
        sixel_frame(out, sixel_terminal);
    }
    state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_TerminalSixelOneLine)->Unit(benchmark::kMicrosecond);

}  // namespace
