// What the hosts' outputs ask of the program while a run goes on: the one way
// from a host back up into the program, as a table of its own. The program
// sets it once, before machine_start (machine_set_program_probe); the capture,
// the MIDI file, the render's length check and the progress line read it
// through program_probe(), per message at most. A slot left null is asked of
// nobody: the output does without (tests that drive an output alone).
// machine_reset empties it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The song's texts as its file holds them (Shift-JIS bytes, trailing spaces
// and zeros cut), for the names inside an exported MIDI file.
struct SongTexts {
    std::string title;
    std::vector<std::string> memo_lines;        // the memo lines that are not blank
    std::array<std::string, 36> track_names;    // each track's comment (18 or 36 of them)
};

struct ProgramProbe {
    uint32_t (*tick_count)() = nullptr;     // the sequencer's song time
    uint32_t (*run_ticks)() = nullptr;      // ticks the song has run, never going back
    int (*sending_track)() = nullptr;       // whose event sends now: 0..35, -1 the main loop
    uint32_t (*tick_length)() = nullptr;    // PIT input clocks a tick lasts
    uint32_t (*song_end)() = nullptr;       // the song time the song will end at
    void (*song_texts)(SongTexts& texts) = nullptr;
    uint16_t (*timebase)() = nullptr;       // ticks per quarter note the song plays at (48 when unset)
};

void machine_set_program_probe(const ProgramProbe& probe);
const ProgramProbe& program_probe();
