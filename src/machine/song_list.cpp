// Several songs in one run of the player: the folders a user names, why a
// song could not be opened, and the machine between two songs.
//
// A folder stands for the RCP files in it (the extension in any case, as DOS
// would match *.RCP), in name order; it is not searched below its own level.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "machine/settings.h"

namespace {

bool has_rcp_extension(const char* name) {
    const size_t length = std::strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".rcp") == 0;
}

// Name order as a user reads a listing: blind to case, then by the bytes.
bool name_before(const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

bool machine_is_folder(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool machine_folder_songs(const std::string& folder, std::vector<std::string>& songs, std::string& why) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        why = machine_open_failure(folder);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (!has_rcp_extension(entry->d_name)) continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(entry->d_name);
    }
    ::closedir(dir);
    if (names.empty()) {
        why = "no RCP songs in this folder";
        return false;
    }
    std::sort(names.begin(), names.end(), name_before);
    for (const std::string& n : names) songs.push_back(folder + (folder.back() == '/' ? "" : "/") + n);
    return true;
}

std::string machine_open_failure(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        if (errno == EACCES) return "permission denied";
        if (errno == ENAMETOOLONG) return "the name is too long";
        std::string why = std::strerror(errno);
        if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
        return why;
    }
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
// progress bars stay off (their standard error is no terminal).

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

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

// Passes the child's finished lines on; true while its pipe is open.
bool read_child(Child& child) {
    char buffer[4096];
    const ssize_t n = ::read(child.out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n > 0) {
        child.pending.append(buffer, size_t(n));
        size_t end;
        while ((end = child.pending.find('\n')) != std::string::npos) {
            const std::string line = child.pending.substr(0, end + 1);
            if (::write(2, line.data(), line.size()) < 0) {}
            child.pending.erase(0, end + 1);
        }
        return true;
    }
    if (!child.pending.empty()) {
        child.pending += '\n';
        if (::write(2, child.pending.data(), child.pending.size()) < 0) {}
    }
    ::close(child.out);
    child.out = -1;
    return false;
}

}  // namespace

int machine_run_song_jobs(const std::vector<std::vector<std::string>>& jobs, int& quit_signal) {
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
    const size_t slots = size_t(std::max(1, processors_to_use()));
    std::vector<Child> running;
    size_t next = 0;
    int failed = 0;
    bool passed_on = false;
    while (next < jobs.size() || !running.empty()) {
        while (jobs_signal == 0 && next < jobs.size() && running.size() < slots) {
            Child c;
            c.job = next;
            if (start_child(jobs[next], c)) running.push_back(c);
            else ++failed;
            ++next;
        }
        if (jobs_signal != 0 && !passed_on) {
            for (const Child& c : running) ::kill(c.pid, jobs_signal);
            passed_on = true;
            next = jobs.size();
        }
        std::vector<pollfd> fds;
        for (const Child& c : running) fds.push_back({c.out, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
        for (size_t i = 0; i < running.size();) {
            Child& c = running[i];
            if (c.out >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) read_child(c);
            if (c.out >= 0) {
                ++i;
                continue;
            }
            int status = 0;
            while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {}
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
            running.erase(running.begin() + long(i));
            fds.erase(fds.begin() + long(i));
        }
    }
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &previous[i], nullptr);
    quit_signal = jobs_signal;
    // Runs never started count as not made.
    return failed;
}

bool machine_make_folder(const std::string& folder, std::string& why) {
    if (machine_is_folder(folder)) return true;
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    why = machine_open_failure(folder);
    if (errno == EEXIST) why = "not a folder";
    return false;
}
