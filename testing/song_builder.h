// Makes RCP song files from code, so that every fixture reads as music:
//
//     SongBuilder song;
//     song.title = "Test";
//     song.tracks[0].add(note(60, 48, 40, 100)).add(measure_end());
//     std::vector<uint8_t> bytes = song.build();
//
// Each track gets its TrackEnd at build time (unless end_with_track_end is
// cleared), tracks left empty hold only a TrackEnd, and the 18 sizes are
// filled in. Texts are byte strings as the file holds them (Shift-JIS); sjis()
// turns UTF-8 source text into Shift-JIS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Event {
    uint8_t command = 0, d1 = 0, d2 = 0, d3 = 0;
};

// ---- Events by name -------------------------------------------------------

Event note(uint8_t key, uint8_t step, uint8_t gate, uint8_t velocity);
Event rest(uint8_t step);   // a step with no sound: a note of gate 0
Event user_exclusive(int number, uint8_t step, uint8_t d2 = 0, uint8_t d3 = 0);  // number 0..7
Event track_exclusive(uint8_t step, uint8_t d2 = 0, uint8_t d3 = 0);
Event continuation(uint8_t d2, uint8_t d3);
Event roland_base(uint8_t step, uint8_t high, uint8_t middle);
Event roland_param(uint8_t step, uint8_t low, uint8_t data);
Event roland_device(uint8_t step, uint8_t device, uint8_t model);
Event bank_program(uint8_t step, uint8_t program, uint8_t bank);
Event key_scan(uint8_t step, uint8_t value);
Event midi_channel(uint8_t step, uint8_t channel);   // 0 = off, 1..16, 17..32
Event tempo(uint8_t step, uint8_t rate, uint8_t shown = 0);   // rate 64 = header tempo
Event channel_aftertouch(uint8_t step, uint8_t pressure);
Event control_change(uint8_t step, uint8_t controller, uint8_t value);
Event program_change(uint8_t step, uint8_t program);
Event poly_aftertouch(uint8_t step, uint8_t key, uint8_t pressure);
Event pitch_bend(uint8_t step, int value);           // -8192..8191
Event music_key(uint8_t key_byte);
Event loop_start();
Event loop_end(uint8_t count);                       // 0 = 256 passes
Event same_measure(uint16_t measure, uint16_t target_offset);  // measure counted from 0
Event measure_end();
Event track_end();
Event raw(uint8_t command, uint8_t d1, uint8_t d2, uint8_t d3);

// A Comment event and the Continuation events that carry the rest of text
// (two bytes each; 20 characters shown in all).
std::vector<Event> comment(const std::string& text);
// A TrackExclusive and the Continuation events carrying body (F7 appended
// unless the body already has one).
std::vector<Event> track_exclusive_message(uint8_t step, const std::vector<uint8_t>& body,
                                           uint8_t d2 = 0, uint8_t d3 = 0);

// UTF-8 to Shift-JIS (code page 932).
std::string sjis(const std::string& utf8);
std::string sjis(const char8_t* utf8);   // for u8"..." literals

// ---- Tracks and songs -----------------------------------------------------

struct TrackBuilder {
    uint8_t rhythm_flag = 0;
    uint8_t channel = 0;       // header byte 4: 0..15 = channels 1..16
    uint8_t key_offset = 0;
    int8_t step_offset = 0;
    uint8_t mode = 0;
    std::string comment;       // up to 36 bytes; padded with spaces
    std::optional<std::array<uint8_t, 36>> raw_comment;   // the 36 bytes exactly, when set
    std::vector<Event> events;
    bool end_with_track_end = true;
    std::optional<uint16_t> size_override;   // the size field, whatever the events

    TrackBuilder& add(const Event& e);
    TrackBuilder& add(const std::vector<Event>& es);
    // Offset from the track's first byte of the next event added.
    uint16_t next_offset() const { return uint16_t(44 + 4 * events.size()); }
    std::vector<uint8_t> build() const;
};

struct RhythmName {
    std::string name;   // up to 14 bytes
    uint8_t note = 0;
};

struct UserExclusiveDef {
    std::string memo;            // up to 24 bytes
    std::vector<uint8_t> body;   // up to 24 bytes, without F0
};

struct SongBuilder {
    std::string title;                    // up to 64 bytes, padded with spaces
    std::array<std::string, 12> memo;     // 28 bytes each
    uint8_t tempo = 120;
    uint8_t key = 0;
    int8_t play_bias = 0;
    std::array<RhythmName, 32> rhythm{};
    std::array<UserExclusiveDef, 8> user_exclusive{};
    std::array<TrackBuilder, 18> tracks{};
    std::string magic = "RCM-PC98V2.0(C)COME ON MUSIC";

    std::vector<uint8_t> build() const;
    bool write(const std::string& path) const;
};
