// --render in the page: the program has no synthesizer of its own here, so
// the run writes the render's score instead, and the page's synthesizer (the
// same FluidSynth, web/kavel.js) plays it into the WAV file. Each line is
// what the desktop's render does, in its order:
//
//   <frame> <bytes in hex>   render up to this frame, then hand it the message
//   <frame> B <bytes in hex>  the same for a message of port B (channels 17-32)
//   end <frames>             render up to here: the run and a second of tail
//
// Frames are at 44.1 kHz, frame 0 the moment the machine started, as in the
// desktop's WAV file. A message takes the frame the desktop's synthesizer
// gives it: the frame nearest its time, never before the one before it, and
// after 256 messages at one frame the rest a FluidSynth block (64 frames)
// later, so that FluidSynth's queue of voice changes never overflows.
#include <algorithm>
#include <cstdio>
#include <string>

#include "host/shared/midi_stream.h"
#include "host/shared/output_file.h"
#include "host/shared/render.h"

namespace {

constexpr int64_t sample_rate = 44100;
constexpr int64_t tail_frames = sample_rate;   // the second after the run
constexpr int fluid_block_frames = 64;
constexpr int max_messages_at_one_frame = 256;

int64_t frame_at(int64_t time_us) { return time_us <= 0 ? 0 : time_us * sample_rate / 1000000; }
int64_t nearest_frame(int64_t time_us) { return int64_t(double(time_us) * sample_rate / 1e6 + 0.5); }

class RenderScore final : public FileSink {
public:
    explicit RenderScore(OutputFile file) : file_(std::move(file)) {}
    ~RenderScore() override { output_file_discard(file_); }

    void piece(const MidiStreamEvent& event) override {
        if (event.piece != MidiPiece::message && event.piece != MidiPiece::realtime) return;
        const MidiMessage& m = event.message;
        if (m.length == 0 || m.bytes[0] >= 0xF8) return;   // real-time bytes: nothing to play
        int64_t frame = std::max(nearest_frame(m.time_us), last_frame_);
        if (frame > last_frame_) at_last_frame_ = 0;
        if (at_last_frame_ == max_messages_at_one_frame) {
            frame += fluid_block_frames;
            at_last_frame_ = 0;
        }
        last_frame_ = frame;
        ++at_last_frame_;
        std::string line = std::to_string(frame);
        if (m.port != 0) line += " B";
        char hex[4];
        for (size_t i = 0; i < m.length; ++i) {
            std::snprintf(hex, sizeof hex, " %02X", m.bytes[i]);
            line += hex;
        }
        line += '\n';
        output_file_write(file_, line.data(), line.size());
    }

    void all_notes_off(const MidiStreamEvent& event) override { piece(event); }

    bool finish(bool write, uint32_t, int64_t end_us) override {
        if (!write || file_.fd < 0) {
            output_file_discard(file_);
            return !write;
        }
        frames_ = frame_at(end_us) + tail_frames;
        const std::string line = "end " + std::to_string(frames_) + "\n";
        return output_file_write(file_, line.data(), line.size()) && output_file_commit(file_);
    }

    const OutputFile& file() const override { return file_; }

    std::string summary() const override {
        char line[96];
        const int64_t tenths = (frames_ * 10 + sample_rate / 2) / sample_rate;
        std::snprintf(line, sizeof line, "the score of %d:%02d.%d, %lld frames of 44.1 kHz 16-bit stereo",
                      int(tenths / 600), int(tenths / 10 % 60), int(tenths % 10), (long long)frames_);
        return line;
    }

private:
    OutputFile file_;
    int64_t frames_ = 0;
    int64_t last_frame_ = 0;     // of the message before
    int at_last_frame_ = 0;      // messages given at it
};

}  // namespace

// The sizes of a RIFF file are 32-bit: a little over 6 hours of audio.
int64_t wav_render_length_max_us() {
    constexpr int64_t frames_max = (0xFFFFFFFFll - 36) / 4;
    return (frames_max - tail_frames) * 1000000 / sample_rate;
}

// The page's renders are WAV files, whatever the settings ask.
std::unique_ptr<FileSink> make_render(const HostSettings& settings) {
    OutputFile file;
    if (!output_file_open(file, settings.render_path)) return nullptr;
    return std::make_unique<RenderScore>(std::move(file));
}
