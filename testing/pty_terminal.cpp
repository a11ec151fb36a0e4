/*
 * Plays the terminal for a command: the constructor forks the job onto a pseudo-terminal and
 * starts a thread that alone reads from it. That thread answers the queries it recognises, adds
 * each piece to output_ under lock_ and wakes the waiters through grown_; when the terminal closes
 * it sets closed_ and ends. The waiting calls follow the job through that shared state, while
 * typing and resizing act on the master end directly.
 */
#include "testing/pty_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace {

std::string with_binary(std::string line) {
    for (size_t at = 0; (at = line.find("KAVEL", at)) != std::string::npos;) {
        const std::string binary = std::string("'") + KAVEL_BINARY + "'";
        line.replace(at, 5, binary);
        at += binary.size();
    }
    return line;
}

}  // namespace

PtyTerminal::PtyTerminal(const std::string& command, const PtyTerminalRun& how) : answer_(how.attributes), picture_answer_(how.picture_size) {
    winsize size{};
    size.ws_col = uint16_t(how.columns);
    size.ws_row = uint16_t(how.rows);
    size.ws_xpixel = uint16_t(how.x_pixels);
    size.ws_ypixel = uint16_t(how.y_pixels);
    // With exec, bash gives its own process to a simple command, so child_ is the pid of the
    // program that is killed or waited for.
    const std::string line = "exec " + how.env + " " + with_binary(command);
    child_ = forkpty(&master_, nullptr, nullptr, &size);
    if (child_ < 0) return;
    if (child_ == 0) {
        if (!how.dir.empty() && ::chdir(how.dir.c_str()) != 0) ::_exit(127);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    reader_ = std::thread([this] { read_all(); });
}

PtyTerminal::~PtyTerminal() {
    // The order matters: the kill lets the terminal close, which ends read_all so that the join
    // can return, and master_ is closed last because the thread reads it until then.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
}

// Keeps what comes, and answers each query as it comes.
void PtyTerminal::read_all() {
    char buffer[65536];
    std::string tail;   // the end of what came, for a query cut in two
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;   // EIO: the terminal's last process closed it
        tail += std::string(buffer, size_t(n));
        // The queries answered in the order they came.
        for (;;) {
            const size_t attributes = tail.find("\033[c"), picture = tail.find("\033[?2;1;");   // as xterm, three numbers
            const size_t picture_end = picture == std::string::npos ? picture : tail.find('S', picture);
            if (attributes == std::string::npos && picture_end == std::string::npos) break;
            // npos is the largest size_t, so an attributes query alone passes the first test. With
            // attributes at 20 and a complete picture query at 5, 20 < 5 fails and the picture
            // query is answered first.
            const bool first = attributes < picture || picture_end == std::string::npos;
            const std::string& answer = first ? answer_ : picture_answer_;
            if (!answer.empty() && ::write(master_, answer.data(), answer.size()) < 0) break;
            tail.erase(0, first ? attributes + 3 : picture_end + 1);
        }
        // Sixteen bytes are enough to keep the start of a cut query: an ESC [ at the end of one
        // read meets its c in the next.
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
        {
            std::lock_guard<std::mutex> lock(lock_);
            output_.append(buffer, size_t(n));
        }
        grown_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(lock_);
        closed_ = true;
    }
    grown_.notify_all();
}

std::string PtyTerminal::output() const {
    std::lock_guard<std::mutex> lock(lock_);
    return output_;
}

bool PtyTerminal::wait_for(const std::function<bool(const std::string&)>& written, int hang_s) const {
    // Looked at again each time the reader brings more; the bound only
    // catches a program that never writes it.
    std::unique_lock<std::mutex> lock(lock_);
    // The written test runs with lock_ held, so it must not call output() on this object. It is
    // asked once more because the wait also ends at the close.
    return grown_.wait_for(lock, std::chrono::seconds(hang_s), [&] { return written(output_) || closed_; }) &&
           written(output_);
}

void PtyTerminal::type(const std::string& bytes) const {
    if (::write(master_, bytes.data(), bytes.size()) < 0) return;
}

void PtyTerminal::resize(int columns, int rows, int x_pixels, int y_pixels) const {
    winsize size{};
    size.ws_col = uint16_t(columns);
    size.ws_row = uint16_t(rows);
    size.ws_xpixel = uint16_t(x_pixels);
    size.ws_ypixel = uint16_t(y_pixels);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

int PtyTerminal::wait_exit(int hang_s) {
    // The terminal closes when its last process has gone: wait for that,
    // then take the status (the bound only catches a program that hangs).
    {
        std::unique_lock<std::mutex> lock(lock_);
        // On a timeout child_ stays set, so the destructor still kills and reaps the job.
        if (!grown_.wait_for(lock, std::chrono::seconds(hang_s), [&] { return closed_; })) return -1;
    }
    int status = 0;
    if (::waitpid(child_, &status, 0) != child_) return -1;
    // Marks the child as reaped, so the destructor sends no signal to a pid that may by then
    // belong to another process.
    child_ = -1;
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
