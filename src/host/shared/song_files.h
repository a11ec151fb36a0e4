// The files and folders of a list of songs, the same in every host (the C
// library's calls for files, which a page has too): the machine services of
// the same names (machine_is_folder ...), as settings.h tells them.
#pragma once

#include <string>
#include <vector>

#include "machine/settings.h"

bool host_is_folder(const std::string& name);
bool host_is_character_device(const std::string& name);
bool host_folder_songs(const std::string& folder, const FolderWalk& how, std::vector<FolderSong>& songs,
                       std::vector<std::string>& skipped, std::string& why);
std::string host_open_failure(const std::string& name);
bool host_make_folder(const std::string& folder, std::string& why);
