// --export: a Standard MIDI File of the run (smf_export.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/shared/output_file.h"

// Nullptr, after its line, when the file cannot be made. The song's texts,
// timebase and each message's track and time come from the program's probe.
std::unique_ptr<FileSink> make_smf_export(const std::string& path);

// The MIDI file's tempo of a tick of tick_length PIT input clocks:
// microseconds per quarter note, at division ticks a quarter note.
uint32_t smf_tempo_us(uint32_t tick_length, uint16_t division = 48);
