// The offline world for tests that run the program's parts in-process: a
// fresh simulated machine, every module back at power-on, and a song put into
// the song image the way loading puts it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/keyboard_display.h"
#include "display/measure_view.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "frame/power_on.h"
#include "machine/board.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "sequencer/play_state.h"
#include "song/song_image.h"

// The board started in the offline world with the options given.
inline void start_offline_world(HostSettings settings = HostSettings{}) {
    machine_reset();
    program_power_on();
    settings.offline = true;
    machine_start(settings);
    // The tests read the screen as a window would, and the bytes sent.
    vga_set_painting(true);
    board_record_midi(true);
}

// A zeroed block of the size the loader asks for, holding the bytes, with the
// tracks relocated. The block stays allocated for the test process, as the
// program's does.
inline void load_song_image(const std::vector<uint8_t>& bytes) {
    static std::vector<uint8_t> storage;
    uint32_t total = std::max<uint32_t>(uint32_t(bytes.size()) + relocation_room, song_block_minimum);
    storage.assign((total + 15) / 16 * 16, 0);
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    song_image.block = storage.data();
    song_image.block_size = uint32_t(storage.size());
    song_image.loaded_size = uint32_t(bytes.size());
    relocate_tracks();
}
