// The files made offline: written beside their name under a temporary name
// and renamed when whole, so that a run that fails (no room left, the song
// did not load, a signal) leaves nothing behind and never half a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "machine/host/midi_sinks.h"

namespace {

void say_failure(OutputFile& file, const char* what) {
    if (file.failed) return;
    file.failed = true;
    host_midi_warn("cannot %s %s: %s", what, file.path.c_str(), std::strerror(errno));
}

// The folder part of name, its slash included ("" for none).
std::string folder_of(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// The name the file is to have: a symbolic link is followed to the name it
// points at (made if need be), as opening the name would, so that the link
// stays and the file goes where it leads. False for a loop of links.
bool final_name(const std::string& path, std::string& name) {
    constexpr int links_max = 40;
    name = path;
    for (int i = 0; i < links_max; ++i) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
        if (n <= 0) return true;
        target[n] = 0;
        name = target[0] == '/' ? std::string(target) : folder_of(name) + target;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

bool output_file_open(OutputFile& file, const std::string& path) {
    file = OutputFile{};
    file.path = path;
    if (!final_name(path, file.final_path)) {
        say_failure(file, "make");
        return false;
    }
    // The temporary name keeps the folder of the final name, so that the
    // rename at the end stays on one file system.
    const std::string& name = file.final_path;
    const std::string folder = folder_of(name);
    const std::string base = name.substr(folder.size());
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
    if (!file.failed && ::rename(file.temp_path.c_str(), file.final_path.c_str()) != 0) say_failure(file, "make");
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

bool output_file_same_name(const OutputFile& a, const OutputFile& b) {
    const std::string folder_a = folder_of(a.final_path), folder_b = folder_of(b.final_path);
    if (a.final_path.substr(folder_a.size()) != b.final_path.substr(folder_b.size())) return false;
    struct stat in_a {}, in_b {};
    return ::stat(folder_a.empty() ? "." : folder_a.c_str(), &in_a) == 0 &&
           ::stat(folder_b.empty() ? "." : folder_b.c_str(), &in_b) == 0 && in_a.st_dev == in_b.st_dev &&
           in_a.st_ino == in_b.st_ino;
}
