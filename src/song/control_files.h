// The control files a song names: bulk set-ups for its sound modules, sent
// before the song starts.
//
//   CM6  a Roland MT-32 / CM-64 (the LA part and the CM-32P PCM part),
//        22,595 bytes: "COME ON MUSIC" at 0, the module's areas after it.
//   GSD  a Roland GS module, at least 2,673 bytes: "COME ON MUSIC" at 0,
//        "GS CONTROL 1.0" at 0x0E, the system, the 16 parts, two drum maps.
//
// An RCP 2.0 or R36 song names a CM6 (header 0x1C6) and a GSD (0x1D6); a G18
// or G36 song a GSD for port A (0x298), one for port B (0x2A8) and a CM6
// (0x2B8). A name is 16 bytes of Shift-JIS, cut at its first NUL, without
// its spaces; empty names none. The file stands beside the song.
//
// Every message is a Roland data set, F0 41 10 model 12 aH aM aL data sum F7,
// model 0x16 (MT-32) or 0x42 (GS); the sum makes the address and data bytes
// come to 0 mod 128. The GS file goes first, then the MT-32 one; each starts
// with its module's reset.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ControlKind : uint8_t { gsd, cm6 };

constexpr int control_file_limit = 3;           // the 3.0 layout's GSD A, GSD B, CM6
constexpr size_t control_name_size = 16;
constexpr uint32_t cm6_file_size = 0x5843;      // 22,595
constexpr uint32_t gsd_file_size = 0x0A71;      // 2,673: the bytes read of a GSD
// The longest message: F0 41 10 16 12, three address bytes, 246 bytes of
// a timbre, the sum, F7.
constexpr size_t control_message_limit = 10 + 256;
// A GS module needs 50 ms after a GS reset before it takes the next message.
constexpr uint16_t gs_reset_pause_ms = 50;

struct ControlFile {
    ControlKind kind = ControlKind::gsd;
    uint8_t port = 0;                          // 0 = A, 1 = B
    char name[control_name_size + 1] = {};     // as the song names it, Shift-JIS
    const uint8_t* data = nullptr;             // the file, when it was found and is whole
    const char* problem = nullptr;             // why it is not sent ("control file not found")
};

// The files the song names, in the order they are sent, and whether to send
// them at all.
struct ControlFiles {
    ControlFile files[control_file_limit] = {};
    int count = 0;                             // files named
    // --no-control-files clears it; the options' own, held for the whole run.
    bool enabled = true;
};
extern ControlFiles control_files;

// Reads the names from the song's header into control_files (GSD before
// CM6), none when they are not to be sent.
void read_control_file_names();
// Loads each named file from the folder of song_path through the DOS file
// services; a file that is missing or malformed is left without its data,
// its problem said, and the song plays without it.
void load_control_files(const char* song_path);
// A loaded GSD for port B: the song needs port B's interface for it.
bool control_files_use_port_b();

// The messages of a loaded file, in the order they are sent.
int control_message_count(const ControlFile& file);
// Message k of file into out (room for control_message_limit bytes): its
// length; pause_ms is the time the module needs after it, beyond the
// message's own time on the wire.
size_t control_message(const ControlFile& file, int k, uint8_t* out, uint16_t& pause_ms);

// The kind of control file whose first bytes are head ("CM6", "GSD"), or
// nullptr for none: a folder of songs holds them beside the songs. The
// first control_kind_bytes bytes tell it.
constexpr size_t control_kind_bytes = 0x0E + 14;
const char* control_file_kind(const uint8_t* head, size_t size);

// Power-on: no file named; enabled is the options' and stays.
void control_files_reset();
