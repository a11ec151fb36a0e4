// The compressed renders: the render's 16-bit stereo frames at 44.1 kHz made
// into FLAC, Ogg Vorbis, Opus or MP3 by libsndfile, and written through an
// OutputFile (so whole or not at all, or in place into a device).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/shared/output_file.h"
#include "machine/settings.h"

struct SoundEncoderParts;

class SoundEncoder {
public:
    // Whether libsndfile is there and makes format; else why not, in words.
    static bool available(RenderFormat format, std::string& why);
    // The stream begins, tagged with title (UTF-8; "" for none). Nullptr,
    // with why, when libsndfile refuses it.
    static std::unique_ptr<SoundEncoder> open(OutputFile& file, RenderFormat format, const std::string& title,
                                              std::string& why);
    ~SoundEncoder();
    // Frames of interleaved left/right samples at 44.1 kHz; false when the
    // file could not take them (its line is out, or in why).
    bool write(const int16_t* frames, int count, std::string& why);
    // The stream's end: what the encoder still holds goes out. False as write.
    bool close(std::string& why);
    // The frames at the file's own rate so far (48 kHz for Opus).
    int64_t frames_written() const;
    int rate() const;

private:
    explicit SoundEncoder(std::unique_ptr<SoundEncoderParts> parts);
    std::unique_ptr<SoundEncoderParts> parts_;
};

// What a format is called in a line: "FLAC", "Ogg Vorbis", "Opus", "MP3".
const char* sound_format_name(RenderFormat format);
