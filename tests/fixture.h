// Puts a song into the song image the way loading does (a zeroed block of the
// size the loader asks for), for tests that run the program's parts in-process.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "song/song_image.h"

// The block stays allocated for the test process, as the program's does.
inline void load_song_image(const std::vector<uint8_t>& bytes) {
    static std::vector<uint8_t> storage;
    uint32_t total = std::max<uint32_t>(uint32_t(bytes.size()) + 226, song_block_minimum);
    storage.assign((total + 15) / 16 * 16, 0);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    song_image.block = storage.data();
    song_image.block_size = uint32_t(storage.size());
    song_image.loaded_size = uint32_t(bytes.size());
    relocate_tracks();
}
