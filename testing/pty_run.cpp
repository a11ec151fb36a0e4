/*
 * Runs one shell command on a pseudo-terminal and returns its output and status. The forked child
 * becomes bash on the new terminal, while the parent goes round one loop: type Ctrl-C when due,
 * enforce the deadline, read, and ask whether the shell has exited only when nothing came for 20
 * ms. A timeout or a closed terminal leaves the loop, and the shell is then reaped below it.
 */
#include "testing/pty_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fs = std::filesystem;

PtyResult run_in_pty(const std::string& command, const PtyRun& how) {
    PtyResult r;
    std::string line = command;
    auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    for (size_t at = 0; (at = line.find("KAVEL", at)) != std::string::npos;) {
        // The word alone, not a part of one (KAVEL_PROGRESS_PERIOD_MS=0 stays).
        if ((at > 0 && word_char(line[at - 1])) || (at + 5 < line.size() && word_char(line[at + 5]))) {
            at += 5;
            continue;
        }
        const std::string binary = std::string("'") + KAVEL_BINARY + "'";
        line.replace(at, 5, binary);
        // Going on behind the inserted path keeps a KAVEL inside that path from being replaced
        // over and over.
        at += binary.size();
    }
    const fs::path dir = how.dir.empty() ? fs::current_path() : how.dir;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = uint16_t(how.width);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return r;
    if (child == 0) {
        // The session leader of the new terminal: bash runs the job in it.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        // Ignored signals and the signal mask outlive exec, so a SIGINT ignored by the test runner
        // would leave the job deaf to Ctrl-C.
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool interrupt_pending = !how.interrupt_when.empty();
    const auto deadline = start + std::chrono::seconds(how.timeout_s);
    char buffer[4096];
    for (;;) {
        const auto now = Clock::now();
        std::error_code missing;
        // For a file not there yet file_size returns the largest uintmax_t, which is above 0, so
        // the error code must be looked at too.
        if (interrupt_pending && fs::file_size(dir / how.interrupt_when, missing) > 0 && !missing) {
            // The terminal's interrupt character, as the keyboard types it.
            const char ctrl_c = 0x03;
            if (::write(master, &ctrl_c, 1) == 1) {
                interrupt_pending = false;
                r.interrupted = true;
            }
        }
        if (now >= deadline) {
            r.timed_out = true;
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            // The kills only end the processes: the waitpid after the loop still reaps the shell,
            // and status stays -1.
            break;
        }
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                r.output.append(buffer, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;   // EIO: every process of the terminal has closed it
        }
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            while (::read(master, buffer, sizeof buffer) > 0) {}
            ::close(master);
            // Exit code 3 gives 3; death by SIGTERM (15) gives 128 + 15 = 143.
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return r;
        }
    }
    // The terminal can close before the shell has exited, so this wait blocks.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
    if (!r.timed_out) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
