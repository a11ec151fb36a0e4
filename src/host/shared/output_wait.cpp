// A FIFO as an output: open(2) for writing blocks until a reader comes, and a
// blocked open answers no signal (they restart it) and no window. The open is
// tried without blocking instead, again every few milliseconds, while the run
// keeps taking its quit and its keys.
#include "host/shared/output_wait.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/shared/window.h"
#include "machine/keyboard.h"
#include "machine/settings.h"

namespace {

constexpr useconds_t retry_us = 10000;

bool is_fifo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool wait_given_up() {
    window_poll();
    return keyboard_quit_requested() || keyboard_holds(bios_key_word(PcKey::esc, false));
}

}  // namespace

int output_open(const std::string& path, int flags, mode_t mode) {
    if (!is_fifo(path)) return ::open(path.c_str(), flags, mode);
    bool said = false;
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK, mode);
        if (fd >= 0) {
            if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO) return -1;
        if (!said) {
            std::fprintf(stderr, "kavel: waiting for a reader of the FIFO %s (ESC or Ctrl-C gives up)\n",
                         path.c_str());
            said = true;
        }
        if (wait_given_up()) {
            errno = EINTR;
            return -1;
        }
        ::usleep(retry_us);
    }
}
