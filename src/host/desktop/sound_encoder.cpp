// libsndfile writes through callbacks here, onto the OutputFile: the
// temporary file (a seek back, as FLAC makes to finish its header, is a
// write at an offset) or, in place, a device or a pipe, where only the next
// byte may be written.
//
// Opus streams run at 48 kHz: the 44.1 kHz frames are resampled by a
// windowed sinc (32 taps in 160 phases, flat to 20 kHz) on the way.
#include "host/desktop/sound_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/desktop/libraries.h"

namespace {

constexpr int input_rate = 44100;
constexpr int opus_rate = 48000;
constexpr int channels = 2;

// 44.1 kHz to 48 kHz: output frame m stands at input frame m * down / up.
class Resampler {
public:
    Resampler() {
        constexpr double pi = 3.14159265358979323846;
        constexpr double cutoff = 0.45;   // of the input's rate: 19.8 kHz
        for (int phase = 0; phase < up; ++phase) {
            double sum = 0;
            for (int j = 0; j < taps; ++j) {
                const double d = double(phase) / up + (half - 1 - j);
                const double x = 2 * cutoff * d;
                const double sinc = d == 0 ? 1 : std::sin(pi * x) / (pi * x);
                const double window = 0.42 + 0.5 * std::cos(pi * d / half) + 0.08 * std::cos(2 * pi * d / half);
                table_[phase][j] = sinc * window;
                sum += table_[phase][j];
            }
            for (int j = 0; j < taps; ++j) table_[phase][j] /= sum;   // unity gain in every phase
        }
        // Frames before the first are silence.
        in_.assign(size_t(half - 1) * channels, 0.0f);
        first_ = -(half - 1);
    }

    // Takes count frames and gives every output frame whose taps are all in.
    void feed(const int16_t* frames, int count, std::vector<float>& out) {
        for (int i = 0; i < count * channels; ++i) in_.push_back(frames[i] / 32768.0f);
        taken_ += count;
        produce(taken_, out);
    }

    // The last frames, with silence after the input.
    void flush(std::vector<float>& out) {
        in_.insert(in_.end(), size_t(half) * channels, 0.0f);
        produce(taken_ + half, out);
    }

private:
    static constexpr int up = 160, down = 147, half = 16, taps = 2 * half;

    // Output frames while their last tap is below available input frames,
    // and never past the input's own length at the output rate.
    void produce(int64_t available, std::vector<float>& out) {
        const int64_t last = taken_ * up / down;   // output frames the input makes
        out.clear();
        while (next_ < last) {
            const int64_t position = next_ * down;
            const int64_t i = position / up;
            if (i + half >= available) break;
            const double* w = table_[position % up];
            const float* x = &in_[size_t(i - half + 1 - first_) * channels];
            double left = 0, right = 0;
            for (int j = 0; j < taps; ++j) {
                left += w[j] * x[2 * j];
                right += w[j] * x[2 * j + 1];
            }
            out.push_back(float(left));
            out.push_back(float(right));
            ++next_;
        }
        // The frames no output frame needs again go.
        const int64_t needed = next_ * down / up - half + 1;
        if (needed - first_ > 8192) {
            in_.erase(in_.begin(), in_.begin() + (needed - first_) * channels);
            first_ = needed;
        }
    }

    double table_[up][taps];
    std::vector<float> in_;   // interleaved, from input frame first_
    int64_t first_ = 0;
    int64_t taken_ = 0;       // input frames fed
    int64_t next_ = 0;        // the next output frame
};

struct Format {
    int sndfile;
    int rate;
    const char* name;
};

Format format_of(RenderFormat format) {
    switch (format) {
    case RenderFormat::flac: return {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, input_rate, "FLAC"};
    case RenderFormat::ogg: return {SF_FORMAT_OGG | SF_FORMAT_VORBIS, input_rate, "Ogg Vorbis"};
    case RenderFormat::opus: return {SF_FORMAT_OGG | SF_FORMAT_OPUS, opus_rate, "Opus"};
    case RenderFormat::mp3: return {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, input_rate, "MP3"};
    case RenderFormat::by_name:
    case RenderFormat::wav: break;
    }
    return {SF_FORMAT_WAV | SF_FORMAT_PCM_16, input_rate, "WAV"};
}

// Where libsndfile stands in the file. Its stream begins at start (after a
// tag written before it), which it sees as offset 0.
struct Place {
    OutputFile* file;
    uint64_t start = 0;
    uint64_t at = 0;
};

sf_count_t io_length(void* user) {
    const Place& p = *static_cast<Place*>(user);
    return sf_count_t(p.file->end - p.start);
}

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    Place& p = *static_cast<Place*>(user);
    const int64_t from = whence == SEEK_CUR ? int64_t(p.at) : whence == SEEK_END ? int64_t(p.file->end) : int64_t(p.start);
    const int64_t to = from + offset;
    // In place only the next byte can be written.
    if (to < int64_t(p.start) || (p.file->in_place && uint64_t(to) != p.file->end)) return -1;
    p.at = uint64_t(to);
    return to - int64_t(p.start);
}

sf_count_t io_read(void* bytes, sf_count_t count, void* user) {
    Place& p = *static_cast<Place*>(user);
    if (p.file->in_place || p.file->fd < 0) return 0;
    const ssize_t n = ::pread(p.file->fd, bytes, size_t(count), off_t(p.at));
    if (n <= 0) return 0;
    p.at += uint64_t(n);
    return n;
}

sf_count_t io_write(const void* bytes, sf_count_t count, void* user) {
    Place& p = *static_cast<Place*>(user);
    OutputFile& f = *p.file;
    const size_t n = size_t(count);
    if (p.at == f.end) {
        if (!output_file_write(f, bytes, n)) return 0;
    } else {
        if (!output_file_write_at(f, p.at, bytes, n)) return 0;
        f.end = std::max<uint64_t>(f.end, p.at + n);
    }
    p.at += n;
    return count;
}

sf_count_t io_tell(void* user) {
    const Place& p = *static_cast<Place*>(user);
    return sf_count_t(p.at - p.start);
}

SF_VIRTUAL_IO file_io = {io_length, io_seek, io_read, io_write, io_tell};

// An ID3v2.4 tag with the title in UTF-8, put before an MP3 stream
// (libsndfile would tag it as Latin-1).
std::string id3_title_tag(const std::string& title) {
    auto syncsafe = [](uint32_t n) {
        return std::string{char(n >> 21 & 0x7F), char(n >> 14 & 0x7F), char(n >> 7 & 0x7F), char(n & 0x7F)};
    };
    const std::string text = '\x03' + title;   // 3: UTF-8
    const std::string frame = "TIT2" + syncsafe(uint32_t(text.size())) + std::string(2, '\0') + text;
    return "ID3" + std::string{'\x04', '\0', '\0'} + syncsafe(uint32_t(frame.size())) + frame;
}

}  // namespace

struct SoundEncoderParts {
    const SndfileLibrary* sf = nullptr;
    SNDFILE* stream = nullptr;
    Place place;
    Format format{};
    bool resampled = false;   // 48 kHz
    bool as_floats = false;   // handed over as floats
    Resampler resampler;
    std::vector<float> floats;
    int64_t frames = 0;
};

const char* sound_format_name(RenderFormat format) { return format_of(format).name; }

bool SoundEncoder::available(RenderFormat format, std::string& why) {
    const char* missing = nullptr;
    const SndfileLibrary* sf = sndfile_library(&missing);
    if (!sf) {
        why = std::string(missing) + " (Debian: libsndfile1)";
        return false;
    }
    const Format f = format_of(format);
    SF_INFO info{};
    info.samplerate = f.rate;
    info.channels = channels;
    info.format = f.sndfile;
    if (!sf->sf_format_check(&info)) {
        why = std::string("this libsndfile makes no ") + f.name;
        return false;
    }
    return true;
}

std::unique_ptr<SoundEncoder> SoundEncoder::open(OutputFile& file, RenderFormat format, const std::string& title,
                                                 std::string& why) {
    if (!available(format, why)) return nullptr;
    auto parts = std::make_unique<SoundEncoderParts>();
    parts->sf = sndfile_library();
    parts->format = format_of(format);
    parts->resampled = parts->format.rate != input_rate;
    const bool mp3 = format == RenderFormat::mp3;
    if (mp3 && !title.empty()) {
        const std::string tag = id3_title_tag(title);
        if (!output_file_write(file, tag.data(), tag.size())) return nullptr;
    }
    parts->place.file = &file;
    parts->place.start = parts->place.at = file.end;
    SF_INFO info{};
    info.samplerate = parts->format.rate;
    info.channels = channels;
    info.format = parts->format.sndfile;
    parts->stream = parts->sf->sf_open_virtual(&file_io, SFM_WRITE, &info, &parts->place);
    if (!parts->stream) {
        why = parts->sf->sf_strerror(nullptr);
        return nullptr;
    }
    if (!title.empty() && !mp3) parts->sf->sf_set_string(parts->stream, SF_STR_TITLE, title.c_str());
    // This libsndfile's MP3 encoder garbles 16-bit samples; it takes floats,
    // which hold them exactly.
    parts->as_floats = parts->resampled || mp3;
    return std::unique_ptr<SoundEncoder>(new SoundEncoder(std::move(parts)));
}

SoundEncoder::SoundEncoder(std::unique_ptr<SoundEncoderParts> parts) : parts_(std::move(parts)) {}

SoundEncoder::~SoundEncoder() {
    if (parts_->stream) parts_->sf->sf_close(parts_->stream);
}

bool SoundEncoder::write(const int16_t* frames, int count, std::string& why) {
    SoundEncoderParts& p = *parts_;
    if (!p.stream) return false;
    sf_count_t asked = count, done = 0;
    if (p.resampled) {
        p.resampler.feed(frames, count, p.floats);
    } else if (p.as_floats) {
        p.floats.resize(size_t(count) * channels);
        for (size_t i = 0; i < p.floats.size(); ++i) p.floats[i] = frames[i] / 32768.0f;
    }
    if (p.as_floats) {
        asked = sf_count_t(p.floats.size() / channels);
        done = asked == 0 ? 0 : p.sf->sf_writef_float(p.stream, p.floats.data(), asked);
    } else {
        done = p.sf->sf_writef_short(p.stream, frames, count);
    }
    p.frames += done;
    if (done == asked) return true;
    // A write the file refused has said so already.
    if (!p.place.file->failed) why = p.sf->sf_strerror(p.stream);
    return false;
}

bool SoundEncoder::close(std::string& why) {
    SoundEncoderParts& p = *parts_;
    if (!p.stream) return false;
    bool ok = true;
    if (p.resampled) {
        p.resampler.flush(p.floats);
        const sf_count_t asked = sf_count_t(p.floats.size() / channels);
        const sf_count_t done = asked == 0 ? 0 : p.sf->sf_writef_float(p.stream, p.floats.data(), asked);
        p.frames += done;
        ok = done == asked;
    }
    // The encoders give their last pages, and FLAC its header, at the close.
    const int error = p.sf->sf_close(p.stream);
    p.stream = nullptr;
    ok = ok && error == 0 && !p.place.file->failed;
    if (!ok && !p.place.file->failed) why = p.sf->sf_strerror(nullptr);
    return ok;
}

int64_t SoundEncoder::frames_written() const { return parts_->frames; }
int SoundEncoder::rate() const { return parts_->format.rate; }
