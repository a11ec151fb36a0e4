/*
 * Compares an exported MIDI file with a capture by bringing both to lists of complete messages
 * with explicit status bytes. The capture goes through heard_messages, which fills in running
 * status; the file's tracks are flattened into one list and sorted by tick. Equal byte strings are
 * then paired occurrence by occurrence, and each pair is checked for order and, if asked, for time
 * through the tempo map. Unpaired file messages are judged next, and a count of sounding notes
 * comes last. The first check that fails returns its text.
 */
#include "testing/export_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

namespace {

using Bytes = std::vector<uint8_t>;

// The mask takes C0 to DF together, the messages with a single data byte: C5 gives C0, so 2 bytes;
// 93 gives 80, so 3. Meant for a status from 80 to EF.
size_t channel_length(uint8_t status) { return (status & 0xE0) == 0xC0 ? 2 : 3; }

std::string hex(const Bytes& bytes) {
    std::string s;
    char b[4];
    for (uint8_t x : bytes) {
        std::snprintf(b, sizeof b, "%02X ", x);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

struct FileMessage {
    uint32_t tick = 0;
    size_t track = 0;
    Bytes bytes;
};

// The file's tempo map: microseconds at each tick.
struct TempoMap {
    // Must be in ascending ticks, since both loops below stop at the first later entry.
    std::vector<std::pair<uint32_t, uint32_t>> tempos;   // tick, microseconds a quarter
    int division = 48;

    // Adds up the stretches between tempo changes, at 500000 us a quarter until the first one.
    // With division 48 and 250000 set at tick 48, tick 96 gives 500000 + 250000 = 750000 us.
    double us_at(uint32_t tick) const {
        double us = 0;
        uint32_t at = 0;
        double per_tick = 500000.0 / division;
        for (const auto& [t, q] : tempos) {
            if (t >= tick) break;
            us += double(t - at) * per_tick;
            at = t;
            per_tick = double(q) / division;
        }
        return us + double(tick - at) * per_tick;
    }
    // The slack at tick: one tick, and one more for each tempo set up to it.
    double slack_at(uint32_t tick) const {
        // Division 48 with no tempo set gives 10416.67 for slack and for longest, about 20833 us
        // together.
        double slack = 500000.0 / division;
        double longest = slack;
        for (const auto& [t, q] : tempos) {
            if (t > tick) break;
            longest = std::max(longest, double(q) / division);
            slack += double(q) / division;
        }
        return slack + longest;
    }
};

bool is_all_notes_off(const Bytes& b) { return b.size() == 3 && (b[0] & 0xF0) == 0xB0 && b[1] == 123; }

}  // namespace

std::vector<CapturedMessage> heard_messages(const std::vector<CapturedMessage>& capture) {
    std::vector<CapturedMessage> out;
    uint8_t running = 0;
    for (const CapturedMessage& line : without_silencing(capture)) {
        Bytes wire = line.wire_bytes();
        if (wire.empty()) continue;
        const uint8_t first = wire[0];
        // Real-time bytes leave running status as it is, so this test comes before the one that
        // clears it.
        if (first >= 0xF8) continue;   // real time
        CapturedMessage m = line;
        m.status_added = false;
        if (first >= 0xF0) {
            // Data bytes that follow a system message without a new status are dropped.
            running = 0;
            if (first != 0xF0) continue;   // system common, a lone F7
            if (wire.back() != 0xF7 || wire.size() == 1) wire.push_back(0xF7);
            m.bytes = wire;
            out.push_back(m);
            continue;
        }
        // After 90 3C 40, a line of 3E 40 becomes 90 3E 40, the form the file's messages are
        // compared in.
        if (first >= 0x80) running = first;
        else if (running == 0) continue;   // no status: nothing
        else wire.insert(wire.begin(), running);
        // Tested once the status is back in place, so the length includes it. A message dropped
        // here has still set the running status.
        if (wire.size() != channel_length(wire[0])) continue;   // cut short
        m.bytes = wire;
        out.push_back(m);
    }
    return out;
}

std::string export_differs_from_capture(const SmfFile& smf, const std::vector<CapturedMessage>& capture,
                                        bool times) {
    if (!smf.error.empty()) return "the file does not read: " + smf.error;
    if (smf.tracks.empty()) return "the file has no tracks";
    TempoMap map;
    map.division = smf.division;
    std::vector<FileMessage> file;
    uint32_t end_tick = 0;
    for (size_t t = 0; t < smf.tracks.size(); ++t) {
        for (const SmfEvent& e : smf.tracks[t].events) {
            end_tick = std::max(end_tick, e.tick);
            if (e.is_meta(0x51) && e.data.size() == 3 && t == 0)
                map.tempos.push_back({e.tick, uint32_t(e.data[0] << 16 | e.data[1] << 8 | e.data[2])});
            if (e.is_channel() || e.status == 0xF0) file.push_back({e.tick, t, e.data});
            if (e.status == 0xF7) return "an F7 event in track " + std::to_string(t) + ": " + hex(e.data);
        }
    }
    // The tracks merged as a reader merges them: by tick, in track order.
    std::stable_sort(file.begin(), file.end(), [](const FileMessage& a, const FileMessage& b) { return a.tick < b.tick; });

    // The k-th occurrence of a message on the wire is its k-th in the file:
    // the file's tick follows the wire's order.
    const std::vector<CapturedMessage> heard = heard_messages(capture);
    // The indices go in by merged order, so each list of places ascends and its k-th entry is the
    // k-th occurrence.
    std::map<Bytes, std::vector<size_t>> in_file;
    for (size_t i = 0; i < file.size(); ++i) in_file[file[i].bytes].push_back(i);
    std::map<Bytes, size_t> taken;
    std::vector<bool> matched(file.size(), false);
    uint32_t last_tick = 0;
    bool origin_set = false;
    double origin_file_us = 0;
    int64_t origin_capture_us = 0;
    for (size_t h = 0; h < heard.size(); ++h) {
        const CapturedMessage& m = heard[h];
        size_t& k = taken[m.bytes];
        const std::vector<size_t>& places = in_file[m.bytes];
        // A message the file lacks gets an empty list from the lookup above, so it is reported
        // here too.
        if (k >= places.size())
            return "sent at " + std::to_string(m.time_us) + " us and not in the file: " + hex(m.bytes);
        const FileMessage& f = file[places[k++]];
        // f refers into the vector itself, so its distance from the start is its index.
        matched[size_t(&f - file.data())] = true;
        if (f.tick < last_tick)
            return "the file goes back to tick " + std::to_string(f.tick) + " from " + std::to_string(last_tick) +
                   " at " + hex(m.bytes) + " (sent at " + std::to_string(m.time_us) + " us)";
        last_tick = f.tick;
        // Both clocks count from the first paired message, so silence before it on either side
        // does not matter.
        if (!origin_set) {
            origin_set = true;
            origin_file_us = map.us_at(f.tick);
            origin_capture_us = m.time_us;
        }
        const double file_us = map.us_at(f.tick) - origin_file_us;
        const double run_us = double(m.time_us - origin_capture_us);
        // An exclusive is whole (and stands in the file) when the byte that
        // ends it arrives, at the latest with the next message heard.
        double run_end_us = run_us;
        // The last exclusive has no next message to bound it, so its upper limit is left open.
        if (m.bytes[0] == 0xF0)
            run_end_us = h + 1 < heard.size() ? double(heard[h + 1].time_us - origin_capture_us) : 1e300;
        const double slack = map.slack_at(f.tick);
        // With a slack of 20833 us, a note sent at 500000 us may stand anywhere from 479167 to
        // 520833 us.
        if (times && (file_us < run_us - slack || file_us > run_end_us + slack))
            return hex(m.bytes) + " sent at " + std::to_string(m.time_us - origin_capture_us) +
                   " us into the run stands at " + std::to_string(int64_t(file_us)) + " us (tick " +
                   std::to_string(f.tick) + ")";
    }
    for (size_t i = 0; i < file.size(); ++i) {
        if (matched[i]) continue;
        // The machine's all-notes-off for a note still sounding at the end.
        if (is_all_notes_off(file[i].bytes) && file[i].tick == end_tick) continue;
        return "in the file at tick " + std::to_string(file[i].tick) + " of track " + std::to_string(file[i].track) +
               " and never sent: " + hex(file[i].bytes);
    }

    std::map<int, int> on;   // channel * 128 + key
    for (const FileMessage& f : file) {
        const Bytes& b = f.bytes;
        if (b.size() != 3) continue;
        const uint8_t kind = b[0] & 0xF0;
        // Key 60 on the second channel is 1 * 128 + 60 = 188; the report at the end takes it apart
        // again.
        const int key = (b[0] & 0x0F) * 128 + b[1];
        // Controllers 120 and 123 to 127 end every note of their channel.
        if (kind == 0xB0 && (b[1] == 120 || b[1] >= 123)) {
            for (auto& [k, count] : on)
                if (k / 128 == (b[0] & 0x0F)) count = 0;
        } else if (kind == 0x90 && b[2] != 0) {
            ++on[key];
        } else if ((kind == 0x90 || kind == 0x80) && on[key] > 0) {
            // Reached only with a note sounding, so a stray note-off cannot push the count below
            // zero and hide a later note-on.
            --on[key];
        }
    }
    for (const auto& [key, count] : on)
        if (count != 0)
            return "read in track order, note " + std::to_string(key % 128) + " on channel " +
                   std::to_string(key / 128 + 1) + " is left sounding";
    return "";
}
