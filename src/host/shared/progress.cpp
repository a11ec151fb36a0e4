// The bar of an export or a render: where the song is, of how long it is.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/shared/descriptors.h"
#include "host/shared/progress.h"
#include "machine/settings.h"

namespace {

struct Progress {
    bool on = false;
    bool drawn = false;
    uint32_t total_ticks = 0;         // the song's end, asked once
    bool total_known = false;
    int64_t until_ms = -1;            // --until: the run's end, when it comes first
    std::chrono::steady_clock::time_point next_draw{};
    std::chrono::steady_clock::time_point started{};
    std::chrono::milliseconds period{200};
};
constexpr auto progress_period_default = std::chrono::milliseconds(200);
constexpr int progress_bar_width = 30;   // at most; less on a narrow terminal
constexpr int progress_bar_least = 10;

// The time between two drawings: KAVEL_PROGRESS_PERIOD_MS in milliseconds
// when it is a number up to a minute (0: at every point the loop offers, as
// the tests ask for, whatever the machine's speed), else a fifth of a second.
std::chrono::milliseconds progress_period() {
    const char* text = std::getenv("KAVEL_PROGRESS_PERIOD_MS");
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5) return progress_period_default;
    long ms = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return progress_period_default;
        ms = ms * 10 + (*c - '0');
    }
    return ms <= 60000 ? std::chrono::milliseconds(ms) : progress_period_default;
}

// m:ss of a number of seconds.
std::string clock_text(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", (long long)(seconds / 60), (long long)(seconds % 60));
    return text;
}

// The terminal's columns (80 when it does not say).
int terminal_width() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}
Progress progress;

}  // namespace

void progress_start(const HostSettings& run, bool making_files) {
    progress = Progress{};
    progress.until_ms = run.until_ms;
    progress.on = making_files && host_is_terminal(STDERR_FILENO);
    progress.started = std::chrono::steady_clock::now();
    progress.period = progress_period();
}

void progress_clear() {
    if (progress.drawn) std::fputs("\r\033[K", stderr);
    progress = Progress{};
}

void host_progress_point() {
    if (!progress.on) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < progress.next_draw) return;
    progress.next_draw = now + progress.period;
    const ProgramProbe& probe = program_probe();
    if (!probe.tick_count) return;
    if (!progress.total_known && probe.song_end) {
        progress.total_ticks = probe.song_end();
        progress.total_known = true;
    }
    const uint32_t done = probe.tick_count();
    const int64_t done_ms = machine_time_us() / 1000;
    double part = progress.total_ticks > 0 ? double(done) / progress.total_ticks : 0;
    if (progress.until_ms > 0) part = std::max(part, double(done_ms) / double(progress.until_ms));
    part = std::min(part, 1.0);
    // The song's time done, the time the run has taken and what is left of
    // it at that pace; the parts that do not fit the terminal's line are
    // left out, the least telling first, and the bar shrinks.
    const double elapsed_s = std::chrono::duration<double>(now - progress.started).count();
    const int percent = int(part * 100);
    std::string song = "  " + clock_text(done_ms / 1000) + " of song";
    std::string taken = "  " + clock_text(int64_t(elapsed_s)) + " taken";
    std::string left = part > 0.01 ? "  about " + clock_text(int64_t(elapsed_s * (1 - part) / part + 0.5)) + " left"
                                   : std::string("  ");
    char head[16];
    std::snprintf(head, sizeof head, " %3d%%", percent);
    const int width = terminal_width() - 1;   // the last column would wrap on some terminals
    int bar_width = progress_bar_width;
    auto length = [&] { return 2 + bar_width + int(std::strlen(head) + left.size() + taken.size() + song.size()); };
    while (length() > width && bar_width > progress_bar_least) --bar_width;
    if (length() > width) song.clear();
    if (length() > width) taken.clear();
    while (length() > width && bar_width > 0) --bar_width;
    std::string line = "\r[";
    const int filled = int(part * bar_width);
    for (int k = 0; k < bar_width; ++k) line += k < filled ? '#' : '-';
    line += "]";
    line += head + left + taken + song;
    if (length() > width) line.resize(size_t(std::max(1, width)));
    std::fputs((line + "\033[K").c_str(), stderr);
    std::fflush(stderr);
    progress.drawn = true;
}
