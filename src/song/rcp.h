// The RCP song files as KAVEL reads them. The family has two layouts:
//
// - RCP 2.0: a 1414-byte header, then 18 tracks (36 when header byte 0x1E6
//   says so: an "R36" song) back to back, each a 44-byte track header and
//   4-byte events, with 16-bit track sizes.
// - RCP 3.0 (G18, G36): a 3224-byte header, then 18 or 36 tracks (the 16-bit
//   count at 0x208), each a 46-byte track header with a 32-bit size and
//   6-byte events whose steps and gates are 16-bit.
//
// The 2.0 records here are laid over the loaded bytes and read in place; the
// 3.0 ones are read through song_image.h, which knows the song's layout. All
// numbers are little-endian and all texts Shift-JIS, padded with spaces or
// NUL bytes, not terminated.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int track_limit = 36;        // tracks a song can have
constexpr int rcp2_track_count = 18;   // tracks of a song that does not say otherwise
constexpr char rcp_magic[] = "RCM-PC98V2.0(C)COME ON MUSIC";
constexpr size_t rcp_magic_size = 28;
constexpr char rcp3_magic[] = "COME ON MUSIC RECOMPOSER RCP3.0";
constexpr size_t rcp3_magic_size = 31;

// Ticks per quarter note of the songs that give no other, and the range of
// those that do: anything else plays at 48.
constexpr uint16_t standard_timebase = 48;
constexpr uint16_t least_timebase = 24;
constexpr uint16_t greatest_timebase = 480;

// The member of the family a file is, told by its magic and track count.
enum class SongFormat : uint8_t {
    rcp,   // RCP 2.0, 18 tracks
    r36,   // RCP 2.0 layout, 36 tracks
    g18,   // RCP 3.0, 18 tracks
    g36,   // RCP 3.0, 36 tracks
};

// ---- Header (offset 0 of the file and of the song image) -------------------

constexpr size_t rhythm_definition_count = 32;
constexpr size_t user_exclusive_count = 8;
constexpr size_t memo_line_count = 12;
constexpr size_t memo_line_size = 28;

struct RhythmDefinition {      // 16 bytes
    uint8_t name[14];          // the event list shows the first 7
    uint8_t note;              // note number this name stands for
    uint8_t unused;
};

struct UserExclusiveDefinition {  // 48 bytes
    uint8_t memo[24];
    uint8_t body[24];             // without the leading F0
};

struct RcpHeader {                // 1414 bytes
    uint8_t magic[28];            // 0
    uint8_t ignored_28[4];        // 28
    uint8_t title[64];            // 32 (0x20)
    uint8_t memo[memo_line_count][memo_line_size];  // 96, line k at 96 + 28k
    uint8_t ignored_432[17];      // 432
    uint8_t tempo;                // 449 (0x1C1) beats per minute
    uint8_t ignored_450[2];       // 450
    uint8_t key;                  // 452 (0x1C4) key byte
    uint8_t play_bias;            // 453 (0x1C5) signed semitones
    uint8_t ignored_454[64];      // 454
    RhythmDefinition rhythm[rhythm_definition_count];        // 518 (0x206)
    UserExclusiveDefinition user_exclusive[user_exclusive_count];  // 1030 (0x406)
};
static_assert(sizeof(RhythmDefinition) == 16);
static_assert(sizeof(UserExclusiveDefinition) == 48);
static_assert(sizeof(RcpHeader) == 1414);

constexpr size_t header_size = sizeof(RcpHeader);
constexpr size_t header_title = 0x20;
constexpr size_t header_memo = 96;
constexpr size_t header_tempo = 0x1C1;
constexpr size_t header_key = 0x1C4;
constexpr size_t header_play_bias = 0x1C5;
constexpr size_t header_rhythm = 0x206;
constexpr size_t header_user_exclusive = 0x406;
constexpr size_t header_timebase_low = 0x1C0;
constexpr size_t header_track_count = 0x1E6;    // 0 or 18: 18 tracks; 36: 36 tracks
constexpr size_t header_timebase_high = 0x1E7;

// ---- RCP 3.0 header (3224 bytes) ----------------------------------------

constexpr size_t rcp3_header_size = 0xC98;
constexpr size_t rcp3_title = 0x20;             // 128 bytes
constexpr size_t rcp3_title_size = 128;
constexpr size_t rcp3_memo = 0xA0;              // 12 lines of 30 bytes
constexpr size_t rcp3_memo_line_size = 30;
constexpr size_t rcp3_track_count = 0x208;      // 16-bit
constexpr size_t rcp3_timebase = 0x20A;         // 16-bit
constexpr size_t rcp3_tempo = 0x20C;            // 16-bit
constexpr size_t rcp3_key = 0x210;
constexpr size_t rcp3_play_bias = 0x211;
constexpr size_t rcp3_rhythm = 0x318;           // 128 definitions of 16 bytes
constexpr size_t rcp3_rhythm_count = 128;
constexpr size_t rcp3_user_exclusive = 0xB18;   // 8 definitions of 48 bytes
constexpr size_t rcp3_user_memo_size = 23;      // the body follows at byte 23
constexpr size_t rcp3_user_body_size = 25;
constexpr size_t rcp3_track_header_size = 46;
constexpr size_t rcp3_event_size = 6;

// ---- Track ---------------------------------------------------------------

constexpr size_t track_header_size = 44;
constexpr size_t rcp2_event_size = 4;
constexpr size_t track_comment_size = 36;

struct TrackHeader {           // 44 bytes, offset 0 of the track
    uint8_t size[2];           // 0: whole track in bytes, little-endian
    uint8_t ignored_2;         // 2
    uint8_t rhythm_flag;       // 3: bit 7 = show notes by rhythm name
    uint8_t channel;           // 4: bits 0..3 = channel 1..16 as 0..15
    uint8_t key_offset;        // 5: signed; 0x80 = never transposed
    uint8_t step_offset;       // 6: signed ticks
    uint8_t mode;              // 7: bit 0 muted, bit 3 channel off
    uint8_t comment[36];       // 8: the track's name
};
static_assert(sizeof(TrackHeader) == 44);


// One event as the sequencer and the display read it, whatever the layout:
// a 2.0 event's four bytes, or a 3.0 event's six (command, d3, d1 low, d1
// high, d2 low, d2 high). For commands below 0xF0 `step` is the delay to the
// next event; for the others the three data fields are d1, d2, d3.
struct RcpEvent {
    uint8_t command;
    uint16_t step;     // d1: 8 bits in 2.0, 16 in 3.0
    uint16_t gate;     // d2: 8 bits in 2.0, 16 in 3.0
    uint8_t velocity;  // d3
};

// ---- Event commands ------------------------------------------------------

enum Command : uint8_t {
    Note = 0x00,               // 0x00..0x7F: the command is the note number
    UserExclusive = 0x90,      // 0x90..0x97
    TrackExclusive = 0x98,
    RolandBase = 0xDD,
    RolandParam = 0xDE,
    RolandDevice = 0xDF,
    BankProgram = 0xE2,
    KeyScan = 0xE5,
    MidiChannel = 0xE6,
    Tempo = 0xE7,
    ChannelAftertouch = 0xEA,
    ControlChange = 0xEB,
    ProgramChange = 0xEC,
    PolyAftertouch = 0xED,
    PitchBend = 0xEE,
    MusicKey = 0xF5,
    Comment = 0xF6,
    Continuation = 0xF7,
    LoopEnd = 0xF8,
    LoopStart = 0xF9,
    SameMeasure = 0xFC,
    MeasureEnd = 0xFD,
    TrackEnd = 0xFE,
};

// Commands below 0xF0 carry a step; the others take no time.
inline bool has_step(uint8_t command) { return command < 0xF0; }
// Ticks from this event to the next one of the same track.
inline uint16_t event_delay(const RcpEvent& e) { return has_step(e.command) ? e.step : 0; }
// A note whose gate or velocity is 0 is no note at all.
inline bool is_sounding_note(const RcpEvent& e) { return e.command < 0x80 && e.gate != 0 && e.velocity != 0; }
// Pitch bend value -8192..8191.
inline int pitch_bend_value(const RcpEvent& e) { return e.velocity * 128 + uint8_t(e.gate) - 8192; }

// ---- Keys ----------------------------------------------------------------

// The key byte: bits 0..2 accidentals, bit 3 flats, bit 4 minor.
// "C G D A E B F#C#C F BbEbAbDbGbCbA E B F#C#G#D#A#A D G C F BbEbAb"
extern const char key_name_table[65];
// Two characters (second may be a space) naming the key of bits 0..4.
inline const char* key_name(uint8_t key) { return key_name_table + 2 * (key & 0x1F); }
inline bool key_is_minor(uint8_t key) { return (key & 0x10) != 0; }
// Pitch class of the tonic of the major key with the signature of bits 0..3.
extern const uint8_t key_tonic_table[16];
// The tonic's pitch class for the keyboard display: a minor key counts as its
// relative major.
inline uint8_t key_tonic(uint8_t key) { return key_tonic_table[key & 0x0F]; }

// ---- Texts ---------------------------------------------------------------

// In a 0-terminated Shift-JIS text, a first byte of a two-byte character
// that stands right before the terminator becomes a space.
void repair_sjis_tail(char* text);
// A song text field as the screen shows it: size bytes with every NUL as a
// space, 0-terminated in out (size + 1 bytes), the tail repaired.
void copy_shown_text(char* out, const uint8_t* field, size_t size);
