#include "frame/song_list.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "display/keyboard_display.h"
#include "display/measure_view.h"
#include "display/panes.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "frame/main_loop.h"
#include "frame/options.h"
#include "machine/settings.h"
#include "midi/midi_port.h"
#include "sequencer/exclusive.h"
#include "sequencer/play_state.h"
#include "sequencer/repeats.h"
#include "sequencer/tempo_clock.h"
#include "sequencer/tick.h"

namespace {

// Every module of the program back at its start, for the next song's run.
// What the options set stays as they set it: the repeat cap, which the
// sequencer's power-on would put back to its default, is kept over it.
void program_reset() {
    const uint16_t passes = endless_repeat_passes;
    sequencer_reset();
    endless_repeat_passes = passes;
    dispatch_reset();
    exclusive_reset();
    tempo_clock_reset();
    midi_port_reset();
    screen_reset();
    browser_reset();
    keyboard_display_reset();
    measure_views_reset();
    keys_reset();
}

void add_song_or_folder(SongList& list, const std::string& name, bool& failed) {
    if (!machine_is_folder(name)) {
        list.songs.push_back(name);
        return;
    }
    list.several = true;
    std::string why;
    if (!machine_folder_songs(name, list.songs, why)) {
        std::fprintf(stderr, "kavel: %s: %s\n", name.c_str(), why.c_str());
        failed = true;
    }
}

// A song's name as the program's own command line takes it: one that it
// would read as an option ("-x.rcp", "/x.rcp") is made a path.
std::string as_a_name(const std::string& song) {
    if (!is_program_option(song.c_str())) return song;
    return (song[0] == '/' ? "/" : "./") + song;
}

// Where a word of the program's command line was no option of its table and
// the user plainly asked for the help or the version, a line says where they
// are, after the program's own "Invalid option.".
void point_to_the_host_options(const std::string& word) {
    std::string option = word.substr(1);
    for (char& c : option) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const char* asked = option == "h" || option == "?" || option == "help"  ? "help"
                        : option == "v" || option == "version"              ? "version"
                                                                            : nullptr;
    if (asked == nullptr) return;
    std::fprintf(stderr, "kavel: %s: the %s is kavel --%s\n", word.c_str(), asked, asked);
    std::fflush(stderr);
}

// A run of the program for one song: its options, then the name.
int run_one(const SongList& list, const std::string& song, bool with_song) {
    std::vector<std::string> words = list.options;
    if (with_song) words.push_back(as_a_name(song));
    std::vector<char*> arguments;
    for (std::string& w : words) arguments.push_back(w.data());
    const int count = int(arguments.size());
    arguments.push_back(nullptr);
    const int status = run_player(count, arguments.data());
    const size_t invalid = size_t(last_load.invalid_argument);
    if (status != 0 && last_load.failure == LoadFailure::command_line && invalid > 0 && invalid < list.options.size())
        point_to_the_host_options(list.options[invalid]);
    return status;
}

}  // namespace

SongList read_song_list(const std::vector<char*>& program_arguments, bool& failed) {
    SongList list;
    std::vector<std::string> names;
    bool only_names = false;   // after "--"
    for (size_t i = 0; i < program_arguments.size(); ++i) {
        const char* a = program_arguments[i];
        if (i > 0 && !only_names && std::string(a) == "--") only_names = true;
        else if (i == 0 || (!only_names && is_program_option(a))) list.options.emplace_back(a);
        else names.emplace_back(a);
    }
    if (names.size() > 1) list.several = true;
    for (const std::string& n : names) add_song_or_folder(list, n, failed);
    return list;
}

void say_why_the_song_failed(const std::string& typed_name) {
    const std::string name = *last_load.file_name ? std::string(last_load.file_name) : typed_name;
    switch (last_load.failure) {
    case LoadFailure::not_found:
        std::fprintf(stderr, "kavel: %s: %s\n", name.c_str(), machine_open_failure(name).c_str());
        break;
    case LoadFailure::no_memory: {
        const double mb = last_load.file_size / 1e6;
        std::fprintf(stderr, mb < 10 ? "kavel: %s: %.1f MB does not fit in the memory of the machine\n"
                                     : "kavel: %s: %.0f MB does not fit in the memory of the machine\n",
                     name.c_str(), mb);
        break;
    }
    case LoadFailure::wrong_format:
        std::fprintf(stderr, "kavel: %s: not an RCP song file\n", name.c_str());
        break;
    case LoadFailure::none:
    case LoadFailure::command_line:
        break;
    }
    std::fflush(stderr);
}

int play_song_list(SongList& list, bool failed) {
    // No name at all: the program's own run says what is missing.
    if (list.songs.empty() && !list.several) return run_one(list, "", false);
    for (size_t i = 0; i < list.songs.size(); ++i) {
        if (i > 0) {
            machine_next_song();
            program_reset();
        }
        machine_keep_window(i + 1 < list.songs.size());
        if (list.several) {
            std::fprintf(stderr, "kavel: %zu/%zu %s\n", i + 1, list.songs.size(), list.songs[i].c_str());
            std::fflush(stderr);
        }
        if (run_one(list, list.songs[i], true) != 0) {
            failed = true;
            say_why_the_song_failed(list.songs[i]);
            // The options themselves are wrong: every song would fail alike.
            if (last_load.failure == LoadFailure::command_line) break;
        }
        std::vector<std::string> dropped;
        if (machine_take_dropped_songs(dropped)) {
            SongList more;
            bool more_failed = false;
            for (const std::string& d : dropped) add_song_or_folder(more, d, more_failed);
            list.songs.insert(list.songs.begin() + long(i) + 1, more.songs.begin(), more.songs.end());
            list.several = true;
            failed = failed || more_failed;
            continue;
        }
        // ESC with shift that somebody typed, the window's close or a
        // signal end the list; the host's own quit (--until) ends the song.
        if (machine_ends_the_list() || (quit_with_shift() && !machine_host_quit())) break;
    }
    return failed ? 1 : 0;
}

bool names_a_folder(const std::string& output, bool several) {
    return !output.empty() && (output.back() == '/' || (several && machine_is_folder(output)));
}

namespace {

// "songs/Tune.RCP" -> "Tune"
std::string song_stem(const std::string& song) {
    const size_t slash = song.find_last_of('/');
    std::string base = slash == std::string::npos ? song : song.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return base;
}

std::string in_folder(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

}  // namespace

int make_song_files(const SongList& list, bool failed, const char* program,
                    const std::vector<std::string>& host_arguments, const std::string& export_folder,
                    const std::string& render_folder) {
    const auto start = std::chrono::steady_clock::now();
    int failures = failed ? 1 : 0;
    for (const std::string* folder : {&export_folder, &render_folder}) {
        std::string why;
        if (!folder->empty() && !machine_make_folder(*folder, why)) {
            std::fprintf(stderr, "kavel: %s: %s\n", folder->c_str(), why.c_str());
            return 1;
        }
    }
    // What every run takes along: the host options but the folders.
    std::vector<std::string> shared;
    for (const std::string& a : host_arguments) {
        if (a.rfind("--export=", 0) == 0 || a.rfind("--render=", 0) == 0) continue;
        shared.push_back(a);
    }
    std::vector<std::vector<std::string>> jobs;
    std::vector<std::string> stems;
    for (const std::string& song : list.songs) {
        const std::string stem = song_stem(song);
        if (std::find(stems.begin(), stems.end(), stem) != stems.end()) {
            // Two outputs of one file are never made: the first song keeps it.
            std::fprintf(stderr, "kavel: %s: another song of the list makes %s.* already; not made\n", song.c_str(),
                         stem.c_str());
            ++failures;
            continue;
        }
        stems.push_back(stem);
        std::vector<std::string> words = {program};
        words.insert(words.end(), shared.begin(), shared.end());
        if (!export_folder.empty()) words.push_back("--export=" + in_folder(export_folder, stem + ".mid"));
        if (!render_folder.empty()) words.push_back("--render=" + in_folder(render_folder, stem + ".wav"));
        words.insert(words.end(), list.options.begin() + 1, list.options.end());
        words.push_back("--");
        words.push_back(song);
        jobs.push_back(words);
    }
    int quit_signal = 0;
    const int job_failures = machine_run_song_jobs(jobs, quit_signal);
    failures += job_failures;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "kavel: %zu of %zu songs written, %d failed, %.1f s\n", jobs.size() - size_t(job_failures),
                 list.songs.size(), failures, seconds);
    std::fflush(stderr);
    if (quit_signal != 0) machine_end_by_signal(quit_signal);
    return failures > 0 ? 1 : 0;
}
