// The host's lines on standard error, one write each, and the quiet kept
// while a library tries its devices.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/shared/host_log.h"

namespace {

// The program's own lines go to a copy of standard error made before any
// library's chatter is silenced: a QuietStderr points descriptor 2 at
// /dev/null while the synthesizer's starting thread tries the audio outputs,
// and a line that another thread says meanwhile must not be lost with it.
int own_stderr() {
    static const int fd = [] {
        const int copy = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        return copy >= 0 ? copy : 2;
    }();
    return fd;
}

std::mutex hold_lock;
bool holding = false;
char held[8192];
size_t held_length = 0;

}  // namespace

void host_log_hold(bool hold) {
    std::lock_guard<std::mutex> lock(hold_lock);
    holding = hold;
    if (hold || held_length == 0) return;
    if (::write(own_stderr(), held, held_length) < 0) {
        // nowhere to say it
    }
    held_length = 0;
}

void host_midi_warn(const char* format, ...) {
    char line[512];
    int used = std::snprintf(line, sizeof line, "kavel: ");
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof line - used - 1, format, args);
    va_end(args);
    size_t length = std::strlen(line);
    line[length++] = '\n';
    std::fflush(stderr);
    std::lock_guard<std::mutex> lock(hold_lock);
    if (holding) {
        if (held_length + length <= sizeof held) {
            std::memcpy(held + held_length, line, length);
            held_length += length;
        }
        return;
    }
    // One write, so that the line is never split by another thread's.
    if (::write(own_stderr(), line, length) < 0) return;
}

QuietStderr::QuietStderr(std::string* kept) : kept_(kept) {
    own_stderr();
    std::fflush(stderr);
    saved_ = ::dup(2);
    if (kept_ != nullptr) said_ = std::tmpfile();
    const int quiet_fd = said_ != nullptr ? ::dup(::fileno(said_)) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && quiet_fd >= 0) ::dup2(quiet_fd, 2);
    if (quiet_fd >= 0) ::close(quiet_fd);
}

QuietStderr::~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    if (said_ == nullptr) return;
    std::rewind(said_);
    char buffer[1024];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, said_)) > 0;) kept_->append(buffer, n);
    std::fclose(said_);
}
