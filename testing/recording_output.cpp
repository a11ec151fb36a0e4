/*
 * Provides a table of host output callbacks that note their calls in one record shared by the
 * whole file. The constructor empties the record and installs the table, and the destructor
 * installs null instead. A second object would therefore wipe what the first had gathered.
 */
#include "testing/recording_output.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

RecordedOutput record;

bool start(const HostSettings&) { return true; }
void silence() { ++record.silences; }
bool stop(bool) { return true; }
void interface_opened(MidiInterface which) { record.opened.push_back(which); }
void midi_byte(const MidiByteOut& out) { record.bytes.push_back(out); }
void list_ports() {}
void timer_loaded() { ++record.timer_loads; }
void song_opened(int fd) { record.songs_opened.push_back(fd); }
bool window_open(const HostSettings&, std::string&) { return true; }
void window_close() {}
void window_set_title(const char* utf8) { record.titles.emplace_back(utf8); }

// The entries are matched by position, so they must keep the order of HostOutput's members.
const HostOutput recording_output = {
    "recording", start, silence, stop, interface_opened, midi_byte, list_ports,
    timer_loaded, song_opened, window_open, window_close, window_set_title,
};

}  // namespace

RecordingOutput::RecordingOutput() {
    record = RecordedOutput{};
    install_host_output(&recording_output);
}

RecordingOutput::~RecordingOutput() { install_host_output(nullptr); }

// Gives the shared record itself, so later calls show through the reference.
RecordedOutput& RecordingOutput::recorded() { return record; }

std::vector<uint8_t> RecordingOutput::bytes_from(MidiInterface which) const {
    std::vector<uint8_t> bytes;
    for (const MidiByteOut& out : record.bytes)
        if (out.from == which) bytes.push_back(out.byte);
    return bytes;
}
