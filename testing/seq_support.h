// Helpers for the sequencer's tests: the simulated board with its MPU-401 in
// UART mode, a builder song in the song image, and ticks run by hand with the
// bytes each of them sent.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "display/keyboard_display.h"
#include "display/screen.h"
#include "machine/board.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"
#include "sequencer/point_play.h"
#include "sequencer/tempo_clock.h"
#include "sequencer/tick.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

using Bytes = std::vector<uint8_t>;
// Bytes sent in each tick that sent any, by tick_count.
using TickBytes = std::map<uint32_t, Bytes>;

inline void start_board(bool wire_model = false) {
    HostSettings settings;
    settings.wire_model = wire_model;
    start_offline_world(settings);
    midi_port.port_kind = PortKind::mpu401;
    midi_port.serial_base = 0x3F8;
    midi_open();
    board_clear_midi_bytes();
}

// The song loaded and the play state set up for song time 0; the tick runs
// (song_stopped clear) when called.
inline void start_song(const SongBuilder& song, bool wire_model = false) {
    start_board(wire_model);
    load_song_image(song.build());
    init_play_state();
    board_clear_midi_bytes();
}

// The bytes sent since the last take; clock bytes left out unless asked for.
inline Bytes take_bytes(bool keep_clock = false) {
    Bytes out;
    for (uint8_t b : board_midi_bytes()) {
        if (keep_clock || b != 0xF8) out.push_back(b);
    }
    board_clear_midi_bytes();
    return out;
}

// Runs the tick by hand until tick_count reaches last.
inline TickBytes play_until(uint32_t last) {
    TickBytes out;
    take_bytes();
    while (play.tick_count.load() < last) {
        run_tick();
        Bytes b = take_bytes();
        if (!b.empty()) out[play.tick_count.load()] = b;
    }
    return out;
}

inline bool all_finished() {
    for (const TrackPlayState& t : play_state) {
        if (t.finished.load() == 0) return false;
    }
    return true;
}

// A search as the main loop runs it: the target, the time found, every track
// started afresh and brought there.
inline void search(uint16_t track, uint16_t target) {
    play.point_play_target.store(target);
    play.point_play_track.store(track);
    init_play_state();
    set_tempo(64);
    find_target_time();
    uint32_t t = play.tick_count.load();
    init_play_state();
    play.tick_count.store(t);
    catch_up_tracks();
}
