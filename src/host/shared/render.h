// --render: the run through the synthesizer into a sound file (the desktop:
// host/desktop/wav_render.cpp and sound_encoder.cpp; the page writes WAV).
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "host/shared/output_file.h"
#include "machine/settings.h"

// The format a render into path makes: the one asked for, else the one
// whose word the name's extension is (in any case: .flac .ogg .opus .mp3),
// else WAV (also for a device or standard output).
inline RenderFormat render_format_for(const std::string& path, RenderFormat asked) {
    if (asked != RenderFormat::by_name) return asked;
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return RenderFormat::wav;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (size_t f = 1; f < std::size(render_format_words); ++f)
        if (extension == render_format_words[f]) return RenderFormat(f);
    return RenderFormat::wav;
}

// The render of settings.render_path in its format, with settings'
// SoundFont; the song's title is read (program_probe().song_texts) before the
// first sound. Nullptr, after its line, when the file cannot be made.
std::unique_ptr<FileSink> make_render(const HostSettings& settings);
// The longest run a WAV file holds, its second of tail left out (the other
// formats have no such bound).
int64_t wav_render_length_max_us();
