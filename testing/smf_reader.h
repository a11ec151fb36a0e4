// Reads a Standard MIDI File back, for the tests of --export: the header, and
// every event of every track with its absolute tick, as the file holds it.
//
//     SmfFile smf = read_smf(read_file(dir / "song.mid"));
//     EXPECT_EQ(smf.tracks[1].name, "Piano");
//     for (const SmfEvent& e : smf.tracks[1].events) if (e.is_channel()) ...
//
// Running status is understood (another writer may use it). The reader is
// strict, as the strictest players are: a file that is not well formed leaves
// `error` set, with what was read up to there. Not well formed: a header that
// is not 6 bytes, of a format other than 0..2 or a division of 0; a chunk or
// an event cut short; a status byte where a data byte belongs (in a channel
// message, or inside an exclusive's bytes other than its closing F7); a system
// message other than F0, F7 and meta as an event; a track that does not end
// with its end-of-track event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SmfEvent {
    uint32_t tick = 0;            // absolute, from the deltas
    uint8_t status = 0;           // channel status, 0xF0, 0xF7 or 0xFF (meta)
    uint8_t meta_type = 0;        // for 0xFF
    std::vector<uint8_t> data;    // channel: the whole message; F0: F0 and what follows;
                                  // F7: the bytes after the length; meta: its data

    bool is_channel() const { return status >= 0x80 && status < 0xF0; }
    bool is_meta(uint8_t type) const { return status == 0xFF && meta_type == type; }
    std::string text() const { return std::string(data.begin(), data.end()); }
};

struct SmfTrack {
    std::string name;              // the first track-name meta event
    std::vector<SmfEvent> events;
};

struct SmfFile {
    int format = -1;
    int track_count = 0;           // as the header says
    int division = 0;
    std::vector<SmfTrack> tracks;
    std::string error;             // "" when the whole file read cleanly
};

inline SmfFile read_smf(const std::string& bytes) {
    SmfFile smf;
    size_t at = 0;
    auto left = [&](size_t n) { return at + n <= bytes.size(); };
    auto u8 = [&]() { return uint8_t(bytes[at++]); };
    auto be = [&](int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | u8();
        return v;
    };
    auto varlen = [&](size_t end, uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= end) return false;
            const uint8_t b = u8();
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return true;
        }
        return false;
    };

    if (!left(14) || bytes.compare(0, 4, "MThd") != 0) {
        smf.error = "no MThd";
        return smf;
    }
    at = 4;
    const uint32_t header_length = be(4);
    smf.format = int(be(2));
    smf.track_count = int(be(2));
    smf.division = int(be(2));
    if (header_length != 6 || smf.format > 2 || smf.division == 0) {
        smf.error = "a header that is not 6 bytes of format 0..2 and a division";
        return smf;
    }
    at = 8 + header_length;

    while (left(8)) {
        const std::string id = bytes.substr(at, 4);
        at += 4;
        const uint32_t length = be(4);
        if (!left(length)) {
            smf.error = "a chunk runs past the end";
            return smf;
        }
        const size_t end = at + length;
        if (id != "MTrk") {
            at = end;
            continue;
        }
        SmfTrack track;
        uint32_t tick = 0;
        uint8_t running = 0;
        bool ended = false;
        while (at < end && !ended) {
            uint32_t delta = 0;
            if (!varlen(end, delta) || at >= end) {
                smf.error = "an event is cut short";
                return smf;
            }
            tick += delta;
            SmfEvent e;
            e.tick = tick;
            uint8_t first = u8();
            if (first < 0x80) {
                if (running == 0) {
                    smf.error = "a data byte without status";
                    return smf;
                }
                --at;
                first = running;
            }
            e.status = first;
            uint32_t n = 0;
            if (first == 0xFF) {
                if (at >= end) break;
                e.meta_type = u8();
                if (!varlen(end, n) || at + n > end) {
                    smf.error = "a meta event is cut short";
                    return smf;
                }
                running = 0;
                ended = e.meta_type == 0x2F;
            } else if (first == 0xF0 || first == 0xF7) {
                if (!varlen(end, n) || at + n > end) {
                    smf.error = "an exclusive is cut short";
                    return smf;
                }
                for (uint32_t i = 0; i < n; ++i) {
                    const uint8_t b = uint8_t(bytes[at + i]);
                    if (b >= 0x80 && !(b == 0xF7 && i + 1 == n)) {
                        smf.error = "a status byte inside an exclusive";
                        return smf;
                    }
                }
                if (first == 0xF0) e.data.push_back(0xF0);
                running = 0;
            } else if (first > 0xF0) {
                smf.error = "a system message as an event";
                return smf;
            } else {
                n = (first & 0xE0) == 0xC0 ? 1 : 2;
                if (at + n > end) {
                    smf.error = "a channel message is cut short";
                    return smf;
                }
                for (uint32_t i = 0; i < n; ++i) {
                    if (uint8_t(bytes[at + i]) >= 0x80) {
                        smf.error = "a status byte inside a channel message";
                        return smf;
                    }
                }
                e.data.push_back(first);
                running = first;
            }
            e.data.insert(e.data.end(), bytes.begin() + long(at), bytes.begin() + long(at + n));
            at += n;
            if (e.is_meta(0x03) && track.name.empty()) track.name = e.text();
            track.events.push_back(e);
        }
        if (!ended) smf.error = "a track without its end";
        else if (at != end) smf.error = "bytes after a track's end";
        at = end;
        smf.tracks.push_back(track);
    }
    if (int(smf.tracks.size()) != smf.track_count && smf.error.empty()) smf.error = "track count differs";
    return smf;
}
