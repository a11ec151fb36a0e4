// The control files: their names in the song, their loading beside it, and
// the messages they make.
#include "song/control_files.h"

#include <climits>
#include <cstring>

#include "machine/services.h"
#include "song/rcp.h"
#include "song/song_image.h"

ControlFiles control_files;

namespace {

constexpr uint8_t roland_id = 0x41;
constexpr uint8_t device_id = 0x10;
constexpr uint8_t data_set = 0x12;
constexpr uint8_t mt32_model = 0x16;
constexpr uint8_t gs_model = 0x42;

// Where the names stand in the header.
constexpr size_t rcp2_cm6_name = 0x1C6;
constexpr size_t rcp2_gsd_name = 0x1D6;
constexpr size_t rcp3_gsd_name_a = 0x298;
constexpr size_t rcp3_gsd_name_b = 0x2A8;
constexpr size_t rcp3_cm6_name = 0x2B8;

constexpr char file_magic[] = "COME ON MUSIC";
constexpr size_t file_magic_size = 13;
constexpr char gsd_magic[] = "GS CONTROL 1.0";
constexpr size_t gsd_magic_at = 0x0E;
constexpr size_t gsd_magic_size = 14;

// What a module needs after a message, beyond its time on the wire: the
// MT-32 takes 420 ms to come back from its reset and 40 ms to store a patch,
// timbre, rhythm or system area (addresses 01..20); the GS reset 50 ms;
// anything else 20 ms.
constexpr uint16_t mt32_reset_pause_ms = 420;
constexpr uint16_t mt32_memory_pause_ms = 40;
constexpr uint16_t message_pause_ms = 20;

// ---- CM6 --------------------------------------------------------------------
//
// After the reset (7F 00 00, data 01), each row sends count messages of size
// bytes from the file, the k-th from file_at + k * stride to the address plus
// k * stride (an offset within the module's area).
struct Cm6Area {
    uint16_t file_at;
    uint16_t size;
    uint8_t address[3];
    uint8_t count;
    uint16_t stride;
    uint16_t address_stride;
};
constexpr Cm6Area cm6_areas[] = {
    {0x0080, 23, {0x10, 0x00, 0x00}, 1, 0, 0},           // LA system area
    {0x0E34, 246, {0x08, 0x00, 0x00}, 64, 256, 256},     // timbre memory: timbre i at 08 (2i) 00
    {0x0130, 256, {0x03, 0x01, 0x10}, 1, 0, 0},          // rhythm setup, keys 24..87
    {0x0230, 84, {0x03, 0x03, 0x10}, 1, 0, 0},           // rhythm setup, keys 88..108
    {0x00A0, 144, {0x03, 0x00, 0x00}, 1, 0, 0},          // patch temporary area, 9 parts
    {0x0284, 246, {0x04, 0x00, 0x00}, 8, 246, 246},      // timbre temporary area, 8 parts
    {0x0A34, 128, {0x05, 0x00, 0x00}, 8, 128, 128},      // patch memory, 16 patches a message
    {0x4E34, 126, {0x50, 0x00, 0x00}, 1, 0, 0},          // PCM patch temporary area
    {0x4EB2, 152, {0x51, 0x00, 0x00}, 16, 152, 152},     // PCM patch memory, 8 patches a message
    {0x5832, 17, {0x52, 0x00, 0x00}, 1, 0, 0},           // PCM system area
};
constexpr uint8_t mt32_reset_address[3] = {0x7F, 0x00, 0x00};
constexpr uint8_t mt32_reset_data = 0x01;

// ---- GSD --------------------------------------------------------------------
//
// The system first: master tune (four nibbles), volume, key shift and pan,
// the 7 reverb and 8 chorus parameters one message each, the voice reserve
// of the 16 parts. Then each part's block of 122 bytes, which holds the GS
// part parameters in their address order with the gaps closed, as the runs
// of consecutive addresses it fills; then the level, pan, reverb and chorus
// of keys 27..108 of both drum maps.
constexpr size_t gsd_master_tune = 0x20;
constexpr size_t gsd_master_tune_size = 4;
constexpr size_t gsd_master = 0x24;        // volume, key shift, pan
constexpr int gsd_master_count = 3;
constexpr size_t gsd_reverb = 0x27;
constexpr int gsd_reverb_count = 7;
constexpr size_t gsd_chorus = 0x2E;
constexpr int gsd_chorus_count = 8;
constexpr size_t gsd_parts = 0x36;
constexpr size_t gsd_part_size = 122;
constexpr int gs_part_count = 16;
constexpr size_t gsd_voice_reserve = 121;  // in a part's block
constexpr size_t gsd_drum_maps = 0x07D6;
constexpr size_t gsd_drum_map_size = 332;
constexpr int drum_map_count = 2;
constexpr uint8_t first_drum_key = 27;
constexpr int drum_key_count = 108 - 27 + 1;
constexpr int drum_parameter_count = 4;    // level, pan, reverb, chorus: 4 bytes a key
// Their GS addresses 41 m? rr: level 2, pan 4, reverb 5, chorus 6.
constexpr uint8_t drum_parameter_address[drum_parameter_count] = {0x02, 0x04, 0x05, 0x06};
constexpr uint8_t gs_reset_address[3] = {0x40, 0x00, 0x7F};
constexpr uint8_t gs_reset_data = 0x00;

// A part's block as runs of GS addresses: 40 1p lo (or 40 2p lo), size
// bytes from block offset at.
struct GsRun {
    uint8_t middle;   // 0x10 or 0x20, the part number added
    uint8_t low;
    uint8_t at;
    uint8_t size;
};
constexpr GsRun gs_part_runs[] = {
    {0x10, 0x00, 0, 35},    // tone (bank, program), receive channel and switches ... reverb send
    {0x10, 0x30, 35, 8},    // tone modify 1..8
    {0x10, 0x40, 43, 12},   // scale tuning C..B
    {0x20, 0x00, 55, 11},   // controllers: modulation
    {0x20, 0x10, 66, 11},   // pitch bend
    {0x20, 0x20, 77, 11},   // channel pressure
    {0x20, 0x30, 88, 11},   // key pressure
    {0x20, 0x40, 99, 11},   // CC1
    {0x20, 0x50, 110, 11},  // CC2
};
constexpr int gs_runs_per_part = sizeof gs_part_runs / sizeof gs_part_runs[0];

// The GS number of part p (1..16) in the addresses: part 10 (the drums) is
// 0, parts 1..9 are 1..9, parts 11..16 are 10..15.
uint8_t gs_part_number(int part) { return uint8_t(part == 10 ? 0 : part < 10 ? part : part - 1); }
// The voice reserve lists the parts in that order: 10, 1..9, 11..16.
int part_in_gs_order(int n) { return n == 0 ? 10 : n <= 9 ? n : n + 1; }

constexpr int gsd_system_messages = 1 + 1 + gsd_master_count + gsd_reverb_count + gsd_chorus_count + 1;
constexpr int gsd_message_count = gsd_system_messages + gs_part_count * gs_runs_per_part +
                                  drum_map_count * drum_parameter_count;
constexpr int cm6_message_count = [] {
    int n = 1;
    for (const Cm6Area& a : cm6_areas) n += a.count;
    return n;
}();

// A data set of size bytes (from data, or gathered into out by the caller
// beforehand when data is null) to the address plus offset (a 21-bit
// address, seven bits a byte).
size_t data_set_message(uint8_t model, const uint8_t (&address)[3], uint32_t offset, const uint8_t* data,
                        size_t size, uint8_t* out) {
    const uint32_t at = (uint32_t(address[0]) << 14 | uint32_t(address[1]) << 7 | address[2]) + offset;
    uint8_t* p = out;
    *p++ = 0xF0;
    *p++ = roland_id;
    *p++ = device_id;
    *p++ = model;
    *p++ = data_set;
    const uint8_t a[3] = {uint8_t((at >> 14) & 0x7F), uint8_t((at >> 7) & 0x7F), uint8_t(at & 0x7F)};
    unsigned sum = 0;
    for (uint8_t b : a) {
        *p++ = b;
        sum += b;
    }
    if (data != nullptr) std::memmove(p, data, size);
    for (size_t i = 0; i < size; ++i) sum += p[i];
    p += size;
    *p++ = uint8_t((0 - sum) & 0x7F);
    *p++ = 0xF7;
    return size_t(p - out);
}

size_t cm6_message(const uint8_t* file, int k, uint8_t* out, uint16_t& pause_ms) {
    if (k == 0) {
        pause_ms = mt32_reset_pause_ms;
        return data_set_message(mt32_model, mt32_reset_address, 0, &mt32_reset_data, 1, out);
    }
    int n = k - 1;
    for (const Cm6Area& a : cm6_areas) {
        if (n >= a.count) {
            n -= a.count;
            continue;
        }
        pause_ms = a.address[0] >= 0x01 && a.address[0] <= 0x20 ? mt32_memory_pause_ms : message_pause_ms;
        return data_set_message(mt32_model, a.address, uint32_t(n) * a.address_stride,
                                file + a.file_at + uint32_t(n) * a.stride, a.size, out);
    }
    return 0;
}

size_t gsd_message(const uint8_t* file, int k, uint8_t* out, uint16_t& pause_ms) {
    pause_ms = message_pause_ms;
    if (k == 0) {
        pause_ms = gs_reset_pause_ms;
        return data_set_message(gs_model, gs_reset_address, 0, &gs_reset_data, 1, out);
    }
    constexpr uint8_t system[3] = {0x40, 0x00, 0x00};
    constexpr uint8_t effects[3] = {0x40, 0x01, 0x00};
    if (k == 1) return data_set_message(gs_model, system, 0, file + gsd_master_tune, gsd_master_tune_size, out);
    int n = k - 2;
    if (n < gsd_master_count) return data_set_message(gs_model, system, uint32_t(4 + n), file + gsd_master + n, 1, out);
    n -= gsd_master_count;
    if (n < gsd_reverb_count) return data_set_message(gs_model, effects, uint32_t(0x30 + n), file + gsd_reverb + n, 1, out);
    n -= gsd_reverb_count;
    if (n < gsd_chorus_count) return data_set_message(gs_model, effects, uint32_t(0x38 + n), file + gsd_chorus + n, 1, out);
    n -= gsd_chorus_count;
    if (n == 0) {
        // Gathered where the data go: after the head of the message.
        for (int i = 0; i < gs_part_count; ++i)
            out[8 + i] = file[gsd_parts + gsd_part_size * size_t(part_in_gs_order(i) - 1) + gsd_voice_reserve];
        return data_set_message(gs_model, effects, 0x10, nullptr, gs_part_count, out);
    }
    n -= 1;
    if (n < gs_part_count * gs_runs_per_part) {
        const int part = n / gs_runs_per_part + 1;
        const GsRun& run = gs_part_runs[n % gs_runs_per_part];
        const uint8_t address[3] = {0x40, uint8_t(run.middle | gs_part_number(part)), run.low};
        return data_set_message(gs_model, address, 0, file + gsd_parts + gsd_part_size * size_t(part - 1) + run.at,
                                run.size, out);
    }
    n -= gs_part_count * gs_runs_per_part;
    if (n < drum_map_count * drum_parameter_count) {
        const int map = n / drum_parameter_count;
        const int parameter = n % drum_parameter_count;
        const uint8_t* keys = file + gsd_drum_maps + gsd_drum_map_size * size_t(map);
        for (int key = 0; key < drum_key_count; ++key) out[8 + key] = keys[drum_parameter_count * key + parameter];
        const uint8_t address[3] = {0x41, uint8_t(map << 4 | drum_parameter_address[parameter]), first_drum_key};
        return data_set_message(gs_model, address, 0, nullptr, drum_key_count, out);
    }
    return 0;
}

void add_name(ControlKind kind, uint8_t port, size_t at) {
    ControlFile& f = control_files.files[control_files.count];
    f = ControlFile{};
    f.kind = kind;
    f.port = port;
    size_t n = 0;
    for (size_t i = 0; i < control_name_size; ++i) {
        const uint8_t b = song_image.block[at + i];
        if (b == 0) break;
        if (b != ' ') f.name[n++] = char(b);
    }
    f.name[n] = 0;
    if (n > 0) ++control_files.count;
}

void say(ControlFile& f, const char* what) { f.problem = what; }

// The file, whole and as its kind is laid out, and every byte it sends a
// data byte.
bool well_formed(const ControlFile& f) {
    if (std::memcmp(f.data, file_magic, file_magic_size) != 0) return false;
    if (f.kind == ControlKind::gsd && std::memcmp(f.data + gsd_magic_at, gsd_magic, gsd_magic_size) != 0) return false;
    uint8_t message[control_message_limit];
    for (int k = 0; k < control_message_count(f); ++k) {
        uint16_t pause = 0;
        const size_t n = control_message(f, k, message, pause);
        for (size_t i = 1; i + 1 < n; ++i)
            if (message[i] > 0x7F) return false;
    }
    return true;
}

void load_one(ControlFile& f, const char* song_path) {
    // A plain name beside the song: one that names a folder would reach
    // outside it.
    if (std::strpbrk(f.name, "/\\:") != nullptr) {
        say(f, "not a file name beside the song");
        return;
    }
    char path[PATH_MAX + 1];
    const char* slash = std::strrchr(song_path, '/');
    const size_t folder = slash != nullptr ? size_t(slash - song_path) + 1 : 0;
    if (folder + std::strlen(f.name) + 1 > sizeof path) {
        say(f, "control file not found");
        return;
    }
    std::memcpy(path, song_path, folder);
    std::strcpy(path + folder, f.name);
    if (open_song_file(path) == 0) {
        say(f, "control file not found");
        return;
    }
    const uint32_t need = f.kind == ControlKind::cm6 ? cm6_file_size : gsd_file_size;
    if (song_file_size() < need) {
        close_song_file();
        say(f, f.kind == ControlKind::cm6 ? "not a CM6 control file" : "not a GSD control file");
        return;
    }
    uint8_t* block = alloc_paragraphs(uint16_t((need + 15) / 16));
    if (block == nullptr) {
        close_song_file();
        say(f, "no memory for the control file");
        return;
    }
    const uint32_t got = read_song_file(block, need);
    close_song_file();
    f.data = block;
    if (got < need || !well_formed(f)) {
        f.data = nullptr;
        say(f, f.kind == ControlKind::cm6 ? "not a CM6 control file" : "not a GSD control file");
    }
}

}  // namespace

void read_control_file_names() {
    for (ControlFile& f : control_files.files) f = ControlFile{};
    control_files.count = 0;
    if (!control_files.enabled) return;
    if (song_is_rcp3()) {
        add_name(ControlKind::gsd, 0, rcp3_gsd_name_a);
        add_name(ControlKind::gsd, 1, rcp3_gsd_name_b);
        add_name(ControlKind::cm6, 0, rcp3_cm6_name);
    } else {
        add_name(ControlKind::gsd, 0, rcp2_gsd_name);
        add_name(ControlKind::cm6, 0, rcp2_cm6_name);
    }
}

void load_control_files(const char* song_path) {
    for (int i = 0; i < control_files.count; ++i) load_one(control_files.files[i], song_path);
}

bool control_files_use_port_b() {
    for (int i = 0; i < control_files.count; ++i) {
        const ControlFile& f = control_files.files[i];
        if (f.data != nullptr && f.port != 0) return true;
    }
    return false;
}

int control_message_count(const ControlFile& file) {
    if (file.data == nullptr) return 0;
    return file.kind == ControlKind::cm6 ? cm6_message_count : gsd_message_count;
}

size_t control_message(const ControlFile& file, int k, uint8_t* out, uint16_t& pause_ms) {
    pause_ms = 0;
    if (k < 0 || k >= control_message_count(file)) return 0;
    return file.kind == ControlKind::cm6 ? cm6_message(file.data, k, out, pause_ms)
                                         : gsd_message(file.data, k, out, pause_ms);
}

void control_files_reset() {
    for (ControlFile& f : control_files.files) f = ControlFile{};
    control_files.count = 0;
}

const char* control_file_kind(const uint8_t* head, size_t size) {
    if (size < file_magic_size || std::memcmp(head, file_magic, file_magic_size) != 0) return nullptr;
    const bool gsd = size >= gsd_magic_at + gsd_magic_size && std::memcmp(head + gsd_magic_at, gsd_magic, gsd_magic_size) == 0;
    return gsd ? "GSD" : "CM6";
}
