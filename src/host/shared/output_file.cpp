// The files made offline: written beside their name under a temporary name
// and renamed when whole, so that a run that fails (no room left, the song
// did not load, a signal) leaves nothing behind and never half a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/shared/descriptors.h"
#include "host/shared/host_log.h"
#include "host/shared/output_file.h"
#include "host/shared/output_wait.h"
#include "machine/settings.h"

namespace {

int descriptor_of(const std::string& name);

void say_failure(OutputFile& file, const char* what) {
    if (file.failed) return;
    file.failed = true;
    if (output_reader_gone(file.path, errno)) {
        file.reader_gone = true;
        return;
    }
    host_midi_warn("cannot %s %s%s: %s", what, file.label, file.path.c_str(), std::strerror(errno));
}

// The folder part of name, its slash included ("" for none).
std::string folder_of(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// The descriptor a name stands for: "-" and /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N; -1 for any other name.
int descriptor_of(const std::string& name) {
    if (name == "/dev/stdout" || name == "-") return 1;
    if (name == "/dev/stderr") return 2;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = std::strlen(folder);
        if (name.compare(0, length, folder) != 0 || name.size() == length || name.size() > length + 9) continue;
        if (name.find_first_not_of("0123456789", length) != std::string::npos) return -1;
        return std::atoi(name.c_str() + length);
    }
    return -1;
}

// The name the file is to have: a symbolic link is followed to the name it
// points at (made if need be), as opening the name would, so that the link
// stays and the file goes where it leads. through_descriptor: a name on the
// way is one of the process's descriptors or lies under /proc, where a name
// is no place to make a file in. False for a loop of links.
bool final_name(const std::string& path, std::string& name, bool& through_descriptor) {
    constexpr int links_max = 40;
    name = path;
    through_descriptor = false;
    for (int i = 0; i < links_max; ++i) {
        if (descriptor_of(name) >= 0 || name.compare(0, 6, "/proc/") == 0) through_descriptor = true;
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

// Opens the thing the name stands for to write into it as it is: a
// descriptor of the process is taken as it stands (its position and its
// append mode kept), anything else is opened for writing, a regular file
// emptied first as the shell's > empties it.
bool open_in_place(OutputFile& file, const struct stat& st) {
    file.in_place = true;
    int descriptor = descriptor_of(file.path);
    if (descriptor < 0) descriptor = descriptor_of(file.final_path);
    if (descriptor >= 0) {
        file.fd = host_duplicate(descriptor);
    } else {
        const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(st.st_mode) ? O_TRUNC : 0);
        // A FIFO that has no reader yet is waited for, as the shell waits,
        // while the run still answers its quit.
        file.fd = output_open(file.path, flags);
    }
    if (file.fd < 0) {
        say_failure(file, "write");
        return false;
    }
    return true;
}

}  // namespace

bool output_file_open(OutputFile& file, const std::string& path, const char* label, NewFile new_file) {
    file = OutputFile{};
    file.path = path;
    file.label = label;
    struct stat st {};
    // "-" is standard output, whatever it is.
    const bool exists = path == "-" ? host_fstat(STDOUT_FILENO, st) : ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        say_failure(file, "make");
        return false;
    }
    bool through_descriptor = false;
    if (!final_name(path, file.final_path, through_descriptor)) {
        say_failure(file, "make");
        return false;
    }
    // A device, a FIFO, a socket, or a descriptor the player was given
    // (/dev/stdout) is written into as it is, as the shell's > would: it is
    // never replaced by a file.
    if (exists && (!S_ISREG(st.st_mode) || through_descriptor)) return open_in_place(file, st);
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
    // A file the user may not write is refused, as the shell refuses it.
    if (exists) {
        const int probe = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            say_failure(file, "write");
            return false;
        }
        ::close(probe);
    }
    if (!exists && new_file == NewFile::as_it_grows) {
        file.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (file.fd < 0) {
            say_failure(file, "make");
            return false;
        }
        file.made_at_name = true;
        return true;
    }
    std::string temp = folder + "." + base + ".kavel-XXXXXX";
    file.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (file.fd < 0) {
        say_failure(file, "make");
        return false;
    }
    if (exists) {
        // The new file keeps the owner and the mode of the old one, as far as
        // the user may give them (the group when the user is in it).
        if (::fchown(file.fd, st.st_uid, st.st_gid) != 0 && ::fchown(file.fd, uid_t(-1), st.st_gid) != 0) {
            // Neither: the new file is the user's, of the user's group.
        }
        ::fchmod(file.fd, st.st_mode & 07777);
    } else {
        // As a file made with open(): the permissions the user's umask gives.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(file.fd, 0666 & ~mask);
    }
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
        // Written into in place, a file is only ever appended to (a pipe
        // has no offsets).
        const ssize_t n = file.in_place ? ::write(file.fd, p, length) : ::pwrite(file.fd, p, length, off_t(offset));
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
    if (!file.failed && !host_sync(file.fd) && errno != EINVAL) say_failure(file, "write");
    if (::close(file.fd) != 0 && !file.failed) say_failure(file, "write");
    file.fd = -1;
    if (file.in_place) return !file.failed;
    if (file.made_at_name) {
        if (file.failed) ::unlink(file.final_path.c_str());
        return !file.failed;
    }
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
    if (file.made_at_name) ::unlink(file.final_path.c_str());
    else if (!file.in_place) ::unlink(file.temp_path.c_str());
}

bool output_reader_gone(const std::string& path, int error) {
    if (error != EPIPE || descriptor_of(path) != STDOUT_FILENO) return false;
    machine_quit_as_by_signal(SIGPIPE);
    return true;
}

bool output_name_is(const std::string& path, int fd) {
    struct stat song {}, out {};
    if (!host_fstat(fd, song)) return false;
    const int descriptor = descriptor_of(path);
    const bool there = descriptor >= 0 ? host_fstat(descriptor, out) : ::stat(path.c_str(), &out) == 0;
    return there && out.st_dev == song.st_dev && out.st_ino == song.st_ino;
}

bool output_file_is(const OutputFile& file, int fd) {
    // The file made at its name by this run is not the song, which was there before.
    return !file.made_at_name && output_name_is(file.path, fd);
}

namespace {

// What an output name stands for, to tell whether two names are one file: an
// existing file by its device and inode, a file still to be made by the
// folder it is to be made in and its name there. A character device stores
// nothing (/dev/null, a terminal): two outputs may share it.
struct OutputIdentity {
    bool known = false;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string base;
};

OutputIdentity identity_of(const std::string& path) {
    OutputIdentity id;
    struct stat st {};
    const bool exists = path == "-" ? host_fstat(STDOUT_FILENO, st) : ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (S_ISCHR(st.st_mode)) return id;
        id.known = id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    std::string name;
    bool through_descriptor = false;
    if (!final_name(path, name, through_descriptor)) return id;
    const std::string folder = folder_of(name);
    if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return id;
    id.known = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.base = name.substr(folder.size());
    return id;
}

}  // namespace

bool output_names_one_file(const std::string& a, const std::string& b) {
    const OutputIdentity x = identity_of(a), y = identity_of(b);
    return x.known && y.known && x.exists == y.exists && x.device == y.device && x.inode == y.inode &&
           x.base == y.base;
}
