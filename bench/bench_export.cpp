// What an export costs, through the binary as a user runs it: a 4-minute song
// of 18 busy tracks (17 of sixteenth notes a tick apart, one of tempo changes
// on every beat) written as a MIDI file. Nobody watches the screen of such a
// run, so it paints no pixel; the second figure is the same run with a screen
// dump asked for at the end, which paints every frame as the window would.
//
// The goal: at most a twentieth of the 0.42 s that an independent converter
// takes for such a song, that is 21 ms a song.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/busy_song.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& four_minute_song() {
    static const fs::path path = [] {
        // 120 measures: about four minutes.
        SongBuilder song = busy_song("Bench: 4 minutes, 18 busy tracks", 120);
        fs::path p = fs::temp_directory_path() / ("kavel_bench_export_" + std::to_string(getpid()) + ".rcp");
        song.write(p.string());
        return p;
    }();
    return path;
}

int run_binary(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, KAVEL_BINARY, &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void export_song(benchmark::State& state, bool watched) {
    const fs::path song = four_minute_song();
    const fs::path mid = fs::path(song).replace_extension(".mid");
    std::vector<std::string> words = {KAVEL_BINARY, "--export=" + mid.string()};
    if (watched) words.push_back("--screen-text=239000:/dev/null");
    words.push_back(song.string());
    for (auto _ : state) {
        if (run_binary(words) != 0) state.SkipWithError("the export failed");
    }
    fs::remove(mid);
}

void BM_ExportFourMinuteSong(benchmark::State& state) { export_song(state, false); }
BENCHMARK(BM_ExportFourMinuteSong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportFourMinuteSongPainted(benchmark::State& state) { export_song(state, true); }
BENCHMARK(BM_ExportFourMinuteSongPainted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
