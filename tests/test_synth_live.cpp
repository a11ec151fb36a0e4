// The built-in synthesizer live, through the binary: what SDL's disk output
// plays is the offline render of the same song, delayed, sample for sample
// (to the 16-bit rounding of the render), however late the ticks ran and
// however long the SoundFont took to load.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

const char* const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Chords on three tracks at a tempo that puts the ticks between FluidSynth's
// blocks, so that a message placed a block off, or a tick's lateness, shows.
// About nine seconds: the live run still plays when the part compared has
// been heard, however late the SoundFont let it start.
SongBuilder chord_song() {
    SongBuilder s;
    s.title = "Chords";
    s.tempo = 133;
    for (int t = 0; t < 3; ++t) {
        s.tracks[t].channel = uint8_t(t);
        for (int i = 0; i < 48; ++i) s.tracks[t].add(note(uint8_t(52 + 4 * t + (i * 5) % 12), 19 + t, 15 + t, 100));
    }
    return s;
}

std::vector<float> left_of_disk(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<float> all;
    float frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) all.push_back(frame[0]);
    return all;
}

std::vector<float> left_of_wav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(44);
    std::vector<float> all;
    int16_t frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) all.push_back(float(frame[0]) / 32768.0f);
    return all;
}

size_t first_sound(const std::vector<float>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::fabs(s[i]) > 1e-3f) return i;
    return s.size();
}

// The second and a half compared below (and a little more) has been played
// to the disk output since its first sound.
constexpr size_t compared_span = 44100 * 3 / 2;
bool heard_enough(const fs::path& disk) {
    std::error_code none;
    const uintmax_t bytes = fs::file_size(disk, none);
    if (none || bytes < compared_span * 2 * sizeof(float)) return false;
    const std::vector<float> heard = left_of_disk(disk);
    const size_t at = first_sound(heard);
    return at < heard.size() && heard.size() >= at + compared_span + 44100 / 4;
}

TEST(SynthLive, TheDiskOutputIsTheRenderDelayed) {
    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    if (!fs::exists(soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    const fs::path dir = fresh_test_folder("kavel_synth_live");
    const fs::path song = dir / "chords.rcp";
    ASSERT_TRUE(chord_song().write(song.string()));
    const fs::path disk = dir / "live.raw";
    const fs::path wav = dir / "render.wav";
    KavelResult live = run_kavel(std::string("--soundfont=") + soundfont + " " + song.string(),
                                 KavelRun()
                                     .in(dir)
                                     .with_env(prefix + "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk.string())
                                     .stopped_by(SIGTERM)
                                     .when_true([&] { return heard_enough(disk); })
                                     .with_timeout(60));
    ASSERT_FALSE(live.timed_out) << live.err;
    EXPECT_TRUE(live.signal_sent) << live.err;
    // A machine too busy to keep the margin (a tick later than it) or an
    // output that stalled for a second says so; then the sound is not the
    // render's, as it should not be.
    if (live.err.find("after their time") != std::string::npos ||
        live.err.find("stalled") != std::string::npos)
        GTEST_SKIP() << "the machine did not keep up: " << live.err;
    KavelResult offline =
        run_kavel(std::string("--render=") + wav.string() + " --until=5000 --soundfont=" + soundfont + " " +
                      song.string(),
                  KavelRun().in(dir));
    ASSERT_EQ(offline.status, 0) << offline.err;

    const std::vector<float> heard = left_of_disk(disk);
    const std::vector<float> rendered = left_of_wav(wav);
    const size_t heard_at = first_sound(heard), rendered_at = first_sound(rendered);
    ASSERT_LT(heard_at, heard.size()) << "nothing was heard: " << live.err;
    ASSERT_LT(rendered_at, rendered.size());
    // The second and a half after the first sound (the run is stopped once
    // the disk output holds it, and the stop's all-sound-off is not the
    // render's).
    const size_t span = compared_span;
    ASSERT_GE(heard.size(), heard_at + span) << live.err;
    ASSERT_GE(rendered.size(), rendered_at + span);
    float worst = 0;
    size_t worst_at = 0;
    for (size_t i = 0; i < span; ++i) {
        const float d = std::fabs(heard[heard_at + i] - rendered[rendered_at + i]);
        if (d > worst) worst = d, worst_at = i;
    }
    // The render's 16-bit samples are rounded with FluidSynth's dither.
    EXPECT_LE(worst, 3.0f / 32768) << "at sample " << worst_at << " after the first sound; " << live.err;
    fs::remove_all(dir);
}

}  // namespace
