// The song image: the loaded file laid out with every track on its own
// paragraph, and the naming of tracks that came without a name.
#include "song/song_image.h"

#include <cstring>

SongImage song_image;
TrackTableEntry track_table[track_limit];

// The General MIDI programs by number, in at most twelve characters each.
const char* const instrument_names[128] = {
    "Piano 1", "Piano 2", "Piano 3", "Honky-tonk", "E.Piano 1", "E.Piano 2", "Harpsichord", "Clav.",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular-bell", "Santur",
    "Organ 1", "Organ 2", "Organ 3", "Church Org.1", "Reed Organ", "Accordion Fr", "Harmonica", "Bandoneon",
    "Nylon-str.Gt", "Steel-str.Gt", "Jazz Gt.", "Clean Gt.", "Muted Gt.", "Overdrive Gt", "DistortionGt",
    "Gt.Harmonics",
    "Acoustic Bs.", "Fingered Bs.", "Picked Bass", "Fretless Bs.", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1",
    "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Str", "PizzicatoStr", "Harp", "Timpani",
    "Strings", "Slow Strings", "Syn.Strings1", "Syn.Strings2", "Choir Aahs", "Voice Oohs", "SynVox",
    "OrchestraHit",
    "Trumpet", "Trombone", "Tuba", "MutedTrumpet", "French Horns", "Brass 1", "Synth Brass1", "Synth Brass2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Bottle Blow", "Shakuhachi", "Whistle", "Ocarina",
    "Square Wave", "Saw Wave", "Syn.Calliope", "Chiffer Lead", "Charang", "Solo Vox", "5th Saw Wave",
    "Bass & Lead",
    "Fantasia", "Warm Pad", "Polysynth", "Space Voice", "Bowed Glass", "Metal Pad", "Halo Pad", "Sweep Pad",
    "Ice Rain", "Soundtrack", "Crystal", "Atmosphere", "Brightness", "Goblin", "Echo Drops", "Star Theme",
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko", "Melo. Tom 1", "Synth Drum", "Reverse Cym.",
    "Gt.FretNoise", "Breath Noise", "Seashore", "Bird", "Telephone 1", "Helicopter", "Applause", "Gun Shot",
};

namespace {

constexpr uint32_t header_room = 48;                  // a track header, rounded to paragraphs
constexpr int name_program_limit = 10;                // programs a name lists at most
constexpr size_t rcp3_comment_at = 10;
constexpr uint8_t footer[4] = {'R', 'C', 'F', 'W'};   // a Windows release's footer after the last track

uint32_t round_to_paragraph(uint32_t n) { return (n + 15) & ~uint32_t(15); }

uint32_t read_size_field(const uint8_t* p, bool wide) {
    uint32_t size = uint32_t(p[0] | (p[1] << 8));
    if (wide) size |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return size;
}

// A 2.0-layout size field that cannot be right (shorter than a header, not
// a whole number of events, or running past the data): the track is taken
// to end at its first event whose command is 0xFE or 0xFF, as the tools of
// the time read such files. 0 when there is no such event in the data.
uint32_t scanned_track_size(const uint8_t* image, uint32_t src, uint32_t loaded) {
    if (loaded - src < track_header_size) return 0;
    for (uint32_t at = src + track_header_size; loaded - at >= rcp2_event_size; at += rcp2_event_size) {
        if (image[at] >= TrackEnd) return at + rcp2_event_size - src;
    }
    return 0;
}

}  // namespace

bool identify_song() {
    const uint8_t* image = song_image.block;
    const uint32_t loaded = song_image.loaded_size;
    song_image.format = SongFormat::rcp;
    song_image.tracks = rcp2_track_count;
    song_image.event_bytes = rcp2_event_size;
    song_image.first_event = track_header_size;
    song_image.header_bytes = header_size;
    if (image == nullptr) return false;
    // The block always holds a whole header (zeros where the file ended), so
    // the fields read here are there to read.
    if (loaded >= rcp3_magic_size && std::memcmp(image, rcp3_magic, rcp3_magic_size) == 0) {
        const uint16_t count = song_word(rcp3_track_count);
        song_image.format = count > rcp2_track_count ? SongFormat::g36 : SongFormat::g18;
        song_image.tracks = uint8_t(count == 0 ? rcp2_track_count : count > track_limit ? track_limit : count);
        song_image.event_bytes = rcp3_event_size;
        song_image.first_event = rcp3_track_header_size;
        song_image.header_bytes = rcp3_header_size;
        return true;
    }
    if (loaded < rcp_magic_size || std::memcmp(image, rcp_magic, rcp_magic_size) != 0) return false;
    // Byte 0x1E6 is 0 or 18 in 18-track files; only 36 makes an R36 song.
    if (image[header_track_count] == track_limit) {
        song_image.format = SongFormat::r36;
        song_image.tracks = track_limit;
    }
    return true;
}

TrackHeader track_header(int t) {
    TrackHeader h{};
    const uint8_t* p = song_image.block + track_table[t].block;
    if (!song_is_rcp3()) {
        std::memcpy(&h, p, sizeof h);
        return h;
    }
    h.size[0] = p[0];
    h.size[1] = p[1];
    h.ignored_2 = p[4];   // the track number
    h.rhythm_flag = p[5];
    h.channel = p[6];
    h.key_offset = p[7];
    h.step_offset = p[8];
    h.mode = p[9];
    std::memcpy(h.comment, p + rcp3_comment_at, sizeof h.comment);
    return h;
}

int event_data_bytes(int t, uint16_t offset, uint8_t* out) {
    if (!inside_track(t, offset)) return 0;
    const uint8_t* p = song_image.block + track_table[t].block + offset;
    if (song_is_rcp3()) {
        for (int i = 0; i < event_data_limit; ++i) out[i] = p[1 + i];
        return event_data_limit;
    }
    out[0] = p[2];
    out[1] = p[3];
    return 2;
}

// The file holds the tracks back to back after the header, each found by
// the size field of the one before it. Each moves, inside the same block, to
// the paragraph after the one before it ends, starting at the paragraph
// after the header. Destinations lie at or above their sources and the
// tracks move last one first, so a move never overwrites bytes that have not
// moved yet.
//
// Nothing in the file can be trusted to fit, so a track keeps only what is
// there: the bytes of it that were read from the file (a size field past the
// data read gives an empty track, a size running past the data a shortened
// one), no more than a 16-bit offset reaches, and no more than leaves a
// header's room before the end of the block for the tracks after it. Once a
// track is short, every track after it is empty, and so is every track
// after a footer that a Windows release writes behind the last one. The
// empty tracks at the end share one zeroed header behind the last track
// with bytes. In the 2.0 layout a size field that cannot be right gives way
// to the track's first end event; other sizes are taken as they are:
// track_event reads nothing beyond a track's kept bytes.
void relocate_tracks() {
    identify_song();
    uint8_t* const image = song_image.block;
    uint32_t loaded = song_image.loaded_size < song_image.block_size ? song_image.loaded_size
                                                                     : song_image.block_size;
    const uint32_t block_end = song_image.block_size & ~uint32_t(15);
    const bool rcp3 = song_is_rcp3();
    const int tracks = song_track_count();

    for (TrackTableEntry& e : track_table) e = TrackTableEntry{};
    uint32_t source[track_limit] = {};
    uint32_t src = song_image.header_bytes;
    uint32_t dst = rcp3 ? rcp3_first_track_block : first_track_block;
    bool short_track = false;
    for (int k = 0; k < tracks; ++k) {
        // Every comparison is made against what is left from src, never by
        // adding to src: a size near 2^32 must not carry a sum past it.
        uint32_t left = src < loaded ? loaded - src : 0;
        if (left >= sizeof footer && std::memcmp(image + src, footer, sizeof footer) == 0) {
            loaded = src;
            left = 0;
        }
        uint32_t size = 0;
        if (left >= (rcp3 ? 4u : 2u)) size = read_size_field(image + src, rcp3);
        if (!rcp3 && left > 0 && (size < track_header_size || size % rcp2_event_size != 0 || size > left)) {
            const uint32_t scanned = scanned_track_size(image, src, loaded);
            if (scanned != 0) size = scanned;
        }
        uint32_t have = left;
        if (have > size) have = size;
        if (have > 0xFFFF) have = 0xFFFF;
        if (short_track) have = 0;

        const uint32_t behind = k + 1 < tracks ? header_room : 0;
        const uint32_t room = block_end > dst + behind ? block_end - dst - behind : 0;
        if (have > room) have = room;

        if (dst + song_image.first_event <= block_end) {
            track_table[k].block = dst;
        } else {
            // Only a block too small for the song header and one track header
            // (the loader never makes one) gets here: the track reads the
            // song header's first bytes as its header, and has no bytes.
            track_table[k].block = 0;
            have = 0;
        }
        if (have < size) short_track = true;
        track_table[k].size = uint16_t(have);
        source[k] = src;
        dst += round_to_paragraph(have);
        src = size > 0xFFFFFFFFu - src ? 0xFFFFFFFFu : src + size;
    }

    for (int k = tracks - 1; k >= 0; --k) {
        if (track_table[k].size != 0) {
            std::memmove(image + track_table[k].block, image + source[k], track_table[k].size);
        }
    }
    // What is left over behind each track up to its paragraph, and the shared
    // header of the empty tracks, reads as zeros rather than as bytes of
    // other tracks.
    for (int k = 0; k < tracks; ++k) {
        const uint32_t at = track_table[k].block + track_table[k].size;
        uint32_t end = track_table[k].block + round_to_paragraph(track_table[k].size);
        if (track_table[k].size == 0) end = at + header_room;
        if (track_table[k].block != 0 && end <= block_end) std::memset(image + at, 0, end - at);
    }
}

// A comment of only spaces, NUL and 0xFF bytes counts as no name at all.
static bool comment_is_empty(const uint8_t* comment) {
    for (size_t i = 0; i < track_comment_size; ++i) {
        const uint8_t b = comment[i];
        if (b != 0x20 && b != 0x00 && b != 0xFF) return false;
    }
    return true;
}

// The name is written over the comment from its first byte and cut at the
// comment's end, in the middle of an instrument name if need be; the bytes
// after it keep what they held. Programs 128 and above have no instrument
// name and are left out of the list.
void fill_empty_track_names() {
    for (int t = 0; t < song_track_count(); ++t) {
        // A track shorter than its header has no comment of its own to fill.
        if (track_table[t].size < first_event_offset()) continue;
        uint8_t* const comment = track_comment(t);
        if (!comment_is_empty(comment)) continue;

        uint8_t programs[name_program_limit] = {};
        int program_count = 0;
        bool has_notes = false;
        for (uint32_t pos = first_event_offset(); pos + event_size() <= track_table[t].size; pos += event_size()) {
            const RcpEvent e = track_event(t, uint16_t(pos));
            if (e.command >= TrackEnd) break;
            if (is_sounding_note(e)) has_notes = true;
            if (e.command == ProgramChange && uint8_t(e.gate) < 128) {
                const uint8_t program = uint8_t(e.gate);
                bool known = false;
                for (int i = 0; i < program_count; ++i) known = known || programs[i] == program;
                if (!known) programs[program_count++] = program;
                if (program_count == name_program_limit) break;
            }
        }

        uint32_t at = 0;
        if (program_count == 0) {
            if (has_notes) std::memcpy(comment, "sound", 5);
            continue;
        }
        for (int i = 0; i < program_count && at < track_comment_size; ++i) {
            if (i != 0) comment[at++] = '/';
            for (const char* c = instrument_names[programs[i]]; *c != 0 && at < track_comment_size; ++c) {
                comment[at++] = uint8_t(*c);
            }
        }
    }
}
