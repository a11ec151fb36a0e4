/*
 * Builds song files and control files in memory, byte by byte, for tests to load or to write out.
 * The event functions fill the fields of an Event, TrackBuilder::build lays the events after a
 * track header, and SongBuilder::build joins the tracks to a song header in the 2.0 or the 3.0
 * layout, as format says. An Event does not know its layout, so those that are packed differently
 * have an rcp3_ twin, and the caller must take the one that suits the song's format. The optional
 * fields let a test write headers that disagree with what follows them.
 */
#include "testing/song_builder.h"

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

Event raw(uint8_t command, uint16_t d1, uint16_t d2, uint8_t d3) { return Event{command, d1, d2, d3}; }
// The mask keeps the key below 0x80, apart from the command bytes used by the functions below.
Event note(uint8_t key, uint16_t step, uint16_t gate, uint8_t velocity) { return raw(key & 0x7F, step, gate, velocity); }
// A note event with key, gate and velocity all 0, so that only its step counts.
Event rest(uint16_t step) { return raw(0, step, 0, 0); }
// The number wraps at the eight exclusives a song header holds: 0 to 7 give 0x90 to 0x97, and 8
// gives 0x90 again.
Event user_exclusive(int number, uint16_t step, uint8_t d2, uint8_t d3) { return raw(uint8_t(0x90 + (number & 7)), step, d2, d3); }
Event track_exclusive(uint16_t step, uint8_t d2, uint8_t d3) { return raw(0x98, step, d2, d3); }
Event continuation(uint8_t d2, uint8_t d3) { return raw(0xF7, 0, d2, d3); }
Event roland_base(uint16_t step, uint8_t high, uint8_t middle) { return raw(0xDD, step, high, middle); }
Event roland_param(uint16_t step, uint8_t low, uint8_t data) { return raw(0xDE, step, low, data); }
Event roland_device(uint16_t step, uint8_t device, uint8_t model) { return raw(0xDF, step, device, model); }
Event bank_program(uint16_t step, uint8_t program, uint8_t bank) { return raw(0xE2, step, program, bank); }
Event key_scan(uint16_t step, uint8_t value) { return raw(0xE5, step, value, 0); }
Event midi_channel(uint16_t step, uint8_t channel) { return raw(0xE6, step, channel, 0); }
Event tempo(uint16_t step, uint16_t rate, uint8_t shown) { return raw(0xE7, step, rate, shown); }
Event channel_aftertouch(uint16_t step, uint8_t pressure) { return raw(0xEA, step, pressure, 0); }
Event control_change(uint16_t step, uint8_t controller, uint8_t value) { return raw(0xEB, step, controller, value); }
Event program_change(uint16_t step, uint8_t program) { return raw(0xEC, step, program, 0); }
Event poly_aftertouch(uint16_t step, uint8_t key, uint8_t pressure) { return raw(0xED, step, key, pressure); }
// Takes -8192 to 8191 around a centre of 0 and splits it into two 7-bit halves, low one first: 0
// becomes 8192, sent as 0x00 and 0x40.
Event pitch_bend(uint16_t step, int value) {
    int v = value + 8192;
    return raw(0xEE, step, uint8_t(v & 0x7F), uint8_t((v >> 7) & 0x7F));
}
Event music_key(uint8_t key_byte) { return raw(0xF5, key_byte, 0, 0); }
Event loop_start() { return raw(0xF9, 0, 0, 0); }
Event loop_end(uint16_t count) { return raw(0xF8, count, 0, 0); }
// Packs a 10-bit measure and a byte offset into three bytes. The offset's two lowest bits give way
// to the measure's top two, so it must be a multiple of four, as every event's offset is after a
// 44-byte header with 4-byte events. Measure 0x105 at offset 0x234 gives 0x05, 0x35, 0x02.
Event same_measure(uint16_t measure, uint16_t target_offset) {
    return raw(0xFC, uint8_t(measure & 0xFF), uint8_t(((measure >> 8) & 3) | (target_offset & 0xFC)),
               uint8_t(target_offset >> 8));
}
Event measure_end() { return raw(0xFD, 0, 0, 0); }
Event track_end() { return raw(0xFE, 0, 0, 0); }

std::vector<Event> comment(const std::string& text) {
    // 20 bytes: the comment event carries the first two, nine continuations the rest.
    std::string t = text.substr(0, 20);
    // Spaces fill a short text, so there are always ten events and the indexes below stay in
    // range.
    t.resize(20, ' ');
    std::vector<Event> out;
    out.push_back(raw(0xF6, 0, uint8_t(t[0]), uint8_t(t[1])));
    for (int i = 1; i < 10; ++i) out.push_back(continuation(uint8_t(t[2 * i]), uint8_t(t[2 * i + 1])));
    return out;
}

// Spreads the body over continuations of two bytes each, after the event that carries the step.
// The closing F7 is added only if the body holds none; a 4-byte body then has 5 bytes, gets a 0x00
// to make 6, and takes three continuations.
std::vector<Event> track_exclusive_message(uint16_t step, const std::vector<uint8_t>& body, uint8_t d2, uint8_t d3) {
    std::vector<uint8_t> b = body;
    bool has_end = false;
    for (uint8_t x : b) has_end = has_end || x == 0xF7;
    if (!has_end) b.push_back(0xF7);
    if (b.size() % 2) b.push_back(0x00);
    std::vector<Event> out{track_exclusive(step, d2, d3)};
    for (size_t i = 0; i < b.size(); i += 2) out.push_back(continuation(b[i], b[i + 1]));
    return out;
}

// The first byte goes into d3 because TrackBuilder::build writes d3 right after the command in the
// 3.0 layout, then d1 and d2 low byte first. The five bytes so reach the file in their own order.
Event rcp3_continuation(const uint8_t (&b)[5]) {
    return raw(0xF7, uint16_t(b[1] | (b[2] << 8)), uint16_t(b[3] | (b[4] << 8)), b[0]);
}

std::vector<Event> rcp3_comment(const std::string& text) {
    // 20 bytes: five in the comment event, five in each of three continuations.
    std::string t = text.substr(0, 20);
    t.resize(20, ' ');
    std::vector<Event> out;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b[5] = {uint8_t(t[5 * i]), uint8_t(t[5 * i + 1]), uint8_t(t[5 * i + 2]), uint8_t(t[5 * i + 3]),
                              uint8_t(t[5 * i + 4])};
        Event e = rcp3_continuation(b);
        // The comment event has the same five-byte layout as a continuation, so only its command
        // is changed.
        if (i == 0) e.command = 0xF6;
        out.push_back(e);
    }
    return out;
}

// The 3.0 form of track_exclusive_message, with five bytes to a continuation and F7 as the filler:
// a 6-byte body without an end becomes 7 bytes, is filled to 10 and takes two continuations.
std::vector<Event> rcp3_track_exclusive_message(uint16_t step, const std::vector<uint8_t>& body, uint8_t d2,
                                                uint8_t d3) {
    std::vector<uint8_t> b = body;
    bool has_end = false;
    for (uint8_t x : b) has_end = has_end || x == 0xF7;
    if (!has_end) b.push_back(0xF7);
    while (b.size() % 5) b.push_back(0xF7);
    std::vector<Event> out{track_exclusive(step, d2, d3)};
    for (size_t i = 0; i < b.size(); i += 5) {
        const uint8_t five[5] = {b[i], b[i + 1], b[i + 2], b[i + 3], b[i + 4]};
        out.push_back(rcp3_continuation(five));
    }
    return out;
}

Event rcp3_same_measure(uint16_t measure, uint16_t target_offset) {
    // Turns a byte offset in the track into a count of 6-byte events that starts at 48: the first
    // event, at offset 46, gives 288 / 6 = 48, and the next, at 52, gives 49.
    return raw(0xFC, measure, uint16_t((target_offset + 242) / 6), 0);
}

// Gives the text in the Japanese code page the song's text fields can be filled with; where iconv
// does not offer that conversion, the input comes back unchanged.
std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == (iconv_t)-1) return utf8;
    std::string in = utf8;
    std::string out(in.size() * 2 + 4, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // iconv counts ol down as it writes, so the difference is the length of the result.
    out.resize(out.size() - ol);
    return out;
}

// Takes u8 literals, whose type in C++20 is char8_t and does not convert to std::string by itself.
std::string sjis(const char8_t* utf8) { return sjis(std::string(reinterpret_cast<const char*>(utf8))); }

// Fills exactly width bytes: a longer text is cut, a shorter one ends in spaces, and no NUL is
// added. The caller sees to it that the field lies inside out.
static void put_text(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? uint8_t(text[i]) : ' ';
}

TrackBuilder& TrackBuilder::add(const Event& e) {
    events.push_back(e);
    return *this;
}

TrackBuilder& TrackBuilder::add(const std::vector<Event>& es) {
    events.insert(events.end(), es.begin(), es.end());
    return *this;
}

std::vector<uint8_t> TrackBuilder::build(bool rcp3, int number) const {
    // The 3.0 header is the 2.0 one with a 4-byte size and the track number:
    // every later field sits two bytes further on.
    const size_t shift = rcp3 ? 2 : 0;
    std::vector<uint8_t> out(44 + shift, 0);
    if (rcp3) out[4] = uint8_t(number);
    out[3 + shift] = rhythm_flag;
    out[4 + shift] = channel;
    out[5 + shift] = key_offset;
    out[6 + shift] = uint8_t(step_offset);
    out[7 + shift] = mode;
    if (raw_comment) {
        // Copies 36 bytes whatever they are, so a test can put in a comment that put_text would
        // not produce.
        std::memcpy(out.data() + 8 + shift, raw_comment->data(), 36);
    } else {
        put_text(out, 8 + shift, comment, 36);
    }
    // The end event goes onto a copy, so the builder stays as it was and can be built again or
    // added to.
    std::vector<Event> all = events;
    if (end_with_track_end) all.push_back(track_end());
    for (const Event& e : all) {
        out.push_back(e.command);
        if (rcp3) {
            // Events take 6 bytes here, with d3 ahead of the two 16-bit values, and 4 bytes in the
            // other layout, which keeps only the low bytes of d1 and d2.
            out.push_back(e.d3);
            out.push_back(uint8_t(e.d1));
            out.push_back(uint8_t(e.d1 >> 8));
            out.push_back(uint8_t(e.d2));
            out.push_back(uint8_t(e.d2 >> 8));
        } else {
            out.push_back(uint8_t(e.d1));
            out.push_back(uint8_t(e.d2));
            out.push_back(e.d3);
        }
    }
    // Written last, as the size counts the header too: a 2.0 track with nothing but its end event
    // is 44 + 4 = 48 bytes. An override changes the field alone, not the bytes that follow.
    const uint32_t size = size_override ? *size_override : uint32_t(out.size());
    out[0] = uint8_t(size & 0xFF);
    out[1] = uint8_t(size >> 8);
    if (rcp3) {
        out[2] = uint8_t(size >> 16);
        out[3] = uint8_t(size >> 24);
    }
    return out;
}

int SongBuilder::track_count() const {
    return format == SongFormat::r36 || format == SongFormat::g36 ? 36 : 18;
}

// A control file's name: its bytes, then NUL to the end of the field.
static void put_name(std::vector<uint8_t>& out, size_t at, const std::string& name) {
    // A name of 16 bytes or more fills the field and leaves no NUL.
    for (size_t i = 0; i < 16; ++i) out[at + i] = i < name.size() ? uint8_t(name[i]) : 0;
}

// The fields with a fixed width follow one another without gaps in places, so a wrong width would
// overwrite a neighbour: the title ends at 0xA0 where the memo starts, the 128 rhythm entries end
// at 0xB18, and the eight exclusives end at 0xC98, the header's full size.
static std::vector<uint8_t> rcp3_header(const SongBuilder& song) {
    std::vector<uint8_t> out(0xC98, 0);
    const std::string m = song.magic.empty() ? std::string(rcp3_magic) : song.magic;
    for (size_t i = 0; i < 32; ++i) out[i] = i < m.size() ? uint8_t(m[i]) : 0;
    put_text(out, 0x20, song.title, 128);
    for (size_t k = 0; k < 12; ++k) put_text(out, 0xA0 + 30 * k, song.memo[k], 30);
    // Only the field changes with an override; build still writes track_count() tracks.
    const uint16_t count = song.track_count_field ? *song.track_count_field : uint16_t(song.track_count());
    const uint16_t timebase = song.timebase ? *song.timebase : 48;
    out[0x208] = uint8_t(count);
    out[0x209] = uint8_t(count >> 8);
    out[0x20A] = uint8_t(timebase);
    out[0x20B] = uint8_t(timebase >> 8);
    out[0x20C] = uint8_t(song.tempo);
    out[0x20D] = uint8_t(song.tempo >> 8);
    out[0x20E] = 4;
    out[0x20F] = 4;
    out[0x210] = song.key;
    out[0x211] = uint8_t(song.play_bias);
    for (size_t i = 0; i < 16; ++i) out[0x218 + i] = 0x40;
    put_name(out, 0x298, song.gsd_name);
    put_name(out, 0x2A8, song.gsd_b_name);
    put_name(out, 0x2B8, song.cm6_name);
    for (size_t i = 0; i < 128; ++i) {
        put_text(out, 0x318 + 16 * i, song.rhythm[i].name, 14);
        out[0x318 + 16 * i + 14] = song.rhythm[i].note;
    }
    for (size_t i = 0; i < 8; ++i) {
        // Here an entry's 48 bytes are 23 of memo and 25 of body, against 24 and 24 in the 2.0
        // header. A short body is filled with F7, which also ends it.
        put_text(out, 0xB18 + 48 * i, song.user_exclusive[i].memo, 23);
        for (size_t j = 0; j < 25; ++j) {
            const std::vector<uint8_t>& body = song.user_exclusive[i].body;
            out[0xB18 + 48 * i + 23 + j] = j < body.size() ? body[j] : 0xF7;
        }
    }
    return out;
}

std::vector<uint8_t> SongBuilder::build() const {
    const bool rcp3 = format == SongFormat::g18 || format == SongFormat::g36;
    if (rcp3) {
        std::vector<uint8_t> out = rcp3_header(*this);
        for (int t = 0; t < track_count(); ++t) {
            // Track numbers in the file start at 1.
            std::vector<uint8_t> b = tracks[size_t(t)].build(true, t + 1);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    std::vector<uint8_t> out(1414, 0);
    const std::string m = magic.empty() ? std::string(rcp_magic) : magic;
    for (size_t i = 0; i < 28; ++i) out[i] = i < m.size() ? uint8_t(m[i]) : 0;
    if (format == SongFormat::r36) out[0x1E6] = 36;
    // The two halves of the timebase lie apart in this header: 480 puts 0xE0 at 0x1C0 and 0x01 at
    // 0x1E7. When it is not set, both stay 0.
    if (timebase) {
        out[0x1C0] = uint8_t(*timebase);
        out[0x1E7] = uint8_t(*timebase >> 8);
    }
    put_text(out, 0x20, title, 64);
    for (size_t k = 0; k < 12; ++k) put_text(out, 96 + 28 * k, memo[k], 28);
    out[0x1C1] = uint8_t(tempo);
    out[0x1C4] = key;
    out[0x1C5] = uint8_t(play_bias);
    // The two control file names stand in the opposite order to the 3.0 header's.
    put_name(out, 0x1C6, cm6_name);
    put_name(out, 0x1D6, gsd_name);
    for (size_t i = 0; i < 32; ++i) {
        put_text(out, 0x206 + 16 * i, rhythm[i].name, 14);
        out[0x206 + 16 * i + 14] = rhythm[i].note;
    }
    for (size_t i = 0; i < 8; ++i) {
        put_text(out, 0x406 + 48 * i, user_exclusive[i].memo, 24);
        for (size_t j = 0; j < 24; ++j) {
            out[0x406 + 48 * i + 24 + j] = j < user_exclusive[i].body.size() ? user_exclusive[i].body[j] : 0xF7;
        }
    }
    // Tracks follow directly, with nothing between them, and empty ones are written too, so tracks
    // must hold at least track_count() entries.
    for (int t = 0; t < track_count(); ++t) {
        std::vector<uint8_t> b = tracks[size_t(t)].build();
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

bool SongBuilder::write(const std::string& path) const {
    std::vector<uint8_t> bytes = build();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and a failure that shows only when the last
    // bytes are flushed also gives false.
    return std::fclose(f) == 0 && ok;
}

// Every byte the module is sent a data byte of its own: consecutive bytes
// differ, and no two fields start alike.
static void fill_distinct(std::vector<uint8_t>& out, size_t from, uint8_t seed) {
    // The remainder by 127 keeps each byte at 126 or less, so none can pass for a status byte.
    // With seed 0, offsets 128 and 129 hold 37 and 74; the pattern repeats after 127 bytes.
    for (size_t i = from; i < out.size(); ++i) out[i] = uint8_t((i * 37 + seed) % 127);
}

// Another seed gives a file of the same size and head with other data, so a test can tell two
// files apart.
std::vector<uint8_t> make_cm6_file(uint8_t seed) {
    std::vector<uint8_t> out(0x5843, 0);
    fill_distinct(out, 0x80, seed);
    const std::string head = "COME ON MUSIC";
    std::copy(head.begin(), head.end(), out.begin());
    out[0x10] = 'R';
    out[0x11] = ' ';
    const std::string module = "CM-64";
    std::copy(module.begin(), module.end(), out.begin() + 0x12);
    return out;
}

std::vector<uint8_t> make_gsd_file(uint8_t seed) {
    std::vector<uint8_t> out(0x0A71, 0);
    // The data starts at 0x20, beyond both head texts, so the bytes between and after them stay 0.
    fill_distinct(out, 0x20, seed);
    const std::string head = "COME ON MUSIC";
    std::copy(head.begin(), head.end(), out.begin());
    const std::string gs = "GS CONTROL 1.0";
    std::copy(gs.begin(), gs.end(), out.begin() + 0x0E);
    return out;
}

// Saves bytes as they are, for files that do not come from a SongBuilder, and reports failure as
// SongBuilder::write does.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
