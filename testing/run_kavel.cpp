#include "testing/run_kavel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/files.h"

namespace fs = std::filesystem;

namespace {

// One shell word, whatever the text holds.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file of its own in the temporary folder for one of the run's streams.
fs::path stream_file(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string("kavel_") + name + "_XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    // The run may be another user's (setpriv in the shell words before it).
    if (fd >= 0) {
        fchmod(fd, 0666);
        close(fd);
    }
    return pattern;
}

// The process is there and has not ended (a zombie has).
bool running(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

// Every condition the run's stop waits for holds.
bool stop_due(const KavelRun& how, const fs::path& dir, const fs::path& err) {
    if (!how.when_stderr.empty() && read_file(err).find(how.when_stderr) == std::string::npos) return false;
    if (!how.when_file.empty()) {
        const std::string text = read_file(dir / how.when_file);
        if (text.empty() || text.find(how.when_file_text) == std::string::npos) return false;
    }
    return !how.when || how.when();
}

}  // namespace

std::string KavelResult::file(const std::string& name) const { return read_file(dir / name); }

KavelResult run_kavel(const std::string& arguments, const KavelRun& how) {
    using Clock = std::chrono::steady_clock;
    KavelResult r;
    r.dir = how.dir.empty() ? fs::current_path() : how.dir;
    const fs::path out = stream_file("stdout");
    const fs::path err = stream_file("stderr");
    const fs::path pid_file = stream_file("pid");
    const fs::path exec_file = stream_file("exec");

    // timeout ends a hung run (TERM, then KILL if the program does not end)
    // and passes the program's status on. Right before the program, a
    // script writes down its process (which the program then is) for the
    // stop signal, in words without spaces (a wrapper may join them);
    // timeout gives its child the default dispositions, so the ignored one
    // is set after it.
    std::FILE* script = std::fopen(exec_file.c_str(), "w");
    if (script != nullptr) {
        std::fprintf(script, "echo $$ >%s\nexec \"$@\"\n", quoted(pid_file.string()).c_str());
        std::fclose(script);
    }
    const std::string timeout = "timeout -k " + std::to_string(how.timeout_s) + " " + std::to_string(how.timeout_s) + " ";
    const std::string ignore =
        how.ignored_signal != 0 ? "env --ignore-signal=" + std::to_string(how.ignored_signal) + " " : "";
    const std::string command = "cd " + quoted(r.dir.string()) + " && " + how.env + " " + timeout + ignore + "sh " +
                                quoted(exec_file.string()) + " " + quoted(KAVEL_BINARY) + " " + arguments + " >" +
                                quoted(out.string()) + " 2>" + quoted(err.string()) + " " + how.redirections;
    const pid_t shell = ::fork();
    if (shell == 0) {
        // What bash says of a child that a signal ended is not the program's.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, STDERR_FILENO);
        ::execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = -1;
    if (shell > 0) {
        bool stop_pending = how.stop_signal != 0;
        Clock::time_point signalled{};
        for (;;) {
            const pid_t ended = ::waitpid(shell, &status, stop_pending ? WNOHANG : 0);
            if (ended == shell) break;
            if (ended < 0) {
                status = -1;
                break;
            }
            if (stop_pending && stop_due(how, r.dir, err)) {
                const pid_t program = std::atoi(read_file(pid_file).c_str());
                if (program > 0 && running(program) && ::kill(program, how.stop_signal) == 0) {
                    r.signal_sent = true;
                    signalled = Clock::now();
                }
                stop_pending = false;
                continue;
            }
            // A look at the run's files every few milliseconds: the state
            // it waits for, not a time.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (r.signal_sent) r.signal_to_end_ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
    }
    if (status == -1) r.status = -1;
    else if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);   // as a shell gives it
    // 124: the timeout's own signal ended the run; 137: the KILL after it.
    r.timed_out = r.status == 124 || r.status == 137;
    r.out = read_file(out);
    r.err = read_file(err);
    // A shell between (xvfb-run's) says it of a child that the stop signal
    // ended, on the run's standard error: not the program's words.
    if (r.signal_sent) {
        for (const std::string& said : {std::string(strsignal(how.stop_signal)) + "\n",
                                       std::string(strsignal(how.stop_signal)) + " (core dumped)\n"}) {
            const size_t at = r.err.rfind(said);
            if (at != std::string::npos && at + said.size() == r.err.size() && (at == 0 || r.err[at - 1] == '\n'))
                r.err.erase(at);
        }
    }
    fs::remove(out);
    fs::remove(err);
    fs::remove(pid_file);
    fs::remove(exec_file);
    return r;
}

bool live_display(std::string& prefix) {
    prefix.clear();
    if (std::getenv("DISPLAY") != nullptr) return true;
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) return false;
    prefix = "xvfb-run -a ";
    return true;
}
