// Bringing the machine up and down: the host settings, the choice of world,
// the signals that quit as ESC with shift does.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>
#include <string>

#include "machine/board.h"
#include "machine/bus.h"
#include "machine/dos.h"
#include "machine/host_world.h"
#include "machine/host_output.h"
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

HostSettings settings_ = power_on_settings();
// The audio output's thread asks the world for the time, and a list of songs
// chooses the world again between songs (the same table, song after song):
// the pointer is atomic, its loads relaxed.
std::atomic<const HostWorld*> active_world{&sim_world};
const HostWorld& current_world() { return *active_world.load(std::memory_order_relaxed); }
const HostOutput* active_output = &platform_output;

// The signals a user sends from a terminal or with kill: each quits as ESC
// with shift does, so the quit sequence runs and no note is left sounding.
// One that the player was started with ignored stays ignored, as whoever
// started it asked (nohup for a hang-up, a shell's background job for the
// terminal's interrupt). A closed pipe is not worth dying for: the write
// fails and the sink that made it says so in its line; nor is a file-size
// limit: the write fails with "File too large" and nothing is left.
constexpr int quit_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int ignored_signals[] = {SIGPIPE, SIGXFSZ};
constexpr int handled_count = std::size(quit_signals) + std::size(ignored_signals);
struct sigaction previous_actions[handled_count];
bool signals_installed = false;
bool output_failed = false;
// The files of an export or a render were begun at machine_start.
bool files_made = false;

// A list of songs: the window stays open between them; the window's close
// ends the list; a song dropped on the window plays next (main thread only).
bool keep_window = false;
bool list_end_requested = false;
std::vector<std::string> dropped_songs;

// The signal that cut the run short (0: none). Such a run made no file worth
// keeping, and once it has quit it ends by the same signal.
volatile sig_atomic_t quit_signal_seen = 0;

void on_quit_signal(int sig) {
    quit_signal_seen = sig;
    keyboard_signal_quit();
}

void install_signals() {
    if (signals_installed) return;
    struct sigaction quit = {};
    quit.sa_handler = on_quit_signal;
    sigemptyset(&quit.sa_mask);
    quit.sa_flags = SA_RESTART;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    int i = 0;
    for (int sig : quit_signals) {
        struct sigaction& previous = previous_actions[i++];
        sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(sig, &quit, nullptr);
    }
    for (int sig : ignored_signals) sigaction(sig, &ignore, &previous_actions[i++]);
    signals_installed = true;
}

void restore_signals() {
    if (!signals_installed) return;
    int i = 0;
    for (int sig : quit_signals) sigaction(sig, &previous_actions[i++], nullptr);
    for (int sig : ignored_signals) sigaction(sig, &previous_actions[i++], nullptr);
    signals_installed = false;
}

// A standard descriptor (0, 1, 2) that the player was started without is
// taken by /dev/null, before the run opens anything: a file it opens would
// otherwise get that number, and the lines meant for standard output or
// error would be written into it. Read-only, so that a write there still
// fails as on the closed descriptor (--capture=- says so).
void keep_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd > 2) ::close(null_fd);
    }
}

// Between machine_start and machine_stop. The process can end under the
// program (the X server went away and Xlib ended it): the timer thread is
// stopped before anything is torn down, and the sound module is silenced.
bool machine_running = false;

void stop_at_exit() {
    if (!machine_running) return;
    machine_running = false;
    current_world().stop();
    active_output->silence();
    active_output->stop(false);
}

void choose_world(const HostWorld& world) {
    active_world.store(&world, std::memory_order_relaxed);
    world.start(settings_);
    world.pit_loaded(board_pit_running_count());
}

}  // namespace

const HostWorld& host_world() { return current_world(); }
const HostOutput& host_output() { return *active_output; }
void install_host_output(const HostOutput* output) { active_output = output ? output : &platform_output; }

bool machine_start(const HostSettings& settings) {
    keep_standard_descriptors();
    settings_ = settings;
    output_failed = false;
    quit_signal_seen = 0;
    list_end_requested = false;
    board_configure(settings_.wire_model, settings_.offline);
    // An export or a render that no screen dump looks at: nobody sees the
    // screen, so no pixel of it is painted.
    const bool watched = !settings_.screenshots.empty() || !settings_.screen_texts.empty();
    const bool makes_file = !settings_.export_path.empty() || !settings_.render_path.empty();
    vga_set_painting(!(settings_.offline && makes_file && !watched));
    current_world().stop();
    choose_world(settings_.offline ? sim_world : live_world);
    install_signals();
    const bool outputs_ready = active_output->start(settings_);
    static const bool exit_hook = std::atexit(stop_at_exit) == 0;
    (void)exit_hook;
    machine_running = true;
    files_made = outputs_ready && settings_.offline && makes_file;
    if (!outputs_ready) machine_stop(false);
    return outputs_ready;
}

const HostSettings& machine_settings() { return settings_; }

bool machine_stop(bool run_completed) {
    machine_running = false;
    const bool files_begun = files_made;
    files_made = false;
    current_world().stop();
    active_output->silence();
    const bool interrupted = quit_signal_seen != 0;
    bool written = active_output->stop(run_completed && !interrupted);
    // A file cut short by a signal is not the song: it is not made.
    for (const std::string* path : {&settings_.export_path, &settings_.render_path}) {
        if (!interrupted || !run_completed || path->empty()) continue;
        std::fprintf(stderr, "kavel: interrupted; %s not written\n", path->c_str());
        written = false;
    }
    // A run that did not play its song through (it did not load, a device
    // failed) names each file it leaves unmade, beside the line of its cause.
    for (const std::string* path : {&settings_.export_path, &settings_.render_path}) {
        if (!files_begun || run_completed || interrupted || path->empty() || path->back() == '/') continue;
        std::fprintf(stderr, "kavel: %s not written\n", path->c_str());
    }
    active_output->window_close();
    restore_signals();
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
    std::fflush(nullptr);
    // The player has quit cleanly; a core file of it would tell nothing.
    if (sig == SIGQUIT) ::prctl(PR_SET_DUMPABLE, 0);
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void machine_next_song() {
    current_world().stop();
    host_output().silence();
    if (host_output().next_song) host_output().next_song();
    board_power_on();
    board_configure(settings_.wire_model, settings_.offline);
    dos_reset();
    keyboard_reset();
    mouse_reset();
    list_end_requested = false;
    choose_world(settings_.offline ? sim_world : live_world);
}

void machine_keep_window(bool keep) { keep_window = keep; }
bool machine_window_kept() { return keep_window || !dropped_songs.empty(); }
bool machine_ends_the_list() { return quit_signal_seen != 0 || list_end_requested; }
bool machine_host_quit() { return keyboard_quit_requested(); }

void machine_request_end_of_list() {
    list_end_requested = true;
    keyboard_request_quit();
}

void machine_song_dropped(const char* name) {
    dropped_songs.emplace_back(name);
    keyboard_request_quit();
}

bool machine_take_dropped_songs(std::vector<std::string>& names) {
    if (dropped_songs.empty()) return false;
    names = std::move(dropped_songs);
    dropped_songs.clear();
    return true;
}

void machine_output_failed() { output_failed = true; }
bool machine_outputs_failed() { return output_failed; }
bool keys_expected() { return !settings_.offline || !settings_.keys.empty(); }
bool machine_quit_requested() { return quit_signal_seen != 0; }

int64_t machine_time_us() { return current_world().now() / time_per_us; }
int64_t machine_program_time_us() { return (current_world().now() - board_count_origin()) / time_per_us; }
int64_t machine_due_us() { return (current_world().due() - board_count_origin()) / time_per_us; }

void machine_reset() {
    machine_running = false;
    live_world.stop();   // a dump still to come is of no interest after a reset
    restore_signals();
    board_power_on();
    dos_reset();
    vga_reset();
    active_output->window_set_title("");
    keyboard_reset();
    mouse_reset();
    settings_ = power_on_settings();
    output_failed = false;
    keep_window = false;
    list_end_requested = false;
    dropped_songs.clear();
    choose_world(sim_world);
}

// ---- Sharing with the tick, and key reads: as the world has them -------------

void play_state_lock() { current_world().play_state_lock(); }
void play_state_unlock() { current_world().play_state_unlock(); }
void wait_tick_idle() { current_world().wait_tick_idle(); }
void yield_processor() { current_world().yield(); }
void world_key_read_begin() { current_world().key_read_begin(); }
void world_key_wait() { current_world().key_wait(); }
