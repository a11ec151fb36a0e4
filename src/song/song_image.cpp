// The song image: the loaded file laid out with every track on its own
// paragraph, and the naming of tracks that came without a name.
#include "song/song_image.h"

#include <cstring>

SongImage song_image;
TrackTableEntry track_table[track_count];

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

constexpr uint32_t first_track_source = header_size;  // 1414: tracks follow the header
constexpr uint32_t comment_end = track_header_size;   // 44: a name never reaches the events
constexpr int name_program_limit = 10;                // programs a name lists at most
constexpr uint32_t header_room = 48;                  // a track header, rounded to paragraphs

uint32_t round_to_paragraph(uint32_t n) { return (n + 15) & ~uint32_t(15); }

}  // namespace

// The file holds the 18 tracks back to back from offset 1414, each found by
// the size field of the one before it. Each moves, inside the same block, to
// the paragraph after the one before it ends, starting at paragraph 89.
// Destinations lie at or above their sources and the tracks move last one
// first, so a move never overwrites bytes that have not moved yet.
//
// Nothing in the file can be trusted to fit, so a track keeps only what is
// there: the bytes of it that were read from the file (a size field past the
// data read gives an empty track, a size running past the data a shortened
// one), and no more than leaves a header's room before the end of the block
// for the tracks after it. Once a track is short, every track after it is
// empty. The empty tracks at the end (a track of size 0 makes all later ones
// empty too, since they read the same size field) share one zeroed header
// behind the last track with bytes. Sizes below 44 or not a multiple of 4
// are taken as they are: track_event reads nothing beyond a track's kept
// bytes.
void relocate_tracks() {
    uint8_t* const image = song_image.block;
    const uint32_t loaded = song_image.loaded_size < song_image.block_size ? song_image.loaded_size
                                                                           : song_image.block_size;
    const uint32_t block_end = song_image.block_size & ~uint32_t(15);

    uint32_t source[track_count] = {};
    uint32_t src = first_track_source;
    uint32_t dst = first_track_block;
    bool short_track = false;
    for (int k = 0; k < track_count; ++k) {
        uint32_t size = 0;
        if (src + 2 <= loaded) size = uint32_t(image[src] | (image[src + 1] << 8));
        uint32_t have = src < loaded ? loaded - src : 0;
        if (have > size) have = size;
        if (short_track) have = 0;

        const uint32_t behind = k + 1 < track_count ? header_room : 0;
        const uint32_t room = block_end > dst + behind ? block_end - dst - behind : 0;
        if (have > room) have = room;

        if (dst + track_header_size <= block_end) {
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
        src += size;
    }

    for (int k = track_count - 1; k >= 0; --k) {
        if (track_table[k].size != 0) {
            std::memmove(image + track_table[k].block, image + source[k], track_table[k].size);
        }
    }
    // What is left over behind each track up to its paragraph, and the shared
    // header of the empty tracks, reads as zeros rather than as bytes of
    // other tracks.
    for (int k = 0; k < track_count; ++k) {
        const uint32_t at = track_table[k].block + track_table[k].size;
        uint32_t end = track_table[k].block + round_to_paragraph(track_table[k].size);
        if (track_table[k].size == 0) end = at + header_room;
        if (track_table[k].block != 0 && end <= block_end) std::memset(image + at, 0, end - at);
    }
}

// A comment of only spaces, NUL and 0xFF bytes counts as no name at all.
static bool comment_is_empty(const TrackHeader& h) {
    for (uint8_t b : h.comment) {
        if (b != 0x20 && b != 0x00 && b != 0xFF) return false;
    }
    return true;
}

// The name is written over the comment from its first byte and cut at the
// comment's end, in the middle of an instrument name if need be; the bytes
// after it keep what they held. Programs 128 and above have no instrument
// name and are left out of the list.
void fill_empty_track_names() {
    for (int t = 0; t < track_count; ++t) {
        // A track shorter than its header has no comment of its own to fill.
        if (track_table[t].size < track_header_size) continue;
        TrackHeader& header = track_header(t);
        if (!comment_is_empty(header)) continue;

        uint8_t programs[name_program_limit] = {};
        int program_count = 0;
        bool has_notes = false;
        for (uint32_t pos = first_event_offset; pos + event_size <= track_table[t].size; pos += event_size) {
            const RcpEvent e = track_event(t, uint16_t(pos));
            if (e.command >= TrackEnd) break;
            if (is_sounding_note(e)) has_notes = true;
            if (e.command == ProgramChange && e.gate < 128) {
                bool known = false;
                for (int i = 0; i < program_count; ++i) known = known || programs[i] == e.gate;
                if (!known) programs[program_count++] = e.gate;
                if (program_count == name_program_limit) break;
            }
        }

        uint8_t* const track = song_image.block + track_table[t].block;
        uint32_t at = 8;
        if (program_count == 0) {
            if (has_notes) std::memcpy(track + at, "sound", 5);
            continue;
        }
        for (int i = 0; i < program_count && at < comment_end; ++i) {
            if (i != 0) track[at++] = '/';
            for (const char* c = instrument_names[programs[i]]; *c != 0 && at < comment_end; ++c) {
                track[at++] = uint8_t(*c);
            }
        }
    }
}
