// --render into the compressed formats: FLAC holds the WAV's samples exactly,
// Ogg Vorbis, Opus and MP3 decode to the WAV's length and near its sound,
// each tagged with the song's title in UTF-8; --render-format chooses the
// format whatever the name, and the format of a folder's files.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

const char* const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Decoded {
    bool opened = false;
    int rate = 0;
    std::vector<int16_t> samples;   // interleaved stereo
    std::string title;
    int64_t frames() const { return int64_t(samples.size() / 2); }
};

Decoded decode(const fs::path& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return d;
    d.opened = info.channels == 2;
    d.rate = info.samplerate;
    if (const char* t = sf_get_string(f, SF_STR_TITLE)) d.title = t;
    std::vector<int16_t> piece(8192);
    for (sf_count_t n; (n = sf_readf_short(f, piece.data(), 4096)) > 0;) d.samples.insert(d.samples.end(), piece.begin(), piece.begin() + n * 2);
    sf_close(f);
    return d;
}

// How near b is to a, in dB of a's power over the difference's; b is taken at
// a's rate (linear between its frames) where their rates differ.
double signal_to_noise(const Decoded& a, const Decoded& b) {
    const double step = double(b.rate) / a.rate;
    double signal = 0, noise = 0;
    for (int64_t i = 0; i < a.frames(); ++i) {
        const double at = double(i) * step;
        const int64_t j = int64_t(at);
        if (j + 1 >= b.frames()) break;
        for (int c = 0; c < 2; ++c) {
            const double x = a.samples[size_t(2 * i + c)];
            const double y = b.samples[size_t(2 * j + c)] * (1 - (at - j)) + b.samples[size_t(2 * j + 2 + c)] * (at - j);
            signal += x * x;
            noise += (x - y) * (x - y);
        }
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

class RenderFormats : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_render_formats");
    void SetUp() override {
        if (!fs::exists(soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont (tools/setup.sh installs it)";
        SongBuilder song;
        song.title = "\x96\xE9\x96\xBE Song \xB1\x87\x40";   // 夜明 Song ｱ①
        song.tracks[0].add(note(60, 48, 40, 110)).add(note(64, 48, 40, 100)).add(note(67, 96, 90, 100));
        song.tracks[1].channel = 1;
        song.tracks[1].add(rest(24)).add(note(48, 96, 90, 90)).add(note(43, 96, 90, 90));
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    }
    void TearDown() override { fs::remove_all(dir); }

    KavelResult render(const std::string& options) const {
        return run_kavel(std::string("--soundfont=") + soundfont + " " + options + " song.rcp", KavelRun().in(dir));
    }
};

TEST_F(RenderFormats, TheSamplesOfTheWavInEveryFormatTaggedWithTheTitle) {
    KavelResult r = render("--render=song.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded wav = decode(dir / "song.wav");
    ASSERT_TRUE(wav.opened);
    ASSERT_GT(wav.frames(), 44100);
    struct Case {
        const char* options;
        const char* file;
        int rate;
        double least_snr;   // dB; 0: the samples exactly
    } cases[] = {
        {"--render=song.flac", "song.flac", 44100, 0},
        {"--render=SONG.FLAC", "SONG.FLAC", 44100, 0},
        {"--render=song.ogg", "song.ogg", 44100, 20},
        {"--render=song.mp3", "song.mp3", 44100, 20},
        {"--render=song.opus", "song.opus", 48000, 18},
        // The format named, whatever the name says.
        {"--render-format=FLAC --render=song.audio", "song.audio", 44100, 0},
        {"--render-format=ogg --render=x.wav", "x.wav", 44100, 20},
    };
    for (const Case& c : cases) {
        r = render(c.options);
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("wrote ") + c.file + ": "), std::string::npos) << r.err;
        const Decoded d = decode(dir / c.file);
        ASSERT_TRUE(d.opened) << c.options;
        EXPECT_EQ(d.rate, c.rate) << c.options;
        EXPECT_EQ(d.title, "夜明 Song ｱ①") << c.options;
        EXPECT_EQ(d.frames(), wav.frames() * c.rate / 44100) << c.options;
        if (c.least_snr == 0) EXPECT_TRUE(d.samples == wav.samples) << c.options;
        else EXPECT_GT(signal_to_noise(wav, d), c.least_snr) << c.options;
    }
}

// A folder's renders take the format's extension; a format this program does
// not make is the option's one line before anything plays.
TEST_F(RenderFormats, AFolderOfThemAndAFormatThatIsNone) {
    fs::copy_file(dir / "song.rcp", dir / "other.rcp");
    KavelResult r = render("--render-format=opus --render=out/ other.rcp");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"out/song.opus", "out/other.opus"}) {
        const Decoded d = decode(dir / file);
        EXPECT_TRUE(d.opened && d.rate == 48000 && d.frames() > 48000) << file;
    }
    EXPECT_FALSE(fs::exists(dir / "out/song.wav"));
    r = render("--render-format=aiff --render=x.aiff");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavel: --render-format needs one of wav|flac|ogg|opus|mp3: --render-format=aiff\n");
    EXPECT_FALSE(fs::exists(dir / "x.aiff"));
}

}  // namespace
