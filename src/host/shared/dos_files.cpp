// The host's files and console behind the board's DOS.
#include "host/shared/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

// The open does not block, so that a pipe or a device named as the song is
// turned away rather than waited on; a plain file reads the same either way.
int host_open_plain(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool host_each_name(const char* folder, bool (*take)(const char* name, void* context), void* context) {
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir))
        if (take(entry->d_name, context)) break;
    ::closedir(dir);
    return true;
}

int64_t host_file_size(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 0) return -1;
    return int64_t(st.st_size);
}

uint32_t host_read(int fd, uint8_t* to, uint32_t count) {
    uint32_t done = 0;
    while (fd >= 0 && done < count) {
        const ssize_t n = ::read(fd, to + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

void host_close(int fd) {
    if (fd >= 0) ::close(fd);
}

void host_console_write(bool to_stderr, const char* bytes, size_t length) {
    const int fd = to_stderr ? STDERR_FILENO : STDOUT_FILENO;
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= size_t(n);
    }
}

// Where the locale's code set is Shift-JIS (the console of a Japanese DOS).
bool host_console_shift_jis() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    static const char* const shift_jis_names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"};
    for (const char* name : shift_jis_names)
        if (codeset != nullptr && strcasecmp(codeset, name) == 0) return true;
    return false;
}
