// --render: the run through the synthesizer into a WAV file (wav_render.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/shared/output_file.h"

// Nullptr, after its line, when the file cannot be made.
std::unique_ptr<FileSink> make_wav_render(const std::string& path, const std::string& soundfont);
// The longest run a WAV file holds, its second of tail left out.
int64_t wav_render_length_max_us();
