// Several songs in one run of the player: the folders a user names, why a
// song could not be opened, and the machine between two songs.
//
// A folder stands for the RCP files in it (the extension in any case, as DOS
// would match *.RCP), in name order; it is not searched below its own level.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "machine/settings.h"

namespace {

bool has_rcp_extension(const char* name) {
    const size_t length = std::strlen(name);
    return length > 4 && strcasecmp(name + length - 4, ".rcp") == 0;
}

// Name order as a user reads a listing: blind to case, then by the bytes.
bool name_before(const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

bool machine_is_folder(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool machine_folder_songs(const std::string& folder, std::vector<std::string>& songs, std::string& why) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        why = machine_open_failure(folder);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (!has_rcp_extension(entry->d_name)) continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(entry->d_name);
    }
    ::closedir(dir);
    if (names.empty()) {
        why = "no RCP songs in this folder";
        return false;
    }
    std::sort(names.begin(), names.end(), name_before);
    for (const std::string& n : names) songs.push_back(folder + (folder.back() == '/' ? "" : "/") + n);
    return true;
}

std::string machine_open_failure(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such file";
        if (errno == EACCES) return "permission denied";
        if (errno == ENAMETOOLONG) return "the name is too long";
        std::string why = std::strerror(errno);
        if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
        return why;
    }
    if (S_ISDIR(st.st_mode)) return "a folder, not a song file";
    if (!S_ISREG(st.st_mode)) return "not a plain file";
    return "permission denied";
}
