// One present of the window after the planes changed (SDL's dummy video
// driver, which keeps the window's surface in memory): the rows an event
// pane's scroll changes, one cursor row, the whole screen. Each iteration
// waits out the display frame first (not timed), as a present comes at most
// once a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "host/shared/window.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

namespace {

void scribble(uint32_t seed, int y0, int y1) {
    for (int p = 0; p < plane_count; ++p)
        for (int y = y0; y <= y1; ++y)
            for (int b = 0; b < plane_row_bytes; ++b) {
                seed = seed * 1103515245u + 12345u;
                vga_planes[p][y][b] = uint8_t(seed >> 16);
            }
    vga_touch();
}

void BM_WindowPresent(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    machine_reset();
    HostSettings settings;
    settings.scale = int(state.range(0));
    std::string why;
    if (!window_open(settings, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int rows = int(state.range(1));
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(17));
        scribble(seed++, 100, 100 + rows - 1);
        state.ResumeTiming();
        window_poll();
    }
    window_close();
    machine_reset();
}
BENCHMARK(BM_WindowPresent)
    ->ArgNames({"scale", "rows"})
    ->Args({2, 1})
    ->Args({2, 160})
    ->Args({2, 380})
    ->Args({1, 160})
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
