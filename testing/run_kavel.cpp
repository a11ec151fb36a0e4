#include "testing/run_kavel.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
    if (fd >= 0) close(fd);
    return pattern;
}

}  // namespace

std::string KavelResult::file(const std::string& name) const { return read_file(dir / name); }

KavelResult run_kavel(const std::string& arguments, const KavelRun& how) {
    KavelResult r;
    r.dir = how.dir.empty() ? fs::current_path() : how.dir;
    const fs::path out = stream_file("stdout");
    const fs::path err = stream_file("stderr");

    // timeout ends a hung run: with a stop signal it sends that one and passes
    // the program's status on, and KILL follows if the program does not end.
    std::string timeout = "timeout -k " + std::to_string(how.timeout_s) + " ";
    if (how.stop_signal != 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%d.%03d", how.stop_after_ms / 1000, how.stop_after_ms % 1000);
        timeout += "--preserve-status -s " + std::to_string(how.stop_signal) + " " + seconds;
    } else {
        timeout += std::to_string(how.timeout_s);
    }
    // Right before the program: timeout gives its child the default dispositions.
    const std::string ignore =
        how.ignored_signal != 0 ? "env --ignore-signal=" + std::to_string(how.ignored_signal) + " " : "";
    const std::string command = "cd " + quoted(r.dir.string()) + " && " + how.env + " " + timeout + " " + ignore +
                                quoted(KAVEL_BINARY) + " " + arguments + " >" + quoted(out.string()) + " 2>" +
                                quoted(err.string()) + " " + how.redirections;
    int status = std::system(command.c_str());
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) r.status = 128 + WTERMSIG(status);   // as a shell gives it
    // 124: the timeout's own signal ended the run; 137: the KILL after it.
    r.timed_out = (how.stop_signal == 0 && r.status == 124) || r.status == 137;
    r.out = read_file(out);
    r.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

bool live_display(std::string& prefix) {
    prefix.clear();
    if (std::getenv("DISPLAY") != nullptr) return true;
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) return false;
    prefix = "xvfb-run -a ";
    return true;
}
