// Writes the fuzzer's seed corpus: make_fuzz_seeds [FOLDER], fuzz/corpus by
// default. Small songs made with the song builder, each touching a part of
// the player (notes and gates, exclusives, repeats, same-measure jumps,
// tempo and key, channels, texts), each with a tail of browser keys in the
// form the fuzzer reads: the key choices, then their count (bit 7: the
// serial interface).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/demo_song.h"
#include "testing/song_builder.h"

namespace {

// Indexes into the fuzzer's key table: up, down, shift+up, shift+down, pgup,
// pgdn, home, end, g, p, a, tab, space, s, n, f, d, <, >, ",", ".", 1, 2, 5,
// 9, 0, shift+1, shift+8, esc, wheelup, wheeldown, click2, t, y, shift+esc.
const std::vector<uint8_t> browsing = {1, 1, 3, 8, 9, 11, 0, 2, 21, 19, 20, 17, 18, 10, 12, 12};
const std::vector<uint8_t> pages = {15, 15, 16, 16, 8, 4, 5, 28, 14, 13, 13, 29, 30, 31};
// The halves of a 36-track song, its memo pages, and the quit by ESC and y.
const std::vector<uint8_t> halves_then_yes = {32, 9, 32, 15, 32, 11, 32, 1, 1, 13, 13, 28, 33};
// A stop, the question answered no, and the quit by shift+ESC.
const std::vector<uint8_t> quit_at_once = {13, 28, 14, 13, 21, 10, 34};

struct Seed {
    const char* name;
    SongBuilder song;
    std::vector<uint8_t> keys;
    bool serial = false;   // the song goes out on -IRS1
};

SongBuilder notes_and_gates() {
    SongBuilder s;
    s.title = "Notes";
    s.tempo = 140;
    for (int i = 0; i < 32; ++i) s.tracks[0].add(note(uint8_t(48 + i % 24), 12, uint8_t(6 + i % 30), 100));
    s.tracks[0].add(measure_end());
    s.tracks[1].channel = 1;
    s.tracks[1].key_offset = 5;
    s.tracks[1].add(note(36, 0, 200, 90)).add(note(43, 96, 250, 90)).add(measure_end());
    s.tracks[9].channel = 9;
    s.tracks[9].rhythm_flag = 0x80;
    for (int i = 0; i < 16; ++i) s.tracks[9].add(note(uint8_t(i % 2 ? 38 : 36), 24, 4, 110));
    s.rhythm[0] = {"Kick", 36};
    s.rhythm[1] = {"Snare", 38};
    return s;
}

SongBuilder exclusives() {
    SongBuilder s;
    s.title = "Exclusives";
    s.user_exclusive[0].memo = "Reverb";
    s.user_exclusive[0].body = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x01, 0x30, 0x81, 0x84, 0xF7};
    TrackBuilder& t = s.tracks[0];
    t.add(user_exclusive(0, 6, 0, 4))
        .add(track_exclusive_message(6, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x7F, 0x84}))
        .add(track_exclusive_message(6, {0x41, 0x10, 0x95, 0x30, 0x64}))
        .add(roland_device(0, 0x10, 0x42))
        .add(roland_base(0, 0x40, 0x01))
        .add(roland_param(12, 0x30, 0x04))
        .add(note(60, 48, 40, 100))
        .add(measure_end());
    return s;
}

SongBuilder repeats_and_jumps() {
    SongBuilder s;
    s.title = "Repeats";
    TrackBuilder& t = s.tracks[0];
    t.add(loop_start()).add(loop_start());
    t.add(note(60, 12, 10, 100)).add(note(64, 12, 10, 100)).add(measure_end());
    t.add(loop_end(3)).add(note(67, 24, 20, 100)).add(measure_end()).add(loop_end(2));
    // The first measure again: offset 44 is its first event.
    t.add(same_measure(0, 44)).add(note(72, 24, 20, 100)).add(measure_end());
    TrackBuilder& u = s.tracks[1];
    u.channel = 1;
    u.add(loop_start()).add(note(48, 24, 20, 80)).add(measure_end()).add(loop_end(0));
    return s;
}

SongBuilder tempo_key_and_channels() {
    SongBuilder s;
    s.title = "Tempo";
    s.key = 0x13;
    s.play_bias = 2;
    TrackBuilder& t = s.tracks[0];
    t.add(note(60, 12, 30, 90))
        .add(tempo(12, 32))
        .add(midi_channel(0, 3))
        .add(note(62, 12, 10, 90))
        .add(midi_channel(12, 0))
        .add(music_key(0x05))
        .add(tempo(0, 160))
        .add(pitch_bend(6, -2000))
        .add(control_change(6, 7, 100))
        .add(channel_aftertouch(6, 40))
        .add(poly_aftertouch(6, 64, 30))
        .add(program_change(6, 48))
        .add(bank_program(6, 5, 8))
        .add(key_scan(6, 1))
        .add(note(64, 48, 40, 90))
        .add(measure_end());
    s.tracks[2].step_offset = -8;
    s.tracks[2].add(control_change(1, 91, 40)).add(note(72, 48, 40, 90)).add(measure_end());
    return s;
}

SongBuilder texts() {
    SongBuilder s;
    s.title = sjis(u8"夜明けの小径　テスト");
    s.memo[0] = sjis(u8"メモの一行目");
    s.memo[11] = "last memo line";
    s.tracks[0].comment = sjis(u8"ピアノ");
    s.tracks[0].add(comment(sjis(u8"コメント")));
    s.tracks[0].add(program_change(0, 24)).add(note(60, 48, 40, 100)).add(measure_end());
    s.tracks[3].add(program_change(0, 40)).add(note(67, 48, 40, 100)).add(measure_end());
    return s;
}

// The 3.0 layout with 36 tracks, half of them on port B, at timebase 96,
// with texts for the export's texts.
SongBuilder thirty_six_tracks() {
    SongBuilder s;
    s.format = SongFormat::g36;
    s.timebase = 96;
    s.title = sjis(u8"三十六トラック");
    s.memo[0] = "two ports";
    for (int t = 0; t < 36; ++t) {
        TrackBuilder& track = s.tracks[size_t(t)];
        track.channel = uint8_t((t % 16) | (t >= 18 ? 0x10 : 0));
        track.comment = "track " + std::to_string(t + 1);
        track.add(note(uint8_t(40 + t), 96, 300, 100)).add(midi_channel(0, uint8_t(t + 1)));
        track.add(note(uint8_t(41 + t), 192, 90, 100)).add(measure_end());
    }
    s.tracks[35].add(rcp3_comment("three")).add(loop_start()).add(note(70, 24, 20, 90)).add(loop_end(0));
    return s;
}

// The 2.0 layout with 36 tracks at timebase 480, its last one repeated.
SongBuilder r36_song() {
    SongBuilder s;
    s.format = SongFormat::r36;
    s.timebase = 480;
    s.title = "R36";
    for (int t = 0; t < 36; t += 7) {
        s.tracks[size_t(t)].channel = uint8_t(t % 32);
        s.tracks[size_t(t)].add(note(uint8_t(50 + t), 240, 200, 100)).add(tempo(240, 96)).add(measure_end());
    }
    s.tracks[35].add(loop_start()).add(note(80, 480, 400, 90)).add(measure_end()).add(loop_end(0));
    return s;
}

// A 36-track song on both ports: the same channels on each with other
// sounds, port B's rhythm part and a bend on port B alone.
SongBuilder two_ports() {
    SongBuilder s;
    s.format = SongFormat::r36;
    s.title = "Two ports";
    s.tempo = 150;
    s.tracks[0].comment = "Piano A";
    s.tracks[0].add(program_change(0, 0));
    for (int i = 0; i < 8; ++i) s.tracks[0].add(note(uint8_t(60 + i), 24, 20, 100));
    s.tracks[0].add(measure_end());
    s.tracks[18].comment = "Strings B";
    s.tracks[18].channel = 0x10;
    s.tracks[18].add(program_change(0, 48)).add(pitch_bend(0, 1500));
    for (int i = 0; i < 4; ++i) s.tracks[18].add(note(uint8_t(55 + 2 * i), 48, 40, 90));
    s.tracks[18].add(measure_end());
    s.tracks[19].comment = "Drums B";
    s.tracks[19].channel = 0x19;
    for (int i = 0; i < 8; ++i) s.tracks[19].add(note(uint8_t(i % 2 ? 38 : 36), 24, 4, 110));
    s.tracks[19].add(measure_end());
    return s;
}

// A 3.0 song that names control files for both ports and a CM6, none of
// them beside it: each is left out with its line, and the song plays.
SongBuilder control_files_named() {
    SongBuilder s;
    s.format = SongFormat::g36;
    s.title = "Control files";
    s.cm6_name = "SETUP.CM6";
    s.gsd_name = "SETUP.GSD";
    s.gsd_b_name = "PORTB.GSD";
    for (int i = 0; i < 4; ++i) s.tracks[0].add(note(uint8_t(60 + 2 * i), 24, 20, 100));
    s.tracks[0].add(measure_end());
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "fuzz/corpus";
    const Seed seeds[] = {
        {"notes.rcp", notes_and_gates(), browsing},
        {"exclusives.rcp", exclusives(), pages},
        {"repeats.rcp", repeats_and_jumps(), browsing},
        {"tempo.rcp", tempo_key_and_channels(), pages},
        {"texts.rcp", texts(), pages},
        {"demo.rcp", demo_song(), browsing},
        {"serial.rcp", exclusives(), browsing, true},
        {"g36.rcp", thirty_six_tracks(), halves_then_yes},
        {"r36.rcp", r36_song(), quit_at_once},
        {"ports.r36", two_ports(), browsing},
        {"controls.g36", control_files_named(), browsing},
    };
    for (const Seed& seed : seeds) {
        std::vector<uint8_t> bytes = seed.song.build();
        bytes.insert(bytes.end(), seed.keys.begin(), seed.keys.end());
        bytes.push_back(uint8_t(seed.keys.size() | (seed.serial ? 0x80 : 0)));
        const std::string path = folder + "/" + seed.name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
