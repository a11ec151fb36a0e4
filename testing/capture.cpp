/*
 * Parses a run's captured MIDI text into messages and answers questions about the notes in them.
 * read_capture comes first, since it puts running status back and the other functions then test
 * bytes[0] as a status byte. Notes are counted in maps keyed by channel and key, with port B's
 * channels shifted up by 16. module_silencing is the one definition of the closing messages; the
 * tail check compares against it, and both trimming and the left-over-note report depend on that
 * check.
 */
#include "testing/capture.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

std::vector<CapturedMessage> read_capture(const std::filesystem::path& path) {
    std::vector<CapturedMessage> out;
    std::ifstream in(path);
    std::string line;
    uint8_t running_of[2] = {0, 0};   // each port's wire has its own
    while (std::getline(in, line)) {
        std::istringstream s(line);
        CapturedMessage m;
        s >> m.time_us >> m.tick;
        std::string hex;
        while (s >> hex) {
            // A byte is two digits; a port is one letter.
            if (hex.size() == 1 && m.bytes.empty() && !m.port_shown) {
                m.port = hex == "B" ? 1 : 0;
                m.port_shown = true;
                continue;
            }
            m.bytes.push_back(uint8_t(std::stoul(hex, nullptr, 16)));
        }
        // A blank line, or one with no bytes after its times, yields no message, so bytes[0] below
        // exists.
        if (m.bytes.empty()) continue;
        uint8_t& running = running_of[m.port];
        if (m.bytes[0] < 0x80 && running != 0) {
            m.bytes.insert(m.bytes.begin(), running);
            m.status_added = true;
        }
        // Only channel statuses are remembered, so a clock (F8) between two notes does not disturb
        // the running status.
        if (m.bytes[0] >= 0x80 && m.bytes[0] < 0xF0) running = m.bytes[0];
        out.push_back(m);
    }
    return out;
}

std::vector<CapturedMessage> note_ons(const std::vector<CapturedMessage>& capture, int64_t from_us, int64_t to_us) {
    std::vector<CapturedMessage> out;
    for (const CapturedMessage& m : capture) {
        if (m.is_note_on() && m.time_us >= from_us && m.time_us < to_us) out.push_back(m);
    }
    return out;
}

std::map<int, int> sounding_at(const std::vector<CapturedMessage>& capture, int64_t time_us) {
    std::map<int, int> on;
    for (const CapturedMessage& m : capture) {
        // Stopping here relies on the capture being in time order.
        if (m.time_us > time_us) break;
        // Status 91 with key 60 on port B gives (1 + 16) * 128 + 60 = 2236. Shorter messages get
        // 0, which is harmless because they are neither note-on nor note-off.
        int key = (m.bytes.size() > 1) ? ((m.bytes[0] & 0x0F) + 16 * m.port) * 128 + m.bytes[1] : 0;
        if (m.is_note_on()) ++on[key];
        if (m.is_note_off() && on[key] > 0) --on[key];
    }
    // Ended notes remain in the map with count 0, so they are dropped here; erase returns the next
    // iterator, which keeps the walk valid.
    for (auto it = on.begin(); it != on.end();) it = it->second == 0 ? on.erase(it) : std::next(it);
    return on;
}

std::vector<std::vector<uint8_t>> module_silencing() {
    std::vector<std::vector<uint8_t>> out;
    for (uint8_t channel = 0; channel < 16; ++channel)
        for (uint8_t controller : {123, 120}) out.push_back({uint8_t(0xB0 | channel), controller, 0});
    return out;
}

namespace {

// The silencing's lines at the end: one set for each port the capture has.
size_t silencing_lines(const std::vector<CapturedMessage>& capture) {
    bool port_b = false;
    for (const CapturedMessage& m : capture) port_b |= m.port == 1;
    return module_silencing().size() * (port_b ? 2 : 1);
}

bool ends_with_silencing(const std::vector<CapturedMessage>& capture) {
    const std::vector<std::vector<uint8_t>> tail = module_silencing();
    const size_t lines = silencing_lines(capture);
    const size_t ports = lines / tail.size();
    // Must precede the loop, where the unsigned subtraction would wrap on a shorter capture.
    if (capture.size() < lines) return false;
    for (size_t i = 0; i < lines; ++i) {
        const CapturedMessage& m = capture[capture.size() - lines + i];
        // With two ports each message appears twice in a row, A then B: i = 0 and 1 both compare
        // with tail[0], i = 2 and 3 with tail[1].
        if (m.bytes != tail[i / ports] || (ports == 2 && m.port != i % 2)) return false;
    }
    return true;
}

}  // namespace

std::vector<CapturedMessage> without_silencing(const std::vector<CapturedMessage>& capture) {
    if (!ends_with_silencing(capture)) return capture;
    return std::vector<CapturedMessage>(capture.begin(), capture.end() - std::ptrdiff_t(silencing_lines(capture)));
}

std::string notes_left_sounding(const std::vector<CapturedMessage>& capture) {
    if (!ends_with_silencing(capture)) return "the capture does not end with the silencing";
    std::map<int, int> on;   // channel * 128 + key
    for (const CapturedMessage& m : capture) {
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 123) {
            // All notes off clears every open count on its channel and port, however many note-ons
            // of a key overlapped.
            for (auto& [key, count] : on)
                if (key / 128 == (m.bytes[0] & 0x0F) + 16 * m.port) count = 0;
        }
        const int key = m.bytes.size() > 1 ? ((m.bytes[0] & 0x0F) + 16 * m.port) * 128 + m.bytes[1] : 0;
        if (m.is_note_on()) ++on[key];
        if (m.is_note_off() && on[key] > 0) --on[key];
    }
    for (const auto& [key, count] : on) {
        if (count != 0)
            return "note " + std::to_string(key % 128) + " on channel " + std::to_string(key / 128 % 16 + 1) +
                   (key / 128 >= 16 ? " of port B" : "") + " not ended";
    }
    return "";
}
