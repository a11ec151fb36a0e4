// The song image: the one block that holds the loaded file, with every track
// moved onto its own 16-byte boundary. A place in a track is the track and a
// 16-bit byte offset from the track's first byte (0 = its size field, 44 = its
// first event).
#pragma once

#include <cstdint>

#include "song/rcp.h"

constexpr uint32_t first_track_block = 1424;  // paragraph 89
// The least block a song is loaded into: the header and one track header, so
// that every track has a header to read even when the file is cut short (the
// empty tracks at the end share one).
constexpr uint32_t song_block_minimum = first_track_block + 48;

struct SongImage {
    uint8_t* block = nullptr;   // from alloc_paragraphs; never released
    uint32_t block_size = 0;    // bytes in the block
    uint32_t loaded_size = 0;   // bytes of the file read into it
};

struct TrackTableEntry {
    uint32_t block = 0;         // start of the track's block in the song image, a multiple of 16
    uint16_t size = 0;          // bytes of the track that lie in the image (the guard of every read)
};

extern SongImage song_image;
extern TrackTableEntry track_table[track_count];

inline const RcpHeader& song_header() { return *reinterpret_cast<const RcpHeader*>(song_image.block); }
inline TrackHeader& track_header(int t) {
    return *reinterpret_cast<TrackHeader*>(song_image.block + track_table[t].block);
}

// True for an offset inside the track's events: at or after 44, with the
// whole event before the end of the track's kept bytes.
inline bool inside_track(int t, uint16_t offset) {
    return offset >= first_event_offset && uint32_t(offset) + event_size <= track_table[t].size;
}

// The event at offset of track t. An offset outside the track's events
// reads as a TrackEnd, so no walk ever reads outside its track and a track
// that lacks its TrackEnd ends where its bytes end.
inline RcpEvent track_event(int t, uint16_t offset) {
    if (!inside_track(t, offset)) return RcpEvent{TrackEnd, 0, 0, 0};
    const uint8_t* p = song_image.block + track_table[t].block + offset;
    return RcpEvent{p[0], p[1], p[2], p[3]};
}

// Lays the loaded block out as above and fills the track table.
void relocate_tracks();
// Gives every track without a name one made from the instruments it uses.
void fill_empty_track_names();
// The instrument names by program number, for naming tracks.
extern const char* const instrument_names[128];
