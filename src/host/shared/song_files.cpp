// The files and folders of a list of songs, the same in every host: the
// folders a user names, why a song could not be opened, the folders that the
// files of a folder run are made in.
//
// A folder stands for the song files in it and, unless told otherwise, in
// its subfolders, in name order, a subfolder's songs where its name falls.
// A file is a song by its first bytes, whatever its name says; every entry
// that is not taken gives one line saying why.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/shared/song_files.h"

namespace {

// Name order as a user reads a listing: blind to case, then by the bytes.
bool name_before(const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + (folder.back() == '/' ? "" : "/") + name;
}

// An error number in the words of the lines: "permission denied".
std::string in_words(int error) {
    if (error == ENOENT || error == ENOTDIR) return "no such file";
    if (error == EACCES) return "permission denied";
    if (error == ENAMETOOLONG) return "the name is too long";
    std::string why = std::strerror(error);
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
    return why;
}

struct FileId {
    dev_t device;
    ino_t inode;
    std::string path;   // where it was met first
};

struct Walk {
    const FolderWalk& how;
    std::vector<FolderSong>& songs;
    std::vector<std::string>& skipped;
    std::vector<FileId> folders_on_the_way;   // the folder searched and those it is in
    std::vector<FileId> seen;                 // every file and folder taken so far
    std::vector<FileId> left_out;             // the folders of how.left_out that are there
};

const FileId* find_id(const std::vector<FileId>& ids, const struct stat& st) {
    for (const FileId& id : ids)
        if (id.device == st.st_dev && id.inode == st.st_ino) return &id;
    return nullptr;
}

void skip(Walk& walk, const std::string& path, const std::string& why) {
    walk.skipped.push_back(path + ": " + why + "; skipped");
}

// Whether the file's first bytes are a song's; if not, its line after its
// name: why it is skipped, or what else it is.
bool file_is_song(const Walk& walk, const std::string& path, const struct stat& st, std::string& why) {
    if (st.st_size == 0) {
        why = "an empty file; skipped";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = in_words(errno) + "; skipped";
        return false;
    }
    uint8_t head[64] = {};
    const size_t wanted = std::min(sizeof head, walk.how.head_bytes);
    size_t got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(fd, head + got, wanted - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (walk.how.is_song(head, got)) return true;
    const char* what = walk.how.what_else ? walk.how.what_else(head, got) : nullptr;
    why = what ? what : "not a song of the RCP family; skipped";
    return false;
}

void search(Walk& walk, const std::string& folder, const std::string& place);

void take_entry(Walk& walk, const std::string& folder, const std::string& place, const std::string& name) {
    const std::string path = joined(folder, name);
    const std::string here = joined(place, name);
    struct stat link {}, st {};
    if (::lstat(path.c_str(), &link) != 0) return;   // gone since the listing
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (S_ISLNK(link.st_mode) && error == ELOOP) skip(walk, path, "a loop of links");
        else if (S_ISLNK(link.st_mode) && error == ENOENT) skip(walk, path, "a link to nothing");
        else skip(walk, path, in_words(error));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (!walk.how.recursive) {
            skip(walk, path, "a folder (--no-recursive)");
            return;
        }
        if (find_id(walk.left_out, st)) {
            skip(walk, path, "the folder the run's files go to");
            return;
        }
        if (const FileId* up = find_id(walk.folders_on_the_way, st)) {
            skip(walk, path, "a loop: the folder " + up->path + " again");
            return;
        }
        if (const FileId* met = find_id(walk.seen, st)) {
            skip(walk, path, "the folder " + met->path + " again");
            return;
        }
        const size_t found = walk.songs.size();
        search(walk, path, here);
        // A folder named as a song may have been taken for one.
        if (walk.songs.size() == found && walk.how.song_like_name && walk.how.song_like_name(name))
            skip(walk, path, "a folder, and no song in it");
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        skip(walk, path, "not a plain file");
        return;
    }
    if (const FileId* met = find_id(walk.seen, st)) {
        skip(walk, path, "the same file as " + met->path);
        return;
    }
    std::string why;
    if (!file_is_song(walk, path, st, why)) {
        walk.skipped.push_back(path + ": " + why);
        return;
    }
    walk.seen.push_back({st.st_dev, st.st_ino, path});
    walk.songs.push_back({path, here});
}

void search(Walk& walk, const std::string& folder, const std::string& place) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        skip(walk, folder, in_words(errno));
        return;
    }
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) == 0) {
        walk.folders_on_the_way.push_back({st.st_dev, st.st_ino, folder});
        walk.seen.push_back({st.st_dev, st.st_ino, folder});
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), name_before);
    for (const std::string& n : names) take_entry(walk, folder, place, n);
    if (!walk.folders_on_the_way.empty()) walk.folders_on_the_way.pop_back();
}

}  // namespace

bool host_is_folder(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_is_character_device(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool host_folder_songs(const std::string& folder, const FolderWalk& how, std::vector<FolderSong>& songs,
                          std::vector<std::string>& skipped, std::string& why) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        why = in_words(errno);
        return false;
    }
    ::closedir(dir);
    const size_t before = songs.size();
    Walk walk{how, songs, skipped, {}, {}, {}};
    for (const std::string& f : how.left_out) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk.left_out.push_back({st.st_dev, st.st_ino, f});
    }
    search(walk, folder, "");
    if (songs.size() > before) return true;
    why = how.recursive ? "no song of the RCP family in this folder or below it"
                        : "no song of the RCP family in this folder";
    return false;
}

std::string host_open_failure(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return in_words(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a song file";
    if (!S_ISREG(st.st_mode)) return "not a plain file";
    return "permission denied";
}

bool host_make_folder(const std::string& folder, std::string& why) {
    // Each folder on the way, from the first that is missing.
    std::string path;
    for (size_t at = 0; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        path = folder.substr(0, at);
        if (path.empty() || host_is_folder(path)) continue;
        if (::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && host_is_folder(path))) continue;
        const int error = errno;
        struct stat st {};
        if (error == EEXIST || (error == ENOTDIR && ::stat(path.c_str(), &st) == 0))
            why = path + " is not a folder";
        else why = "cannot make the folder " + path + ": " + in_words(error);
        return false;
    }
    // A file made and removed at once: the folder takes the run's files.
    std::string probe = folder + (folder.back() == '/' ? "" : "/") + ".kavel-probe-XXXXXX";
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        why = "cannot write in the folder " + folder + ": " + in_words(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}
