// --render: the run through the built-in synthesizer into a sound file, 44.1
// kHz, 16-bit stereo, in step with the virtual clock: a WAV file written
// here, or the same frames handed to the encoder (sound_encoder.cpp) for
// FLAC, Ogg Vorbis, Opus or MP3, tagged with the song's title.
//
// The synthesizer has no audio output of its own here: before each message is
// handed to it, the audio up to the sample of the message's time (the
// microsecond its first byte went out) is rendered and written, so the file
// is the run as it would have sounded, sample for sample. Sample 0 is the
// moment the machine started. At the end about a second more is rendered, for
// the release and the reverb of the last notes.
//
//   0  "RIFF" size-8 "WAVE"
//  12  "fmt " 16, PCM 1, channels 2, rate 44100, bytes/s, block 4, bits 16
//  36  "data" size, then the frames, little-endian left/right pairs
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "host/shared/host_log.h"
#include "host/shared/output_file.h"
#include "host/shared/synth.h"
#include "host/desktop/sound_encoder.h"
#include "host/shared/render.h"
#include "machine/keyboard.h"
#include "machine/vga.h"

namespace {

constexpr uint32_t sample_rate = 44100;
constexpr int channels = 2;
constexpr int frame_bytes = channels * 2;
constexpr uint32_t header_bytes = 44;
constexpr int64_t tail_frames = sample_rate;   // the second after the run
constexpr int chunk_frames = 4096;
// The sizes of a RIFF file are 32-bit: a little over 6 hours of audio.
constexpr uint64_t data_bytes_max = 0xFFFFFFFFull - (header_bytes - 8);

void put_le(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

void wav_header(uint8_t* h, uint64_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, uint32_t(data_bytes + header_bytes - 8), 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);
    put_le(h + 22, channels, 2);
    put_le(h + 24, sample_rate, 4);
    put_le(h + 28, sample_rate * frame_bytes, 4);
    put_le(h + 32, frame_bytes, 2);
    put_le(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, uint32_t(data_bytes), 4);
}

int64_t frame_at(int64_t time_us) { return time_us <= 0 ? 0 : time_us * sample_rate / 1000000; }

// The song's title as UTF-8, as the text layer would show it.
std::string title_utf8() {
    if (!program_probe().song_texts) return "";
    SongTexts texts;
    program_probe().song_texts(texts);
    char utf8[text_utf8_max_cells * 3 + 1];
    texts.title.resize(std::min<size_t>(texts.title.size(), text_utf8_max_cells));
    const int length = vga_text_utf8(texts.title.c_str(), utf8, sizeof utf8);
    return std::string(utf8, size_t(std::max(length, 0)));
}

class Render final : public FileSink {
public:
    Render(OutputFile file, std::unique_ptr<SynthSink> synth, RenderFormat format)
        : file_(std::move(file)), synth_(std::move(synth)), format_(format) {}
    ~Render() override {
        encoder_.reset();
        output_file_discard(file_);
    }

    void piece(const MidiStreamEvent& event) override {
        if (event.piece != MidiPiece::message && event.piece != MidiPiece::realtime) return;
        render_to(frame_at(event.message.time_us));
        synth_->message(event.message);
    }

    void all_notes_off(const MidiStreamEvent& event) override { piece(event); }

    bool finish(bool write, uint32_t, int64_t end_us) override {
        if (!write || file_.fd < 0) {
            encoder_.reset();
            output_file_discard(file_);
            return !write;
        }
        render_to(frame_at(end_us) + tail_frames);
        if (format_ != RenderFormat::wav) {
            std::string why;
            if (!file_.failed && (!encoder_ready() || !encoder_->close(why))) fail(why);
            encoded_frames_ = encoder_ ? encoder_->frames_written() : 0;
            encoder_.reset();
            if (file_.failed) return false;
            return output_file_commit(file_);
        }
        uint8_t header[header_bytes];
        wav_header(header, uint64_t(frames_) * frame_bytes);
        // Into a pipe or a device the header went first with the sizes of a
        // stream of unknown length, and stays so.
        if (!file_.in_place && !output_file_write_at(file_, 0, header, header_bytes)) return false;
        return output_file_commit(file_);
    }

    const OutputFile& file() const override { return file_; }

    std::string summary() const override {
        char line[96];
        const int64_t tenths = (frames_ * 10 + sample_rate / 2) / sample_rate;
        if (format_ == RenderFormat::wav)
            std::snprintf(line, sizeof line, "%d:%02d.%d, %lld frames of 44.1 kHz 16-bit stereo", int(tenths / 600),
                          int(tenths / 10 % 60), int(tenths % 10), (long long)frames_);
        else
            std::snprintf(line, sizeof line, "%d:%02d.%d, %s, %lld frames of %s stereo", int(tenths / 600),
                          int(tenths / 10 % 60), int(tenths % 10), sound_format_name(format_),
                          (long long)encoded_frames_, format_ == RenderFormat::opus ? "48 kHz" : "44.1 kHz");
        return line;
    }

private:
    // The encoder starts at the first sound, when the song (and its title)
    // has loaded.
    bool encoder_ready() {
        if (encoder_) return true;
        std::string why;
        encoder_ = SoundEncoder::open(file_, format_, title_utf8(), why);
        if (!encoder_) fail(why);
        return encoder_ != nullptr;
    }

    // One line, once, unless the file said it already; the run ends.
    void fail(const std::string& why) {
        if (!file_.failed && !why.empty()) host_midi_warn("cannot render %s: %s", file_.path.c_str(), why.c_str());
        file_.failed = true;
    }

    void render_to(int64_t frame) {
        while (frames_ < frame && !file_.failed) {
            if (format_ == RenderFormat::wav && uint64_t(frames_ + 1) * frame_bytes > data_bytes_max) {
                host_midi_warn("%s: more than a WAV file can hold (about 6 hours); cut it with --until or "
                               "--max-passes", file_.path.c_str());
                file_.failed = true;
            } else {
                const int n = int(std::min<int64_t>({frame - frames_, chunk_frames,
                                                     format_ == RenderFormat::wav
                                                         ? int64_t(data_bytes_max / frame_bytes) - frames_
                                                         : int64_t(chunk_frames)}));
                synth_->render(buffer_, n);
                if (format_ != RenderFormat::wav) {
                    std::string why;
                    if (encoder_ready() && encoder_->write(buffer_, n, why)) frames_ += n;
                    else fail(why);
                } else if (output_file_write(file_, buffer_, size_t(n) * frame_bytes)) {
                    // The file is little-endian; so is every host this runs on.
                    frames_ += n;
                }
            }
            // The file is the run's purpose: without it the run is for nothing.
            if (file_.failed) keyboard_request_quit();
        }
    }

    OutputFile file_;
    std::unique_ptr<SynthSink> synth_;
    RenderFormat format_;
    std::unique_ptr<SoundEncoder> encoder_;   // not WAV: from the first sound
    int64_t frames_ = 0;                      // rendered so far, at 44.1 kHz
    int64_t encoded_frames_ = 0;              // in the file, at its own rate
    int16_t buffer_[chunk_frames * channels] = {};
};

}  // namespace

int64_t wav_render_length_max_us() {
    return (int64_t(data_bytes_max / frame_bytes) - tail_frames) * 1000000 / sample_rate;
}

std::unique_ptr<FileSink> make_render(const HostSettings& settings) {
    const std::string& path = settings.render_path;
    const RenderFormat format = render_format_for(path, settings.render_format);
    // Without the encoder the run would be for nothing: said before it starts.
    std::string why;
    if (format != RenderFormat::wav && !SoundEncoder::available(format, why)) {
        host_midi_warn("cannot render %s: %s", path.c_str(), why.c_str());
        return nullptr;
    }
    OutputFile file;
    if (!output_file_open(file, path)) return nullptr;
    std::unique_ptr<SynthSink> synth =
        SynthSink::create(SynthOptions{settings.soundfont, "none", nullptr, false, path});
    if (!synth) {
        // A synthesizer that cannot start has said so, naming the render.
        output_file_discard(file);
        return nullptr;
    }
    if (format == RenderFormat::wav) {
        uint8_t header[header_bytes];
        wav_header(header, file.in_place ? data_bytes_max : 0);
        if (!output_file_write(file, header, header_bytes)) {
            output_file_discard(file);
            return nullptr;
        }
    }
    return std::make_unique<Render>(std::move(file), std::move(synth), format);
}
