// The drawing services the main loop calls after every tick: an event line of
// text, a two-byte text, wiping a measure view's content bits, a glyph
// pattern layer, and the whole text layer cleared.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "testing/song_builder.h"

namespace {

void bring_up() {
    machine_reset();
    HostSettings s;
    s.offline = true;
    machine_start(s);
}

void BM_PutTextEventLine(benchmark::State& state) {
    bring_up();
    for (auto _ : state) put_text(0, 5, "   1    0:C 4 +0  48  40 100 ", 0x21);
}
BENCHMARK(BM_PutTextEventLine);

void BM_PutTextTwoByteMemo(benchmark::State& state) {
    bring_up();
    std::string memo = sjis("トラックのメモ：ピアノとストリングス");
    for (auto _ : state) put_text(44, 1, memo.c_str(), 0x21);
}
BENCHMARK(BM_PutTextTwoByteMemo);

void BM_WipeMeasureView(benchmark::State& state) {
    bring_up();
    for (auto _ : state) {
        set_draw_color(0xFC, 0);
        fill_box(242, 32, 639, 174);
    }
}
BENCHMARK(BM_WipeMeasureView);

void BM_PatternLayer(benchmark::State& state) {
    bring_up();
    const uint8_t a[] = {0x3C, 0x62, 0x42, 0x46, 0x3C}, b[] = {0x1C, 0x3E, 0x7E, 0x7C, 0x38};
    const uint8_t c[] = {0x50, 0xF8, 0x50, 0xF8, 0x50}, d[] = {0, 0, 0, 0, 0};
    const uint8_t* planes[4] = {a, b, c, d};
    int p = register_pattern(0x105, planes, 0);
    for (auto _ : state) draw_pattern_layer(301, 80, p, 2, 0x0300 | 0xFC);
}
BENCHMARK(BM_PatternLayer);

void BM_ClearText(benchmark::State& state) {
    bring_up();
    for (auto _ : state) clear_text();
}
BENCHMARK(BM_ClearText);

}  // namespace
