// Reading the capture a run wrote (--capture=FILE): one message a line,
// "<time_us> <tick_count> <bytes in hex>", or for a song on two ports
// "<time_us> <tick_count> <A or B> <bytes in hex>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct CapturedMessage {
    int64_t time_us = 0;
    uint32_t tick = 0;
    uint8_t port = 0;            // 0 port A (also a line without a port), 1 port B
    bool port_shown = false;     // the line named its port
    // The whole message: a line that starts with a data byte continues the
    // last status (running status), which is put in front of it here.
    std::vector<uint8_t> bytes;
    bool status_added = false;   // bytes[0] is that running status, not on the line

    // The bytes as they went out on the wire.
    std::vector<uint8_t> wire_bytes() const {
        return status_added ? std::vector<uint8_t>(bytes.begin() + 1, bytes.end()) : bytes;
    }
    bool is_clock() const { return bytes.size() == 1 && bytes[0] == 0xF8; }
    bool is_note_on() const { return bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] != 0; }
    bool is_note_off() const {
        return bytes.size() == 3 &&
               ((bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0));
    }
};

std::vector<CapturedMessage> read_capture(const std::filesystem::path& path);

// The note-ons from from_us (inclusive) to to_us (exclusive).
std::vector<CapturedMessage> note_ons(const std::vector<CapturedMessage>& capture, int64_t from_us = 0,
                                      int64_t to_us = INT64_MAX);

// The notes sounding after the messages up to time_us: channel * 128 + key
// (port B's channels 16..31), with how many note-ons of it are still open.
std::map<int, int> sounding_at(const std::vector<CapturedMessage>& capture, int64_t time_us = INT64_MAX);

// What the machine sends when a run is over, after the program's own quit:
// all notes off (controller 123) and all sound off (120) on channels 1..16,
// on each port that sent anything (port A's and port B's lines in turn).
std::vector<std::vector<uint8_t>> module_silencing();
// The capture without that silencing at its end (as it is when it is there).
std::vector<CapturedMessage> without_silencing(const std::vector<CapturedMessage>& capture);
// "" when the capture ends with the silencing and every note-on in it was
// ended, by its note-off or by an all-notes-off on its channel; otherwise
// what is wrong, for the failure message.
std::string notes_left_sounding(const std::vector<CapturedMessage>& capture);
