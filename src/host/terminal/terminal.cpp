// The terminal as the player's screen and keyboard: its modes, its screen,
// the signals of a terminal's job, and the writer that takes the frames.
//
// Modes: raw input (no echo, no line editing, no flow control, reads that
// never wait) with the signal keys left as they are, so that Ctrl-C, Ctrl-backslash
// and Ctrl-Z reach the player as signals. The alternate screen, the cursor
// hidden, no wrap at the margin, the mouse reported in SGR form. Everything
// is given back as it was found whenever the player leaves the terminal: on
// the way out, on Ctrl-Z, before a failed start ends the run.
//
// Job control: Ctrl-Z stops the player as any program stops, but first the
// clock is held (no tick runs, the song stands still), the module silenced
// and the terminal given back; fg continues it where it stood with the
// screen drawn anew, bg lets it play on without drawing. The player touches
// the terminal only while it is the terminal's foreground job, which it
// looks at a few times a second while it is not.
//
// Lines: while the screen is shown, whatever the program writes to standard
// output, and to standard error when that is the same terminal (the song
// list's lines, the DOS program's messages, the libraries' complaints), goes
// to a spool of its own and is written out, in its order, when the terminal
// is given back: nothing spoils the screen, nothing is lost.
//
// Output: the frames are made on the main thread and written by a thread of
// their own, so that a slow terminal (a slow SSH link) never holds the main
// loop, let alone the tick: while a frame is still being written no new one
// is made, and the next one sends everything that changed meanwhile.
#include "host/shared/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/shared/host_log.h"
#include "host/shared/live_clock.h"
#include "host/shared/midi_out.h"
#include "host/terminal/terminal_frame.h"
#include "host/terminal/terminal_keys.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/settings.h"
#include "machine/vga.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto frame_interval = std::chrono::milliseconds(16);   // at most a display refresh
constexpr auto foreground_look_interval = std::chrono::milliseconds(200);
constexpr int device_attributes_wait_ms = 500;
constexpr size_t frame_reserve = 1 << 20;

const char enter_sequence[] =
    "\033[?1049h"            // the alternate screen, the cursor saved
    "\033[?25l"              // cursor hidden
    "\033[?7l"               // no wrap at the right margin
    "\033[?1000h\033[?1006h"  // mouse buttons and wheel, reported in SGR form
    "\033[0m\033[2J";
const char leave_sequence[] =
    "\033[?1006l\033[?1000l"
    "\033[0m"
    "\033[?7h"
    "\033[?25h"
    "\033[?1049l";   // the screen and the cursor as they were

struct Terminal {
    bool open = false;
    bool entered = false;        // our modes and screen are on the terminal
    bool asked = false;          // the device attributes were asked
    bool sixel = false;
    bool true_colour = false;
    termios found{};             // the modes as they were found at entering
    TerminalSize size;
    TerminalKeys keys;
    Clock::time_point last_frame{};
    Clock::time_point last_foreground_look{};
    uint32_t shown_generation = 0;
    bool dirty = true;
};
Terminal term;
int terminal_fd = STDOUT_FILENO;   // the terminal, whatever descriptor 1 is meanwhile
int spool_fd = -1;                 // the lines written while the screen is shown
bool spooling = false, spooling_stderr = false;
Clock::time_point start = Clock::now();

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stop_asked = 0;
volatile sig_atomic_t continued = 0;
struct sigaction previous_winch, previous_tstp, previous_cont;

void on_winch(int) { resized = 1; }
void on_tstp(int) { stop_asked = 1; }
void on_cont(int) { continued = 1; }

int64_t now_ms() { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(); }

bool foreground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

// Writes all of it, waiting as long as the terminal takes; false when it is gone.
bool write_all(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(terminal_fd, data, size);
        if (n > 0) {
            data += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{terminal_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

// ---- The writer's thread ------------------------------------------------------

struct Writer {
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed;
    std::string pending;     // the frame being written
    bool busy = false;
    bool stop = false;
    std::atomic<bool> gone{false};   // a write failed: the terminal is gone
};
Writer writer;
std::string frame;   // the main thread's, swapped with pending

void writer_main() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);   // signals belong to the main thread
    std::unique_lock<std::mutex> lock(writer.lock);
    for (;;) {
        writer.changed.wait(lock, [] { return writer.busy || writer.stop; });
        if (!writer.busy) return;
        lock.unlock();
        const bool ok = writer.gone || write_all(writer.pending.data(), writer.pending.size());
        lock.lock();
        if (!ok) writer.gone = true;
        writer.pending.clear();
        writer.busy = false;
        writer.changed.notify_all();
    }
}

bool writer_idle() {
    std::lock_guard<std::mutex> lock(writer.lock);
    return !writer.busy;
}

void writer_drain() {
    std::unique_lock<std::mutex> lock(writer.lock);
    writer.changed.wait(lock, [] { return !writer.busy; });
}

// Hands frame to the writer (which must be idle).
void writer_take() {
    {
        std::lock_guard<std::mutex> lock(writer.lock);
        writer.pending.swap(frame);
        writer.busy = true;
    }
    writer.changed.notify_all();
    frame.clear();
}

void writer_stop() {
    if (!writer.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(writer.lock);
        writer.stop = true;
    }
    writer.changed.notify_all();
    writer.thread.join();
    writer.stop = false;
}

// ---- Entering and leaving ------------------------------------------------------

void read_size() {
    winsize w{};
    if (::ioctl(terminal_fd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
        term.size.columns = w.ws_col;
        term.size.rows = w.ws_row;
        term.size.x_pixels = w.ws_xpixel;
        term.size.y_pixels = w.ws_ypixel;
    }
}

// The largest picture the terminal shows (XTSMGRAPHICS, ESC [ ? 2 ; 1 ; 0 S:
// xterm answers only with the third number there; the answer is
// ESC [ ? 2 ; 0 ; W ; H S), then the primary device attributes
// (ESC [ c), which every terminal answers: ESC [ ? a ; b ; ... c lists what it
// does, 4 being sixel graphics. A terminal answers in order, so the size has
// come, if it ever does, when the attributes come; one that does not answer
// within the wait draws no pictures. Anything else that came meanwhile is
// taken as typed.
bool ask_sixel() {
    const char query[] = "\033[?2;1;0S\033[c";
    if (!write_all(query, sizeof query - 1)) return false;
    std::string answer;
    const int64_t deadline = now_ms() + device_attributes_wait_ms;
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) break;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) continue;
        answer.append(bytes, size_t(n));
        // The answers, ESC [ ? then numbers and semicolons then a final letter.
        std::string rest;
        bool sixel = false, done = false;
        for (size_t i = 0; i < answer.size();) {
            if (answer.compare(i, 3, "\033[?") != 0) {
                rest += answer[i++];
                continue;
            }
            size_t end = i + 3;
            while (end < answer.size() && (std::isdigit(uint8_t(answer[end])) || answer[end] == ';')) ++end;
            if (end == answer.size()) break;   // not all of it yet
            int numbers[4] = {};
            int count = 0, value = 0;
            bool has_4 = false;
            for (size_t k = i + 3; k <= end; ++k) {
                if (k < end && answer[k] != ';') {
                    value = std::min(value * 10 + (answer[k] - '0'), 1 << 20);
                    continue;
                }
                if (count < 4) numbers[count] = value;
                has_4 = has_4 || value == 4;
                ++count;
                value = 0;
            }
            if (answer[end] == 'S' && count == 4 && numbers[0] == 2 && numbers[1] == 0) {
                term.size.picture_width = numbers[2];
                term.size.picture_height = numbers[3];
            } else if (answer[end] == 'c') {
                done = true;
                sixel = has_4;
            }
            i = end + 1;
        }
        if (!done) continue;
        TerminalEvents ignored;
        terminal_keys_step(term.keys, reinterpret_cast<const uint8_t*>(rest.data()), int(rest.size()), now_ms(),
                           ignored);
        return sixel;
    }
    return false;
}

// Whether descriptor 2 writes to the terminal that descriptor 1 is.
bool stderr_is_the_terminal() {
    struct stat out{}, err{};
    return ::fstat(terminal_fd, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && S_ISCHR(err.st_mode) &&
           out.st_rdev == err.st_rdev;
}

void spool_start() {
    if (spooling) return;
    if (spool_fd < 0) spool_fd = ::memfd_create("kavel-lines", MFD_CLOEXEC);
    if (spool_fd < 0) return;
    spooling = true;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(spool_fd, STDOUT_FILENO);
    spooling_stderr = stderr_is_the_terminal();
    if (spooling_stderr) ::dup2(spool_fd, STDERR_FILENO);
}

// Descriptors 1 and 2 back on the terminal, and what was spooled written there.
void spool_end() {
    if (!spooling) return;
    spooling = false;
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(terminal_fd, STDOUT_FILENO);
    if (spooling_stderr) ::dup2(terminal_fd, STDERR_FILENO);
    spooling_stderr = false;
    char bytes[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(spool_fd, bytes, sizeof bytes, at);
        if (n <= 0) break;
        if (!write_all(bytes, size_t(n))) break;
        at += n;
    }
    if (::ftruncate(spool_fd, 0) != 0 || ::lseek(spool_fd, 0, SEEK_SET) != 0) {
        ::close(spool_fd);   // a fresh one next time
        spool_fd = -1;
    }
}

bool showing_sixel() { return term.sixel && sixel_fits_somehow(term.size); }

void enter() {
    if (term.entered || writer.gone) return;
    if (::tcgetattr(STDIN_FILENO, &term.found) != 0) return;
    termios raw = term.found;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    term.entered = true;
    if (::isatty(STDERR_FILENO) == 1) host_log_hold(true);   // its lines would spoil the picture
    write_all(enter_sequence, sizeof enter_sequence - 1);
    spool_start();
    if (!term.asked) {
        term.asked = true;
        term.sixel = ask_sixel();
    }
    read_size();
    text_frame_forget();
    sixel_frame_forget();
    term.dirty = true;
}

void leave() {
    if (!term.entered) return;
    writer_drain();
    write_all(leave_sequence, sizeof leave_sequence - 1);
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &term.found);
    term.entered = false;
    spool_end();
    host_log_hold(false);
}

// Ctrl-Z: the song stands still and is silent, the terminal is the shell's,
// and the player stops until it is continued.
void stop_the_player() {
    live_clock_hold();
    host_midi_silence();
    leave();
    struct sigaction stop_default{}, ours{};
    stop_default.sa_handler = SIG_DFL;
    sigemptyset(&stop_default.sa_mask);
    sigaction(SIGTSTP, &stop_default, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(SIGTSTP);
    // Continued (fg or bg).
    sigaction(SIGTSTP, &ours, nullptr);
    live_clock_go_on();
    term.last_foreground_look = Clock::time_point{};
}

void install_signals() {
    struct sigaction a{};
    sigemptyset(&a.sa_mask);
    a.sa_flags = SA_RESTART;
    a.sa_handler = on_winch;
    sigaction(SIGWINCH, &a, &previous_winch);
    a.sa_handler = on_tstp;
    sigaction(SIGTSTP, &a, &previous_tstp);
    a.sa_handler = on_cont;
    sigaction(SIGCONT, &a, &previous_cont);
}

void restore_signals() {
    sigaction(SIGWINCH, &previous_winch, nullptr);
    sigaction(SIGTSTP, &previous_tstp, nullptr);
    sigaction(SIGCONT, &previous_cont, nullptr);
}

void close_at_exit() { terminal_close(); }

// The keys and the mouse that came.
void take_input() {
    uint8_t bytes[256];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0) n = 0;
    TerminalEvents events;
    terminal_keys_step(term.keys, bytes, int(n), now_ms(), events);
    for (int i = 0; i < events.count; ++i) {
        const TerminalEvent& e = events.events[i];
        if (e.mouse == MouseAction::none) {
            keyboard_push(e.word, e.shift);
            continue;
        }
        const int y = showing_sixel() ? sixel_screen_row(term.size, e.row) : text_screen_row(e.row);
        mouse_push(e.mouse, y, e.shift);
    }
}

}  // namespace

bool terminal_available() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

bool terminal_open(const HostSettings&, std::string& why) {
    if (term.open) return true;
    if (!terminal_available()) {
        why = "--terminal: standard input and output are not a terminal";
        return false;
    }
    static const bool exit_hook = std::atexit(close_at_exit) == 0;
    (void)exit_hook;
    term = Terminal{};
    if (terminal_fd == STDOUT_FILENO) {
        const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (copy >= 0) terminal_fd = copy;
    }
    const char* colour = std::getenv("COLORTERM");
    term.true_colour = colour && (std::strcmp(colour, "truecolor") == 0 || std::strcmp(colour, "24bit") == 0);
    frame.reserve(frame_reserve);
    writer.pending.reserve(frame_reserve);
    writer.gone = false;
    resized = 0;
    stop_asked = 0;
    continued = 0;
    install_signals();
    read_size();
    writer.thread = std::thread(writer_main);
    term.open = true;
    if (foreground()) enter();
    return true;
}

void terminal_close() {
    if (!term.open) return;
    leave();
    writer_stop();
    restore_signals();
    term.open = false;
}

void terminal_poll() {
    if (!term.open) return;
    if (stop_asked) {
        stop_asked = 0;
        stop_the_player();
    }
    const Clock::time_point now = Clock::now();
    if (continued || (!term.entered && now - term.last_foreground_look >= foreground_look_interval)) {
        // Continued while the screen was ours: stopped by a signal that could
        // not be caught (SIGSTOP), while the shell set the terminal as it
        // likes it. The terminal is taken again, as after Ctrl-Z.
        if (continued && term.entered) {
            writer_drain();
            ::tcsetattr(STDIN_FILENO, TCSADRAIN, &term.found);
            term.entered = false;
        }
        continued = 0;
        term.last_foreground_look = now;
        if (!term.entered && foreground()) enter();
    }
    if (!term.entered) return;
    if (resized) {
        resized = 0;
        read_size();
        frame += "\033[0m\033[2J";
        text_frame_forget();
        sixel_frame_forget();
        term.dirty = true;
    }
    take_input();
    if (!term.dirty && vga_generation() == term.shown_generation) return;
    if (now - term.last_frame < frame_interval || !writer_idle()) return;
    term.last_frame = now;
    term.shown_generation = vga_generation();
    term.dirty = false;
    if (showing_sixel()) sixel_frame(frame, term.size);
    else text_frame(frame, term.size, term.true_colour);
    if (!frame.empty()) writer_take();
}
