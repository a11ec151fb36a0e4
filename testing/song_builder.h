// Makes RCP song files from code, so that every fixture reads as music:
//
//     SongBuilder song;
//     song.title = "Test";
//     song.tracks[0].add(note(60, 48, 40, 100)).add(measure_end());
//     std::vector<uint8_t> bytes = song.build();
//
// Each track gets its TrackEnd at build time (unless end_with_track_end is
// cleared), tracks left empty hold only a TrackEnd, and the sizes are filled
// in. Texts are byte strings as the file holds them (Shift-JIS); sjis() turns
// UTF-8 source text into Shift-JIS.
//
// format picks the member of the family: an RCP 2.0 song of 18 tracks (the
// default), an R36 (36 tracks, 2.0 layout), or a G18 / G36 (the 3.0 layout,
// 6-byte events with 16-bit steps and gates). An Event holds the fields the
// reader sees (command, d1, d2, d3); a 2.0 file keeps their low bytes, a 3.0
// file writes them as command, d3, d1 (16 bits), d2 (16 bits). The few
// commands whose 3.0 encoding differs have their own rcp3_ makers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "song/rcp.h"

struct Event {
    uint8_t command = 0;
    uint16_t d1 = 0, d2 = 0;   // 16 bits in a 3.0 file, the low byte in a 2.0 one
    uint8_t d3 = 0;
};

// ---- Events by name -------------------------------------------------------

Event note(uint8_t key, uint16_t step, uint16_t gate, uint8_t velocity);
Event rest(uint16_t step);   // a step with no sound: a note of gate 0
Event user_exclusive(int number, uint16_t step, uint8_t d2 = 0, uint8_t d3 = 0);  // number 0..7
Event track_exclusive(uint16_t step, uint8_t d2 = 0, uint8_t d3 = 0);
Event continuation(uint8_t d2, uint8_t d3);
Event roland_base(uint16_t step, uint8_t high, uint8_t middle);
Event roland_param(uint16_t step, uint8_t low, uint8_t data);
Event roland_device(uint16_t step, uint8_t device, uint8_t model);
Event bank_program(uint16_t step, uint8_t program, uint8_t bank);
Event key_scan(uint16_t step, uint8_t value);
Event midi_channel(uint16_t step, uint8_t channel);   // 0 = off, 1..16, 17..32
Event tempo(uint16_t step, uint16_t rate, uint8_t shown = 0);   // rate 64 = header tempo
Event channel_aftertouch(uint16_t step, uint8_t pressure);
Event control_change(uint16_t step, uint8_t controller, uint8_t value);
Event program_change(uint16_t step, uint8_t program);
Event poly_aftertouch(uint16_t step, uint8_t key, uint8_t pressure);
Event pitch_bend(uint16_t step, int value);           // -8192..8191
Event music_key(uint8_t key_byte);
Event loop_start();
Event loop_end(uint16_t count);                      // 0 = 256 passes
Event same_measure(uint16_t measure, uint16_t target_offset);  // measure counted from 0
Event measure_end();
Event track_end();
Event raw(uint8_t command, uint16_t d1, uint16_t d2, uint8_t d3);

// A Comment event and the Continuation events that carry the rest of text
// (two bytes each; 20 characters shown in all).
std::vector<Event> comment(const std::string& text);
// A TrackExclusive and the Continuation events carrying body (F7 appended
// unless the body already has one).
std::vector<Event> track_exclusive_message(uint16_t step, const std::vector<uint8_t>& body,
                                           uint8_t d2 = 0, uint8_t d3 = 0);

// The same in the 3.0 layout: five bytes in each Continuation; the measure
// 16-bit, the target named by its event number (offset 46 + 6 (v - 48)).
Event rcp3_continuation(const uint8_t (&bytes)[5]);
std::vector<Event> rcp3_comment(const std::string& text);
std::vector<Event> rcp3_track_exclusive_message(uint16_t step, const std::vector<uint8_t>& body,
                                                uint8_t d2 = 0, uint8_t d3 = 0);
Event rcp3_same_measure(uint16_t measure, uint16_t target_offset);

// UTF-8 to Shift-JIS (code page 932).
std::string sjis(const std::string& utf8);
std::string sjis(const char8_t* utf8);   // for u8"..." literals

// ---- Tracks and songs -----------------------------------------------------

struct TrackBuilder {
    uint8_t rhythm_flag = 0;
    uint8_t channel = 0;       // 0..15 = channels 1..16 (port A), 0x10..0x1F port B, 0xFF none
    uint8_t key_offset = 0;
    int8_t step_offset = 0;
    uint8_t mode = 0;
    std::string comment;       // up to 36 bytes; padded with spaces
    std::optional<std::array<uint8_t, 36>> raw_comment;   // the 36 bytes exactly, when set
    std::vector<Event> events;
    bool end_with_track_end = true;
    std::optional<uint32_t> size_override;   // the size field, whatever the events

    TrackBuilder& add(const Event& e);
    TrackBuilder& add(const std::vector<Event>& es);
    // Offset from the track's first byte of the next event added.
    uint16_t next_offset() const { return uint16_t(44 + 4 * events.size()); }
    uint16_t next_offset_rcp3() const { return uint16_t(46 + 6 * events.size()); }
    // number: the track-number byte of a 3.0 track header (1-based).
    std::vector<uint8_t> build(bool rcp3 = false, int number = 1) const;
};

struct RhythmName {
    std::string name;   // up to 14 bytes
    uint8_t note = 0;
};

struct UserExclusiveDef {
    std::string memo;            // up to 24 bytes (23 in 3.0)
    std::vector<uint8_t> body;   // up to 24 bytes (25 in 3.0), without F0
};

struct SongBuilder {
    SongFormat format = SongFormat::rcp;
    std::string title;                    // up to 64 bytes (128 in 3.0), padded with spaces
    std::array<std::string, 12> memo;     // 28 bytes each (30 in 3.0)
    uint16_t tempo = 120;                 // 8 bits in 2.0
    uint8_t key = 0;
    int8_t play_bias = 0;
    // Ticks per quarter note; a 2.0 file gets it only when set (its bytes
    // are 0 otherwise), a 3.0 file always (48 when not set).
    std::optional<uint16_t> timebase;
    std::array<RhythmName, 128> rhythm{};   // 32 in a 2.0 file
    std::array<UserExclusiveDef, 8> user_exclusive{};
    std::array<TrackBuilder, 36> tracks{};  // the first 18 unless the format has 36
    std::optional<uint16_t> track_count_field;   // G18/G36: the count at 0x208, whatever the format says
    std::string magic;                    // "" = the format's own
    // Control files the song names (16 bytes each, Shift-JIS): a 2.0 file has
    // a CM6 and a GSD, a 3.0 file also a GSD for port B.
    std::string cm6_name;
    std::string gsd_name;                 // 3.0: port A's
    std::string gsd_b_name;               // 3.0 only

    int track_count() const;

    std::vector<uint8_t> build() const;
    bool write(const std::string& path) const;
};

// ---- Control files ---------------------------------------------------------

// A CM6 file (22,595 bytes: "COME ON MUSIC", "R ", module "CM-64") and a GSD
// file (2,673 bytes: "COME ON MUSIC", "GS CONTROL 1.0"), every field after
// the heads filled with data bytes that differ from byte to byte and, by
// seed, from file to file.
std::vector<uint8_t> make_cm6_file(uint8_t seed = 0);
std::vector<uint8_t> make_gsd_file(uint8_t seed = 0);
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
