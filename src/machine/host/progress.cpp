// The bar of an export or a render: where the song is, of how long it is.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "machine/host/midi_out.h"
#include "machine/host/progress.h"
#include "machine/settings.h"

namespace {

struct Progress {
    bool on = false;
    bool drawn = false;
    uint32_t total_ticks = 0;         // the song's end, asked once
    bool total_known = false;
    // The zero time point is already past, so the first progress point draws at once.
    std::chrono::steady_clock::time_point next_draw{};
};
constexpr auto progress_period = std::chrono::milliseconds(200);
constexpr int progress_bar_width = 30;
Progress progress;
HostSettings settings;   // the song's end, its tick count and --until

}  // namespace

void progress_start(const HostSettings& run, bool making_files) {
    progress = Progress{};
    settings = run;
    // With stderr redirected there is no bar, so no control codes land in a log.
    progress.on = making_files && ::isatty(STDERR_FILENO) == 1;
}

void progress_clear() {
    if (progress.drawn) std::fputs("\r\033[K", stderr);
    // The reset also turns the bar off until progress_start runs again.
    progress = Progress{};
}

void host_progress_point() {
    // Stands ahead of the test below, so it runs with the bar off too.
    host_render_length_point();
    if (!progress.on) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < progress.next_draw) return;
    progress.next_draw = now + progress_period;
    const HostSettings& s = settings;
    if (!s.read_tick_count) return;
    if (!progress.total_known && s.read_song_end) {
        progress.total_ticks = s.read_song_end();
        progress.total_known = true;
    }
    const uint32_t done = s.read_tick_count();
    const int64_t done_ms = machine_time_us() / 1000;
    double part = progress.total_ticks > 0 ? double(done) / progress.total_ticks : 0;
    // The end that is nearer drives the bar: tick 480 of 1920 gives 0.25, but 30 s of a 60 s
    // --until gives 0.5, so 15 of 30 cells fill.
    if (s.until_ms > 0) part = std::max(part, double(done_ms) / double(s.until_ms));
    part = std::min(part, 1.0);
    char bar[progress_bar_width + 1];
    const int filled = int(part * progress_bar_width);
    for (int i = 0; i < progress_bar_width; ++i) bar[i] = i < filled ? '#' : '-';
    bar[progress_bar_width] = 0;
    // No newline, so the next draw overwrites this line; the closing erase removes what a longer
    // one left. 125000 ms shows as 2:05.
    std::fprintf(stderr, "\r[%s] %3d%%  tick %u of %u  %lld:%02lld\033[K", bar, int(part * 100), done,
                 progress.total_ticks, (long long)(done_ms / 60000), (long long)(done_ms / 1000 % 60));
    std::fflush(stderr);
    progress.drawn = true;
}
