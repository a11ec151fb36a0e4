// An output for the board that keeps what it is told instead of playing it:
// every byte with the interface it came from, the interfaces opened, the
// timer loads, the window's titles. Installed for the life of the object;
// one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/host_output.h"

struct RecordedOutput {
    std::vector<MidiByteOut> bytes;
    std::vector<MidiInterface> opened;
    int timer_loads = 0;
    int silences = 0;
    std::vector<std::string> titles;
    std::vector<int> songs_opened;   // descriptors
};

class RecordingOutput {
public:
    RecordingOutput();
    ~RecordingOutput();
    RecordingOutput(const RecordingOutput&) = delete;
    RecordingOutput& operator=(const RecordingOutput&) = delete;

    RecordedOutput& recorded();
    // The bytes that interface sent, in order.
    std::vector<uint8_t> bytes_from(MidiInterface which) const;
};
