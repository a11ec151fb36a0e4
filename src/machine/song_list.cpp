// Several songs in one run of the player: the folders a user names, why a
// song could not be opened, and the machine between two songs.
//
// A folder stands for the song files in it and, unless told otherwise, in
// its subfolders, in name order, a subfolder's songs where its name falls.
// A file is a song by its first bytes, whatever its name says; every entry
// that is not taken gives one line saying why.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/settings.h"

namespace {

// Name order as a user reads a listing: blind to case, then by the bytes.
bool name_before(const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

// An error number in the words of the lines: "permission denied".
std::string in_words(int error) {
    if (error == ENOENT || error == ENOTDIR) return "no such file";
    if (error == EACCES) return "permission denied";
    if (error == ENAMETOOLONG) return "the name is too long";
    std::string why = std::strerror(error);
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
    return why;
}

struct FileId {
    dev_t device;
    ino_t inode;
    std::string path;   // where it was met first
};

struct Walk {
    const FolderWalk& how;
    std::vector<FolderSong>& songs;
    std::vector<std::string>& skipped;
    std::vector<FileId> folders_on_the_way;   // the folder searched and those it is in
    std::vector<FileId> seen;                 // every file and folder taken so far
};

const FileId* find_id(const std::vector<FileId>& ids, const struct stat& st) {
    for (const FileId& id : ids)
        if (id.device == st.st_dev && id.inode == st.st_ino) return &id;
    return nullptr;
}

void skip(Walk& walk, const std::string& path, const std::string& why) {
    walk.skipped.push_back(path + ": " + why + "; skipped");
}

// Whether the file's first bytes are a song's; why not, in words, if not.
bool file_is_song(const Walk& walk, const std::string& path, const struct stat& st, std::string& why) {
    if (st.st_size == 0) {
        why = "an empty file";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = in_words(errno);
        return false;
    }
    uint8_t head[64] = {};
    const size_t wanted = std::min(sizeof head, walk.how.head_bytes);
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(fd, head + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (walk.how.is_song(head, got)) return true;
    why = "not a song of the RCP family";
    return false;
}

void search(Walk& walk, const std::string& folder, const std::string& place);

void take_entry(Walk& walk, const std::string& folder, const std::string& place, const std::string& name) {
    const std::string path = joined(folder, name);
    const std::string here = joined(place, name);
    struct stat link {}, st {};
    if (::lstat(path.c_str(), &link) != 0) return;   // gone since the listing
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (S_ISLNK(link.st_mode) && error == ELOOP) skip(walk, path, "a loop of links");
        else if (S_ISLNK(link.st_mode) && error == ENOENT) skip(walk, path, "a link to nothing");
        else skip(walk, path, in_words(error));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (!walk.how.recursive) {
            skip(walk, path, "a folder (--no-recursive)");
            return;
        }
        if (const FileId* up = find_id(walk.folders_on_the_way, st)) {
            skip(walk, path, "a loop: the folder " + up->path + " again");
            return;
        }
        if (const FileId* met = find_id(walk.seen, st)) {
            skip(walk, path, "the folder " + met->path + " again");
            return;
        }
        search(walk, path, here);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        skip(walk, path, "not a plain file");
        return;
    }
    if (const FileId* met = find_id(walk.seen, st)) {
        skip(walk, path, "the same file as " + met->path);
        return;
    }
    std::string why;
    if (!file_is_song(walk, path, st, why)) {
        skip(walk, path, why);
        return;
    }
    walk.seen.push_back({st.st_dev, st.st_ino, path});
    walk.songs.push_back({path, here});
}

void search(Walk& walk, const std::string& folder, const std::string& place) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        skip(walk, folder, in_words(errno));
        return;
    }
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) == 0) {
        walk.folders_on_the_way.push_back({st.st_dev, st.st_ino, folder});
        walk.seen.push_back({st.st_dev, st.st_ino, folder});
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), name_before);
    for (const std::string& n : names) take_entry(walk, folder, place, n);
    if (!walk.folders_on_the_way.empty()) walk.folders_on_the_way.pop_back();
}

}  // namespace

bool machine_is_folder(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool machine_is_character_device(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool machine_folder_songs(const std::string& folder, const FolderWalk& how, std::vector<FolderSong>& songs,
                          std::vector<std::string>& skipped, std::string& why) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        why = in_words(errno);
        return false;
    }
    ::closedir(dir);
    const size_t before = songs.size();
    Walk walk{how, songs, skipped, {}, {}};
    search(walk, folder, "");
    if (songs.size() > before) return true;
    why = how.recursive ? "no song of the RCP family in this folder or below it"
                        : "no song of the RCP family in this folder";
    return false;
}

std::string machine_open_failure(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return in_words(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a song file";
    if (!S_ISREG(st.st_mode)) return "not a plain file";
    return "permission denied";
}

// ---- Files for a folder of songs, made over all processors ------------------
//
// Each song is a run of this program of its own (the same binary, the same
// options, one song, its own output names), as many at once as the process
// may use processors. A child's lines come through a pipe and are passed on
// whole, so that the lines of runs side by side never mix; the children's
// own progress bars stay off (their standard error is no terminal), and on a
// terminal this process draws one line for them all under their lines.

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;         // the read end of its standard error
    std::string pending;  // a line not yet ended
    size_t job = 0;
};

volatile sig_atomic_t jobs_signal = 0;
void on_jobs_signal(int sig) { jobs_signal = sig; }

int processors_to_use() {
#ifndef __EMSCRIPTEN__
    // The processors this process may run on (taskset, a container's share);
    // a page's program has no such set to ask.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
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
    std::string left = done > 0 && done < total ? ", about " + clock_text(taken / double(done) * double(total - done)) + " left"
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

// A child's line as it is passed on: naming its song.
std::string naming_the_song(const std::string& line, const std::string& song) {
    if (song.empty() || line.find(song) != std::string::npos) return line;
    static const std::string head = "kavel: ";
    if (line.compare(0, head.size(), head) == 0) return head + song + ": " + line.substr(head.size());
    return song + ": " + line;
}

// Passes the child's finished lines on; true while its pipe is open.
bool read_child(Child& child, const std::string& song, JobsLine& line) {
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

SongJobsOutcome machine_run_song_jobs(const std::vector<SongJob>& jobs) {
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
            if (start_child(jobs[next].words, c)) {
                running.push_back(c);
                line.song = jobs[next].song;
            } else {
                clear_jobs_line(line);
                write_all("kavel: " + jobs[next].song + ": cannot start a run: " + std::strerror(errno) + "\n");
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
            draw_jobs_line(line, outcome.written + outcome.failed + outcome.interrupted, jobs.size());
            next_draw = now + std::chrono::milliseconds(redraw_ms);
        }
        std::vector<pollfd> fds;
        for (const Child& c : running) fds.push_back({c.out, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), redraw_ms) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < running.size();) {
            Child& c = running[i];
            if (c.out >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_child(c, jobs[c.job].song, line);
            if (c.out >= 0) {
                ++i;
                continue;
            }
            int status = 0;
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {}
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++outcome.written;
            else if (passed_on) ++outcome.interrupted;   // it ended by the signal, or at it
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

bool machine_make_folder(const std::string& folder, std::string& why) {
    // Each folder on the way, from the first that is missing.
    std::string path;
    for (size_t at = 0; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        path = folder.substr(0, at);
        if (path.empty() || machine_is_folder(path)) continue;
        if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && machine_is_folder(path))) continue;
        const int error = errno;
        struct stat st {};
        if (error == EEXIST || (error == ENOTDIR && ::stat(path.c_str(), &st) == 0))
            why = path + " is not a folder";
        else why = "cannot make the folder " + path + ": " + in_words(error);
        return false;
    }
    // A file made and removed at once: the folder takes the run's files.
    std::string probe = folder + (folder.back() == '/' ? "" : "/") + ".kavel-probe-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot write in the folder " + folder + ": " + in_words(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}
