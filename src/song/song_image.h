// The song image: the one block that holds the loaded file, with every track
// moved onto its own 16-byte boundary. A place in a track is the track and a
// 16-bit byte offset from the track's first byte (0 = its size field, 44 = its
// first event).
#pragma once

#include <cstdint>

#include "song/rcp.h"

// Where the first track's block starts: the paragraph after the header of
// the song's layout.
constexpr uint32_t first_track_block = 1424;        // RCP 2.0: paragraph 89
constexpr uint32_t rcp3_first_track_block = 3232;   // RCP 3.0: paragraph 202
// The least block a song is loaded into: the larger header and one track
// header, so that every track has a header to read even when the file is
// cut short (the empty tracks at the end share one).
constexpr uint32_t song_block_minimum = rcp3_first_track_block + 48;
// The room the track moves need behind the file: the first track brought
// onto its paragraph, then up to 15 bytes after each of 36 tracks.
constexpr uint32_t relocation_room = 16 + 15 * track_limit;

struct SongImage {
    uint8_t* block = nullptr;   // from alloc_paragraphs; never released
    uint32_t block_size = 0;    // bytes in the block
    uint32_t loaded_size = 0;   // bytes of the file read into it
    // The layout, from identify_song (an unknown file counts as RCP 2.0).
    SongFormat format = SongFormat::rcp;
    uint8_t tracks = rcp2_track_count;              // tracks the song has
    uint8_t event_bytes = rcp2_event_size;          // 4 or 6
    uint8_t first_event = track_header_size;        // 44 or 46
    uint16_t header_bytes = header_size;            // 1414 or 3224
};

struct TrackTableEntry {
    uint32_t block = 0;         // start of the track's block in the song image, a multiple of 16
    uint16_t size = 0;          // bytes of the track that lie in the image (the guard of every read)
};

extern SongImage song_image;
extern TrackTableEntry track_table[track_limit];

// The 2.0 header laid over the image; only for songs of the 2.0 layout.
inline const RcpHeader& song_header() { return *reinterpret_cast<const RcpHeader*>(song_image.block); }

// Tells the song's layout from its magic and track count into song_image;
// false (and RCP 2.0 assumed) when the magic is neither.
bool identify_song();

inline int song_track_count() { return song_image.tracks; }
inline bool song_is_rcp3() { return song_image.format == SongFormat::g18 || song_image.format == SongFormat::g36; }
// Whether the song's tracks name a port (A or B) in their channel bytes.
inline bool song_has_ports() { return song_image.format != SongFormat::rcp; }
inline uint16_t event_size() { return song_image.event_bytes; }
inline uint16_t first_event_offset() { return song_image.first_event; }

// ---- The song header, whatever the layout ---------------------------------

struct SongText {
    const uint8_t* bytes;
    size_t size;
};
inline uint16_t song_word(size_t at) { return uint16_t(song_image.block[at] | (song_image.block[at + 1] << 8)); }
inline SongText song_title() {
    return song_is_rcp3() ? SongText{song_image.block + rcp3_title, rcp3_title_size}
                          : SongText{song_image.block + header_title, sizeof RcpHeader::title};
}
inline SongText song_memo_line(size_t k) {
    return song_is_rcp3() ? SongText{song_image.block + rcp3_memo + rcp3_memo_line_size * k, rcp3_memo_line_size}
                          : SongText{song_image.block + header_memo + memo_line_size * k, memo_line_size};
}
// Quarter notes per minute.
inline uint16_t song_tempo() { return song_is_rcp3() ? song_word(rcp3_tempo) : song_image.block[header_tempo]; }
inline uint8_t song_key() { return song_image.block[song_is_rcp3() ? rcp3_key : header_key]; }
inline int8_t song_play_bias() { return int8_t(song_image.block[song_is_rcp3() ? rcp3_play_bias : header_play_bias]); }
// Ticks per quarter note as the header gives it (0 when it gives none).
inline uint16_t song_timebase() {
    if (song_is_rcp3()) return song_word(rcp3_timebase);
    return uint16_t(song_image.block[header_timebase_low] | (song_image.block[header_timebase_high] << 8));
}
// The timebase the song's ticks are counted in: the header's when it lies
// in 24..480, else 48.
inline uint16_t song_valid_timebase() {
    const uint16_t t = song_image.block != nullptr ? song_timebase() : 0;
    return t >= least_timebase && t <= greatest_timebase ? t : standard_timebase;
}
inline size_t song_rhythm_count() { return song_is_rcp3() ? rcp3_rhythm_count : rhythm_definition_count; }
// Header offset of rhythm definition i.
inline uint16_t song_rhythm_offset(size_t i) {
    return uint16_t((song_is_rcp3() ? rcp3_rhythm : header_rhythm) + sizeof(RhythmDefinition) * i);
}
// User exclusive k's body (without F0) and its length in the header.
inline SongText user_exclusive_body(int k) {
    if (song_is_rcp3()) {
        return SongText{song_image.block + rcp3_user_exclusive + sizeof(UserExclusiveDefinition) * size_t(k) +
                            rcp3_user_memo_size,
                        rcp3_user_body_size};
    }
    return SongText{song_header().user_exclusive[k].body, sizeof UserExclusiveDefinition::body};
}

// ---- Tracks ---------------------------------------------------------------

// The track's header in the 2.0 form, whatever the layout (size cut to 16
// bits); read only.
TrackHeader track_header(int t);
// The 36 bytes of the track's comment, in the image.
inline uint8_t* track_comment(int t) {
    return song_image.block + track_table[t].block + (song_is_rcp3() ? 10 : 8);
}

// The channel byte of a track header or the channel of a MidiChannel event,
// as the song's format reads it.
struct ChannelChoice {
    uint8_t channel;   // 0..15
    uint8_t port;      // 0 = A, 1 = B
    bool off;          // no output
};
// A track's channel byte: in RCP 2.0 bits 0..3 are the channel and the rest
// is ignored; in the other members 0x00..0x0F are port A, 0x10..0x1F port B,
// and bit 7 set means no output.
inline ChannelChoice channel_byte_choice(uint8_t b) {
    if (!song_has_ports()) return ChannelChoice{uint8_t(b & 0x0F), 0, false};
    return ChannelChoice{uint8_t(b & 0x0F), uint8_t((b >> 4) & 1), (b & 0x80) != 0};
}

// True for an offset inside the track's events: at or after the first event,
// with the whole event before the end of the track's kept bytes.
inline bool inside_track(int t, uint16_t offset) {
    return offset >= song_image.first_event && uint32_t(offset) + song_image.event_bytes <= track_table[t].size;
}

// The event at offset of track t, the one place that reads an event from
// the song. An offset outside the track's events reads as a TrackEnd, so no
// walk ever reads outside its track and a track that lacks its TrackEnd ends
// where its bytes end.
inline RcpEvent track_event(int t, uint16_t offset) {
    if (!inside_track(t, offset)) return RcpEvent{TrackEnd, 0, 0, 0};
    const uint8_t* p = song_image.block + track_table[t].block + offset;
    if (song_image.event_bytes == rcp3_event_size) {
        return RcpEvent{p[0], uint16_t(p[2] | (p[3] << 8)), uint16_t(p[4] | (p[5] << 8)), p[1]};
    }
    return RcpEvent{p[0], p[1], p[2], p[3]};
}

// The data bytes a Comment or Continuation event at offset carries, into
// out (room for 5): bytes 2 and 3 of a 2.0 event, bytes 1..5 of a 3.0 one.
// Returns how many.
int event_data_bytes(int t, uint16_t offset, uint8_t* out);
constexpr int event_data_limit = 5;

// SameMeasure: the measure referred to, counted from 0 (shown plus 1).
inline uint16_t same_measure_number(const RcpEvent& e) {
    if (song_is_rcp3()) return e.step;
    return uint16_t(((e.gate & 3) << 8) | e.step);
}
// SameMeasure: byte offset from the track's first byte of the measure to
// play. In 3.0 the event names the event number v - 48, at 46 + 6 (v - 48);
// one before the first event gives 0, which lies outside every track.
inline uint16_t same_measure_target(const RcpEvent& e) {
    if (song_is_rcp3()) {
        const int32_t at = 6 * int32_t(e.gate) - 242;
        return at < int32_t(rcp3_track_header_size) || at > 0xFFFF ? 0 : uint16_t(at);
    }
    return uint16_t((e.velocity << 8) | (e.gate & 0xFC));
}

// Lays the loaded block out as above and fills the track table.
void relocate_tracks();
// Gives every track without a name one made from the instruments it uses.
void fill_empty_track_names();
// The instrument names by program number, for naming tracks.
extern const char* const instrument_names[128];
