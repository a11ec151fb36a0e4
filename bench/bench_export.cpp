// What an export costs, through the binary as a user runs it: a 4-minute song
// of 18 busy tracks (17 of sixteenth notes a tick apart, one of tempo changes
// on every beat) written as a MIDI file. Nobody watches the screen of such a
// run, so it paints no pixel and lays out no line; the second figure is the
// same run with a screen dump asked for at the end, which draws every frame
// as the window would.
//
// The time is the processor time of the run (user and system, from wait4),
// which a busy machine inflates far less than the wall time; the wall time
// stands beside it (wall_ms), with the file's fsync in it.
//
// The fourth figure is a plain offline run of the song with a capture,
// which nobody watches either.
//
// The last figure is the memory of a long export: the song's loops played
// 7600 times, a 17 MB file, whose peak resident set is to stay within 1.5
// times the file (peak_per_file).
//
// The goal: at most a twentieth of the 0.42 s that an independent converter
// takes for a song of that length and that many tracks, that is 21 ms a
// song. The third figure is such a song of half notes: as long, as many
// tracks and tempo changes, an eighth of the notes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/busy_song.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Written once, removed when the benchmarks end.
struct BenchSong {
    fs::path path;
    explicit BenchSong(int notes) {
        // 120 measures: about four minutes; "0": loops for ever.
        SongBuilder song = notes == 0 ? busy_song("Bench: for ever, 18 busy tracks", 256)
                                      : busy_song("Bench: 4 minutes, 18 busy tracks", 120, notes);
        path = fs::temp_directory_path() /
               ("kavel_bench_export_" + std::to_string(getpid()) + "_" + std::to_string(notes) + ".rcp");
        song.write(path.string());
    }
    ~BenchSong() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

const fs::path& four_minute_song(int notes) {
    static const BenchSong sixteenths(16), halves(2), endless(0);
    return notes == 2 ? halves.path : notes == 0 ? endless.path : sixteenths.path;
}

struct RunCost {
    int status = -1;
    double cpu_seconds = 0;
    double peak_bytes = 0;   // the run's largest resident set
};

RunCost run_binary(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    RunCost cost;
    struct rusage usage = {};
    if (posix_spawn(&pid, KAVEL_BINARY, &actions, nullptr, argv.data(), environ) == 0)
        wait4(pid, &cost.status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    cost.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    cost.peak_bytes = double(usage.ru_maxrss) * 1024;
    return cost;
}

void export_song(benchmark::State& state, bool watched, int notes = 16, bool capture = false) {
    const fs::path song = four_minute_song(notes);
    const fs::path mid = fs::path(song).replace_extension(capture ? ".txt" : ".mid");
    std::vector<std::string> words = {KAVEL_BINARY};
    if (capture) words.insert(words.end(), {"--offline", "--capture=" + mid.string()});
    else words.push_back("--export=" + mid.string());
    if (watched) words.push_back("--screen-text=239000:/dev/null");
    words.push_back(song.string());
    double wall_seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const RunCost cost = run_binary(words);
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cost.status != 0) state.SkipWithError("the run failed");
        state.SetIterationTime(cost.cpu_seconds);
    }
    state.counters["wall_ms"] = benchmark::Counter(wall_seconds * 1000, benchmark::Counter::kAvgIterations);
    fs::remove(mid);
}

void BM_ExportFourMinuteSong(benchmark::State& state) { export_song(state, false); }
BENCHMARK(BM_ExportFourMinuteSong)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ExportFourMinuteSongPainted(benchmark::State& state) { export_song(state, true); }
BENCHMARK(BM_ExportFourMinuteSongPainted)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ExportFourMinuteHalfNoteSong(benchmark::State& state) { export_song(state, false, 2); }
BENCHMARK(BM_ExportFourMinuteHalfNoteSong)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ExportLongSongMemory(benchmark::State& state) {
    const fs::path song = four_minute_song(0);
    const fs::path mid = fs::path(song).replace_extension(".mid");
    const std::vector<std::string> words = {KAVEL_BINARY, "--max-passes=7600", "--export=" + mid.string(),
                                            song.string()};
    double peak = 0;
    for (auto _ : state) {
        const RunCost cost = run_binary(words);
        if (cost.status != 0) state.SkipWithError("the export failed");
        state.SetIterationTime(cost.cpu_seconds);
        peak = std::max(peak, cost.peak_bytes);
    }
    const double file = double(fs::file_size(mid));
    state.counters["file_MB"] = file / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_file"] = peak / file;
    fs::remove(mid);
}
BENCHMARK(BM_ExportLongSongMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A plain offline run of the same song with a capture: nobody watches its
// screen either, so it costs about what the export does (the capture's text
// lines are more bytes than the MIDI file).
void BM_CaptureFourMinuteSong(benchmark::State& state) { export_song(state, false, 16, true); }
BENCHMARK(BM_CaptureFourMinuteSong)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
