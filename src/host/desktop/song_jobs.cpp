// Files for a folder of songs, made over all processors.
//
// Each song is a run of this program of its own (the same binary, the same
// options, one song, its own output names), as many at once as the process
// may use processors. A child's lines come through a pipe and are passed on
// whole, so that the lines of runs side by side never mix; the children's
// own progress bars stay off (their standard error is no terminal), and on a
// terminal this process draws one line for them all under their lines.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/desktop/song_jobs.h"

extern char** environ;

namespace {

// What stood at a file's name before a run: whether the run made it.
struct FileStamp {
    bool there = false;
    ino_t inode = 0;
    timespec modified = {};
};

FileStamp stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, st.st_mtim};
}

// The run made (or replaced) one of the job's files at least.
bool made_any(const SongJob& job, const std::vector<FileStamp>& before) {
    for (size_t i = 0; i < job.files.size(); ++i) {
        const FileStamp now = stamp_of(job.files[i]);
        if (now.there && (!before[i].there || now.inode != before[i].inode ||
                          now.modified.tv_sec != before[i].modified.tv_sec ||
                          now.modified.tv_nsec != before[i].modified.tv_nsec))
            return true;
    }
    return false;
}

struct Child {
    pid_t pid = -1;
    int out = -1;         // the read end of its standard error
    std::string pending;  // a line not yet ended
    size_t job = 0;
    std::vector<FileStamp> files_before;
};

volatile sig_atomic_t jobs_signal = 0;
void on_jobs_signal(int sig) { jobs_signal = sig; }

int processors_to_use() {
    // The processors this process may run on (taskset, a container's share).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

bool start_child(const std::vector<std::string>& words, Child& child) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (error != 0) {
        ::close(fds[0]);
        return false;
    }
    child.pid = pid;
    child.out = fds[0];
    child.pending.clear();
    return true;
}

// The one line under the children's lines, on a terminal.
struct JobsLine {
    bool on = false;
    bool drawn = false;
    std::chrono::steady_clock::time_point started;
    std::string song;   // the song last started
    // The songs' sizes in bytes, a song's length told roughly: the time
    // left is the time taken for the bytes done, for the bytes left.
    double bytes_total = 0;
    double bytes_done = 0;
};

void write_all(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(2, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += size_t(n);
    }
}

std::string clock_text(double seconds) {
    const long long s = (long long)(seconds + 0.5);
    char text[32];
    if (s >= 3600) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

int terminal_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// "[12/60] 0:42 taken, about 2:10 left  A/theme.rcp", cut to the terminal's
// width: the song's name first shortened from its start, then the time left,
// then the time taken.
void draw_jobs_line(JobsLine& line, size_t done, size_t total) {
    if (!line.on) return;
    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - line.started).count();
    const std::string count = "[" + std::to_string(done) + "/" + std::to_string(total) + "]";
    std::string time = " " + clock_text(taken) + " taken";
    const double bytes_left = line.bytes_total - line.bytes_done;
    std::string left = done > 0 && done < total && line.bytes_done > 0
                           ? ", about " + clock_text(taken / line.bytes_done * bytes_left) + " left"
                           : std::string();
    std::string song = line.song.empty() ? std::string() : "  " + line.song;
    const size_t width = size_t(std::max(1, terminal_columns() - 1));   // the last column would wrap on some terminals
    auto length = [&] { return count.size() + time.size() + left.size() + song.size(); };
    if (length() > width && !song.empty()) {
        const size_t room = width > count.size() + time.size() + left.size() + 5
                                ? width - (count.size() + time.size() + left.size()) - 5
                                : 0;
        // Characters of UTF-8 are cut whole: never inside a name's character.
        size_t from = line.song.size() > room ? line.song.size() - room : 0;
        while (from < line.song.size() && (uint8_t(line.song[from]) & 0xC0) == 0x80) ++from;
        song = room >= 8 ? "  ..." + line.song.substr(from) : std::string();
    }
    if (length() > width) left.clear();
    if (length() > width) time.clear();
    std::string text = count + time + left + song;
    if (text.size() > width) text.resize(width);
    write_all("\r" + text + "\033[K");
    line.drawn = true;
}

void clear_jobs_line(JobsLine& line) {
    if (line.drawn) write_all("\r\033[K");
    line.drawn = false;
}

// A child's line as it is passed on: naming its song. A line names it when
// it begins with it, as the lines name it or as the run was given it ("./x");
// the song's name inside another ("DIR/theme.rcp (1).mid") is not it.
std::string naming_the_song(const std::string& line, const SongJob& job) {
    const std::string& song = job.song;
    if (song.empty()) return line;
    static const std::string head = "kavel: ";
    const size_t at = line.compare(0, head.size(), head) == 0 ? head.size() : 0;
    for (const std::string& name : {song, job.words.back()}) {
        const size_t end = at + name.size();
        if (line.compare(at, name.size(), name) == 0 && (end == line.size() || line[end] == ':' || line[end] == ' '))
            return line.substr(0, at) + song + line.substr(end);
    }
    return line.substr(0, at) + song + ": " + line.substr(at);
}

// Passes the child's finished lines on; true while its pipe is open.
bool read_child(Child& child, const SongJob& song, JobsLine& line) {
    char buffer[4096];
    const ssize_t n = ::read(child.out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    std::string whole;
    if (n > 0) {
        child.pending.append(buffer, size_t(n));
        size_t end;
        while ((end = child.pending.find('\n')) != std::string::npos) {
            whole += naming_the_song(child.pending.substr(0, end), song) + "\n";
            child.pending.erase(0, end + 1);
        }
    } else {
        if (!child.pending.empty()) whole = naming_the_song(child.pending, song) + "\n";
        ::close(child.out);
        child.out = -1;
    }
    if (!whole.empty()) {
        clear_jobs_line(line);
        write_all(whole);
    }
    return child.out >= 0;
}

}  // namespace

SongJobsOutcome host_run_song_jobs(const std::vector<SongJob>& jobs) {
    // Ctrl-C reaches the children from the terminal by itself; a signal sent
    // to this process alone is passed on to them. Either way no further run
    // starts, and this process ends by it once they have.
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous[4];
    struct sigaction quit = {};
    quit.sa_handler = on_jobs_signal;
    sigemptyset(&quit.sa_mask);
    jobs_signal = 0;
    for (int i = 0; i < 4; ++i) {
        sigaction(signals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) sigaction(signals[i], &quit, nullptr);
    }
    JobsLine line;
    line.on = ::isatty(STDERR_FILENO) == 1;
    line.started = std::chrono::steady_clock::now();
    std::vector<double> bytes(jobs.size(), 1);
    for (size_t i = 0; i < jobs.size(); ++i) {
        struct stat st {};
        if (::stat(jobs[i].song.c_str(), &st) == 0 && st.st_size > 0) bytes[i] = double(st.st_size);
        line.bytes_total += bytes[i];
    }
    const size_t slots = size_t(std::max(1, processors_to_use()));
    std::vector<Child> running;
    SongJobsOutcome outcome;
    size_t next = 0;
    bool passed_on = false;
    constexpr int redraw_ms = 250;
    auto next_draw = std::chrono::steady_clock::now();
    while (next < jobs.size() || !running.empty()) {
        while (jobs_signal == 0 && next < jobs.size() && running.size() < slots) {
            Child c;
            c.job = next;
            for (const std::string& f : jobs[next].files) c.files_before.push_back(stamp_of(f));
            if (start_child(jobs[next].words, c)) {
                running.push_back(c);
                line.song = jobs[next].song;
            } else {
                clear_jobs_line(line);
                write_all("kavel: " + jobs[next].song + ": cannot start a run: " + std::strerror(errno) + "\n");
                line.bytes_done += bytes[next];
                ++outcome.failed;
            }
            ++next;
        }
        if (jobs_signal != 0 && !passed_on) {
            for (const Child& c : running) ::kill(c.pid, jobs_signal);
            passed_on = true;
            outcome.not_started = jobs.size() - next;
            next = jobs.size();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_draw) {
            draw_jobs_line(line, outcome.written + outcome.in_part + outcome.failed + outcome.interrupted, jobs.size());
            next_draw = now + std::chrono::milliseconds(redraw_ms);
        }
        std::vector<pollfd> fds;
        for (const Child& c : running) fds.push_back({c.out, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), redraw_ms) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < running.size();) {
            Child& c = running[i];
            if (c.out >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_child(c, jobs[c.job], line);
            if (c.out >= 0) {
                ++i;
                continue;
            }
            int status = 0;
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {}
            line.bytes_done += bytes[c.job];
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++outcome.written;
            else if (passed_on) ++outcome.interrupted;   // it ended by the signal, or at it
            else if (made_any(jobs[c.job], c.files_before)) ++outcome.in_part;
            else ++outcome.failed;
            running.erase(running.begin() + long(i));
            fds.erase(fds.begin() + long(i));
            next_draw = std::chrono::steady_clock::now();
        }
    }
    clear_jobs_line(line);
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &previous[i], nullptr);
    outcome.quit_signal = jobs_signal;
    return outcome;
}
