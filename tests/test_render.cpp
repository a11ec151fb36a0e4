// --render through the binary: the WAV file's header, silence before the first
// note and sound where the notes are, the tail, and the cut of --until.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

const char* const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Wav {
    std::string bytes;
    uint32_t u32(size_t at) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
        return v;
    }
    uint16_t u16(size_t at) const { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); }
    size_t frames() const { return (bytes.size() - 44) / 4; }
    // The larger of the two channels' magnitudes in frames [from, to).
    int peak(size_t from, size_t to) const {
        int most = 0;
        for (size_t i = from * 2; i < std::min(to, frames()) * 2; ++i) {
            int16_t s;
            std::memcpy(&s, bytes.data() + 44 + 2 * i, 2);
            most = std::max(most, std::abs(int(s)));
        }
        return most;
    }
};

size_t frame_of(int64_t time_us) { return size_t(time_us * 44100 / 1000000); }

class Render : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_render");
    void SetUp() override {
        if (!fs::exists(soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont (tools/setup.sh installs it)";
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Render, SoundWhereTheNotesAreAndSilenceBefore) {
    SongBuilder song;
    song.title = "Render";
    // A second of rest, a note, half a second of rest, a note.
    song.tracks[0].add(rest(96)).add(note(60, 48, 40, 110)).add(rest(48)).add(note(67, 48, 40, 110));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    KavelResult r = run_kavel(std::string("--soundfont=") + soundfont + " --render=song.wav --capture=cap.txt song.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote song.wav: "), std::string::npos) << r.err;

    Wav wav{read_file(dir / "song.wav")};
    ASSERT_GT(wav.bytes.size(), 44u);
    EXPECT_EQ(wav.bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.u32(4), wav.bytes.size() - 8);
    EXPECT_EQ(wav.bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.u32(16), 16u);
    EXPECT_EQ(wav.u16(20), 1);          // PCM
    EXPECT_EQ(wav.u16(22), 2);          // stereo
    EXPECT_EQ(wav.u32(24), 44100u);
    EXPECT_EQ(wav.u32(28), 44100u * 4);
    EXPECT_EQ(wav.u16(32), 4);
    EXPECT_EQ(wav.u16(34), 16);
    EXPECT_EQ(wav.bytes.substr(36, 4), "data");
    EXPECT_EQ(wav.u32(40), wav.bytes.size() - 44);

    std::vector<int64_t> ons, offs;
    int64_t last_us = 0;
    for (const CapturedMessage& c : read_capture(dir / "cap.txt")) {
        last_us = c.time_us;
        if (c.bytes.size() == 3 && c.bytes[0] == 0x90) (c.bytes[2] != 0 ? ons : offs).push_back(c.time_us);
    }
    ASSERT_EQ(ons.size(), 2u);
    ASSERT_EQ(offs.size(), 2u);
    // Not a sample of sound before the first note goes to the synthesizer
    // (the 16-bit samples carry a dither of one step); sound within the block
    // of 64 samples the synthesizer starts it in.
    const size_t first = frame_of(ons[0]);
    EXPECT_LE(wav.peak(0, first), 1);
    EXPECT_GT(wav.peak(first, first + 64 + 441), 300);
    // The second note sounds where it is, after the first has faded a while.
    const size_t second = frame_of(ons[1]);
    EXPECT_GT(wav.peak(second, second + 64 + 441), 300);
    // A second of tail after the run: the release dies away in it.
    EXPECT_GE(wav.frames(), frame_of(last_us) + 44100);
    EXPECT_LT(wav.frames(), frame_of(last_us) + 2 * 44100);
    EXPECT_LT(wav.peak(wav.frames() - 4410, wav.frames()), wav.peak(second, second + 4410) / 4);
}

TEST_F(Render, UntilCutsTheSong) {
    SongBuilder song;
    song.tracks[0].add(note(60, 250, 240, 110)).add(note(64, 250, 240, 110));
    ASSERT_TRUE(song.write((dir / "long.rcp").string()));
    KavelResult r = run_kavel(std::string("--soundfont=") + soundfont + " --until=1500 --render=cut.wav long.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    Wav wav{read_file(dir / "cut.wav")};
    // 1.5 s, the 20 ticks the way out waits, and the second of tail.
    EXPECT_NEAR(double(wav.frames()) / 44100, 1.5 + 0.21 + 1.0, 0.02);
    EXPECT_GT(wav.peak(frame_of(1000000), frame_of(1400000)), 300);
    // The note was ended at the cut: its sound is gone well before the file ends.
    EXPECT_LT(wav.peak(wav.frames() - 4410, wav.frames()), 100);
}

// A song that loops for ever renders 2 passes, and says so; one whose length
// a WAV file cannot hold is refused as it starts, without rendering it.
TEST_F(Render, EndlessSongsAndTheWavLimit) {
    SongBuilder song;
    song.tracks[0].add(loop_start()).add(note(60, 250, 240, 110)).add(loop_end(0));
    ASSERT_TRUE(song.write((dir / "loop.rcp").string()));
    KavelResult r = run_kavel(std::string("--soundfont=") + soundfont + " --render=loop.wav loop.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kavel: repeats for ever: 2 passes written; --max-passes=N for more\n"), std::string::npos)
        << r.err;
    // Two passes of 250 ticks at 120 beats a minute, the 20 ticks of the way out, the tail.
    EXPECT_NEAR(double(Wav{read_file(dir / "loop.wav")}.frames()) / 44100, 2 * 250 / 96.0 + 0.21 + 1.0, 0.3);
    fs::remove(dir / "loop.wav");

    // Refused at the start: the run ends long before a render of 47 minutes could.
    r = run_kavel(std::string("--soundfont=") + soundfont + " --max-passes=65535 --render=loop.wav loop.rcp",
                  KavelRun().in(dir).with_timeout(20));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("kavel: loop.wav: the song lasts about 47:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cut it with --until=MS or --max-passes=N"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "loop.wav"));
    // --until that cuts it in time lets it be.
    r = run_kavel(std::string("--soundfont=") + soundfont + " --max-passes=65535 --until=2000 --render=loop.wav loop.rcp",
                  KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
}

// An exclusive whose body holds status bytes (an organ program and a note
// on, which would sound until let go) starts nothing: those bytes are left
// out, and the render stays silent.
TEST_F(Render, StatusBytesInsideAnExclusiveStartNoNote) {
    SongBuilder song;
    song.tracks[0].add(track_exclusive_message(0, {0x41, 0x10, 0x42, 0x12, 0xC1, 19, 0x91, 0x40, 0x64}));
    song.tracks[0].add(rest(48));
    ASSERT_TRUE(song.write((dir / "organ.rcp").string()));
    KavelResult r = run_kavel(std::string("--soundfont=") + soundfont + " --render=organ.wav organ.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    Wav wav{read_file(dir / "organ.wav")};
    ASSERT_GT(wav.frames(), 44100u);
    EXPECT_LT(wav.peak(frame_of(300000), frame_of(600000)), 100);
    EXPECT_LT(wav.peak(wav.frames() - 4410, wav.frames()), 100);
}

}  // namespace
