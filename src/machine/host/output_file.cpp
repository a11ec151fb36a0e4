// The files made offline: written beside their name under a temporary name
// and renamed when whole, so that a run that fails (no room left, the song
// did not load, a signal) leaves nothing behind and never half a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/host/midi_sinks.h"

namespace {

void say_failure(OutputFile& file, const char* what) {
    if (file.failed) return;
    file.failed = true;
    host_midi_warn("cannot %s %s: %s", what, file.path.c_str(), std::strerror(errno));
}

}  // namespace

bool output_file_open(OutputFile& file, const std::string& path) {
    file = OutputFile{};
    file.path = path;
    // The temporary name keeps the folder of the name asked for, so that the
    // rename at the end stays on one file system.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") {
        errno = EISDIR;
        say_failure(file, "make");
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        say_failure(file, "make");
        return false;
    }
    std::string temp = folder + "." + base + ".kavel-XXXXXX";
    file.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (file.fd < 0) {
        say_failure(file, "make");
        return false;
    }
    // As a file made with open(): the permissions the user's umask gives.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file.fd, 0666 & ~mask);
    file.temp_path = temp;
    return true;
}

bool output_file_write(OutputFile& file, const void* bytes, size_t length) {
    if (!output_file_write_at(file, file.end, bytes, length)) return false;
    file.end += length;
    return true;
}

bool output_file_write_at(OutputFile& file, uint64_t offset, const void* bytes, size_t length) {
    if (file.fd < 0 || file.failed) return false;
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t n = ::pwrite(file.fd, p, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            say_failure(file, "write");
            return false;
        }
        p += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

bool output_file_commit(OutputFile& file) {
    if (file.fd < 0) return false;
    // A full disk can show itself only when the data reach it.
    if (!file.failed && ::fsync(file.fd) != 0 && errno != EINVAL) say_failure(file, "write");
    if (::close(file.fd) != 0 && !file.failed) say_failure(file, "write");
    file.fd = -1;
    if (!file.failed && ::rename(file.temp_path.c_str(), file.path.c_str()) != 0) say_failure(file, "make");
    if (file.failed) {
        ::unlink(file.temp_path.c_str());
        return false;
    }
    return true;
}

void output_file_discard(OutputFile& file) {
    if (file.fd < 0) return;
    ::close(file.fd);
    file.fd = -1;
    ::unlink(file.temp_path.c_str());
}

bool output_file_is(const OutputFile& file, int fd) {
    struct stat song {}, out {};
    if (::fstat(fd, &song) != 0) return false;
    return ::stat(file.path.c_str(), &out) == 0 && out.st_dev == song.st_dev && out.st_ino == song.st_ino;
}
