// The desktop's side of the board's system table: the process around a run
// on Linux (the signals that quit, the standard descriptors, the end by a
// signal) and the runs of a folder's songs side by side.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>

#include "host/desktop/song_jobs.h"
#include "host/shared/dos_files.h"
#include "host/shared/song_files.h"
#include "machine/host_system.h"

namespace {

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

struct SignalState {
    struct sigaction previous[handled_count];
    bool installed = false;
};
SignalState signal_state;

void on_quit_signal(int sig) { machine_signal_quit(sig); }

void install_signals() {
    if (signal_state.installed) return;
    struct sigaction quit = {};
    quit.sa_handler = on_quit_signal;
    sigemptyset(&quit.sa_mask);
    quit.sa_flags = SA_RESTART;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    int i = 0;
    for (int sig : quit_signals) {
        struct sigaction& previous = signal_state.previous[i++];
        sigaction(sig, nullptr, &previous);
        if (previous.sa_handler != SIG_IGN) sigaction(sig, &quit, nullptr);
    }
    for (int sig : ignored_signals) sigaction(sig, &ignore, &signal_state.previous[i++]);
    signal_state.installed = true;
}

void restore_signals() {
    if (!signal_state.installed) return;
    int i = 0;
    for (int sig : quit_signals) sigaction(sig, &signal_state.previous[i++], nullptr);
    for (int sig : ignored_signals) sigaction(sig, &signal_state.previous[i++], nullptr);
    signal_state.installed = false;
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

void process_start() {
    keep_standard_descriptors();
    install_signals();
}

void end_by_signal(int sig) {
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

}  // namespace

const HostSystem platform_system = {
    "linux",
    process_start,
    restore_signals,
    end_by_signal,
    host_is_folder,
    host_is_character_device,
    host_folder_songs,
    host_open_failure,
    host_make_folder,
    host_run_song_jobs,
    host_open_plain,
    host_each_name,
    host_file_size,
    host_read,
    host_close,
    host_console_write,
    host_console_shift_jis,
};
