// Bringing the machine up and down: the host settings, the choice of world,
// the signals that quit as ESC with shift does (caught by the host), a list
// of songs in one run.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/board.h"
#include "machine/bus.h"
#include "machine/dos.h"
#include "machine/host_world.h"
#include "machine/host_output.h"
#include "machine/host_system.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/settings.h"
#include "machine/vga.h"

namespace {

// Until machine_start says otherwise the board runs in the simulated world,
// so a test that only resets it never opens a window or starts a thread.
HostSettings power_on_settings() {
    HostSettings s;
    s.offline = true;
    return s;
}

// The audio output's thread asks the world for the time, and a list of songs
// chooses the world again between songs (the same table, song after song):
// the pointer is atomic, its loads relaxed.
std::atomic<const HostWorld*> active_world{&sim_world};
const HostWorld& current_world() { return *active_world.load(std::memory_order_relaxed); }
const HostOutput* active_output = &platform_output;

// The run the machine is in, from power-on: machine_reset sets it back whole.
struct MachineRun {
    HostSettings settings = power_on_settings();
    bool running = false;        // between machine_start and machine_stop
    bool output_failed = false;
    bool files_made = false;     // the files of an export or a render were begun at machine_start
    // A list of songs: the window stays open between them; the window's close
    // ends the list; a song dropped on the window plays next (main thread only).
    bool keep_window = false;
    bool list_end_requested = false;
    std::vector<std::string> dropped_songs;
};
MachineRun run;
ProgramProbe probe;   // set once by the program; machine_reset empties it

// The signal that cut the run short (0: none). Such a run made no file worth
// keeping, and once it has quit it ends by the same signal. Set from the
// host's signal handler: apart from the record.
volatile std::sig_atomic_t quit_signal_seen = 0;

// The process can end under the program (the X server went away and Xlib
// ended it): the timer thread is stopped before anything is torn down, and
// the sound module is silenced.
void stop_at_exit() {
    if (!run.running) return;
    run.running = false;
    current_world().stop();
    active_output->silence();
    active_output->stop(false);
}

void choose_world(const HostWorld& world) {
    active_world.store(&world, std::memory_order_relaxed);
    world.start(run.settings);
    world.pit_loaded(board_pit_running_count());
}

}  // namespace

const HostWorld& host_world() { return current_world(); }
const HostOutput& host_output() { return *active_output; }
void install_host_output(const HostOutput* output) { active_output = output ? output : &platform_output; }

void machine_set_program_probe(const ProgramProbe& p) { probe = p; }
const ProgramProbe& program_probe() { return probe; }

void machine_signal_quit(int sig) {
    quit_signal_seen = sig;
    keyboard_signal_quit();
}

void machine_quit_as_by_signal(int sig) {
    if (quit_signal_seen == 0) machine_signal_quit(sig);
}

namespace {

bool is_stdout(const std::string& path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

// Whether an output of the run is written to standard output, which then
// holds that output and nothing else.
bool writes_standard_output(const HostSettings& s) {
    bool any = is_stdout(s.capture_path) || (s.offline && (is_stdout(s.export_path) || is_stdout(s.render_path)));
    for (const ScreenDump& d : s.screenshots) any = any || is_stdout(d.path);
    for (const ScreenDump& d : s.screen_texts) any = any || is_stdout(d.path);
    return any;
}

}  // namespace

bool machine_start(const HostSettings& settings) {
    run.settings = settings;
    dos_console_on_stderr(writes_standard_output(run.settings));
    run.output_failed = false;
    run.list_end_requested = false;
    quit_signal_seen = 0;
    platform_system.process_start();
    // No run reads back the bytes the board sent (the tests in-process do,
    // and ask for them): kept, they would grow with the song.
    board_configure(run.settings.wire_model, false);
    // Offline there is no window: unless a screen dump looks at it, nobody
    // sees the screen, so no pixel of it is painted.
    const bool watched = !run.settings.screenshots.empty() || !run.settings.screen_texts.empty();
    const bool makes_file = !run.settings.export_path.empty() || !run.settings.render_path.empty();
    vga_set_painting(!(run.settings.offline && !watched));
    current_world().stop();
    choose_world(run.settings.offline ? sim_world : live_world);
    const bool outputs_ready = active_output->start(run.settings);
    static const bool exit_hook = std::atexit(stop_at_exit) == 0;
    (void)exit_hook;
    run.running = true;
    run.files_made = outputs_ready && run.settings.offline && makes_file;
    if (!outputs_ready) machine_stop(false);
    return outputs_ready;
}

const HostSettings& machine_settings() { return run.settings; }

bool machine_stop(bool run_completed) {
    run.running = false;
    const bool files_begun = run.files_made;
    run.files_made = false;
    current_world().stop();
    active_output->silence();
    const bool interrupted = quit_signal_seen != 0;
    bool written = active_output->stop(run_completed && !interrupted);
    // A file cut short by a signal is not the song: it is not made.
    for (const std::string* path : {&run.settings.export_path, &run.settings.render_path}) {
        if (!interrupted || !run_completed || path->empty()) continue;
        // Standard output closed by its reader: nobody is left to tell.
        if (quit_signal_seen == SIGPIPE && is_stdout(*path)) continue;
        std::fprintf(stderr, "kavel: interrupted; %s not written\n", path->c_str());
        written = false;
    }
    // A run that did not play its song through (it did not load, a device
    // failed) names each file it leaves unmade, beside the line of its cause.
    for (const std::string* path : {&run.settings.export_path, &run.settings.render_path}) {
        if (!files_begun || run_completed || interrupted || path->empty() || path->back() == '/') continue;
        std::fprintf(stderr, "kavel: %s not written\n", path->c_str());
    }
    active_output->window_close();
    platform_system.process_stop();
    return written;
}

// The one way a failing device ends the run: the clock stopped, the module
// silenced and the sinks closed as on every way out, then its line.
void machine_fail(const char* line) {
    machine_stop(false);
    std::fprintf(stderr, "kavel: %s\n", line);
    std::exit(1);
}

void machine_set_title(const char* text) {
    char utf8[text_utf8_max_cells * 4 + 1];
    int end = vga_text_utf8(text, utf8, sizeof utf8);
    int start = 0;
    while (start < end && utf8[start] == ' ') ++start;
    while (end > start && utf8[end - 1] == ' ') --end;
    utf8[end] = 0;
    active_output->window_set_title(utf8 + start);
}

int machine_quit_signal() { return quit_signal_seen; }

void machine_end_by_signal(int sig) {
    platform_system.end_by_signal(sig);
    std::_Exit(128 + sig);
}

bool machine_is_folder(const std::string& name) { return platform_system.is_folder(name); }
bool machine_is_character_device(const std::string& name) { return platform_system.is_character_device(name); }
bool machine_folder_songs(const std::string& folder, const FolderWalk& how, std::vector<FolderSong>& songs,
                          std::vector<std::string>& skipped, std::string& why) {
    return platform_system.folder_songs(folder, how, songs, skipped, why);
}
std::string machine_open_failure(const std::string& name) { return platform_system.open_failure(name); }
bool machine_make_folder(const std::string& folder, std::string& why) {
    return platform_system.make_folder(folder, why);
}
SongJobsOutcome machine_run_song_jobs(const std::vector<SongJob>& jobs) { return platform_system.run_song_jobs(jobs); }

void machine_next_song() {
    current_world().stop();
    host_output().silence();
    if (host_output().next_song) host_output().next_song();
    board_power_on();
    board_configure(run.settings.wire_model, false);
    dos_reset();
    keyboard_reset();
    mouse_reset();
    run.list_end_requested = false;
    choose_world(run.settings.offline ? sim_world : live_world);
}

void machine_keep_window(bool keep) { run.keep_window = keep; }
bool machine_window_kept() { return run.keep_window || !run.dropped_songs.empty(); }
bool machine_ends_the_list() { return quit_signal_seen != 0 || run.list_end_requested; }
bool machine_host_quit() { return keyboard_quit_requested(); }

void machine_request_end_of_list() {
    run.list_end_requested = true;
    keyboard_request_quit();
}

void machine_song_dropped(const char* name) {
    run.dropped_songs.emplace_back(name);
    keyboard_request_quit();
}

bool machine_take_dropped_songs(std::vector<std::string>& names) {
    if (run.dropped_songs.empty()) return false;
    names = std::move(run.dropped_songs);
    run.dropped_songs.clear();
    return true;
}

void machine_output_failed() { run.output_failed = true; }
bool machine_outputs_failed() { return run.output_failed; }
bool keys_expected() { return !run.settings.offline || !run.settings.keys.empty(); }
bool machine_quit_requested() { return quit_signal_seen != 0; }

int64_t machine_time_us() { return current_world().now() / time_per_us; }
int64_t machine_program_time_us() { return (current_world().now() - board_count_origin()) / time_per_us; }
int64_t machine_due_us() { return (current_world().due() - board_count_origin()) / time_per_us; }

void machine_reset() {
    live_world.stop();   // a dump still to come is of no interest after a reset
    platform_system.process_stop();
    board_power_on();
    dos_reset();
    vga_reset();
    active_output->window_set_title("");
    keyboard_reset();
    mouse_reset();
    run = MachineRun{};
    probe = ProgramProbe{};
    quit_signal_seen = 0;
    choose_world(sim_world);
}

// ---- Sharing with the tick, and key reads: as the world has them -------------

void play_state_lock() { current_world().play_state_lock(); }
void play_state_unlock() { current_world().play_state_unlock(); }
void wait_tick_idle() { current_world().wait_tick_idle(); }
void yield_processor() { current_world().yield(); }
void world_key_read_begin() { current_world().key_read_begin(); }
void world_key_wait() { current_world().key_wait(); }
