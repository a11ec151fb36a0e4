// Runs that meet trouble, through the binary: outputs that cannot be
// written, a capture into a pipe whose reader has gone, a song that would
// play for days, a song whose every tick outlasts its period, live, a serial
// device that takes nothing, and a run started without standard output or
// error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t ms = 1000;   // capture times are in microseconds

// About two seconds of notes, and a note that an exclusive's body starts.
SongBuilder short_song() {
    SongBuilder s;
    s.title = "Faults";
    for (uint8_t k : {60, 62, 64, 65}) s.tracks[0].add(note(k, 48, 40, 100));
    s.tracks[1].add(track_exclusive_message(0, {0x41, 0x10, 0x95, 0x30, 0x64}));
    return s;
}

// Two nested endless repeats of long notes at the slowest tempo: 256 * 256
// passes, far more than a day.
SongBuilder endless_song() {
    SongBuilder s;
    s.title = "Endless";
    s.tempo = 10;
    s.tracks[0].add(loop_start()).add(loop_start());
    s.tracks[0].add(note(60, 240, 250, 100)).add(note(64, 240, 250, 100));
    s.tracks[0].add(loop_end(0)).add(loop_end(0));
    s.tracks[1].add(track_exclusive_message(0, {0x41, 0x10, 0x95, 0x30, 0x64}));
    return s;
}

// Five nested endless repeats around a controller of step 0, on every
// track: each tick dispatches every track's most events, and takes several
// tick periods to send them.
SongBuilder runaway_song() {
    SongBuilder s;
    s.title = "Runaway";
    for (int t = 0; t < 18; ++t) {
        s.tracks[t].channel = uint8_t(t % 16);
        for (int i = 0; i < 5; ++i) s.tracks[t].add(loop_start());
        s.tracks[t].add(control_change(0, 7, 100));
        for (int i = 0; i < 5; ++i) s.tracks[t].add(loop_end(0));
    }
    return s;
}

// Every track sends a 100-byte exclusive and a note on every tick, for ever
// (two nested repeats: 256 * 256 ticks, minutes live).
SongBuilder exclusive_flood_song() {
    SongBuilder s;
    s.title = "Dense";
    std::vector<uint8_t> body(100, 0x11);
    body[0] = 0x7D;
    for (int t = 0; t < 18; ++t) {
        s.tracks[t].channel = uint8_t(t % 16);
        s.tracks[t].add(loop_start()).add(loop_start()).add(track_exclusive_message(0, body));
        s.tracks[t].add(note(uint8_t(40 + t), 1, 1, 100)).add(loop_end(0)).add(loop_end(0));
    }
    return s;
}

int line_count(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

class RunFaults : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override { dir = fresh_test_folder("kavel_faults"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path song(const SongBuilder& s) {
        fs::path p = dir / "song.rcp";
        EXPECT_TRUE(s.write(p.string()));
        return p;
    }
};

// Offline every output is the run's purpose: one that cannot be written is
// one line that says why (libpng's own words stay inside), the run goes on
// to its end and writes the others, and its status is 1.
TEST_F(RunFaults, AnUnwritableOutputIsOneLineAndFailsTheOfflineRun) {
    const fs::path s = song(short_song());
    struct Case {
        std::string option;
        std::string line;
    } cases[] = {
        {"--screenshot=500:no/such/folder/x.png", "cannot make the screenshot no/such/folder/x.png: No such file or directory"},
        {"--screenshot=500:/dev/full", "cannot write the screenshot /dev/full: No space left on device"},
        {"--screen-text=500:/dev/full", "cannot write the screen text /dev/full: No space left on device"},
        {"--screen-text=500:no/such/x.txt", "cannot make the screen text no/such/x.txt: No such file or directory"},
        {"--screen-text=60000:late.txt", "before the screen text at 60000 ms (late.txt not written)"},
        {"--capture=/dev/full", "cannot write the capture file /dev/full: No space left on device"},
        {"--capture=no/such/c.txt", "cannot make the capture file no/such/c.txt: No such file or directory"},
        {"--capture=.", "cannot make the capture file .: Is a directory"},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "good.txt");
        KavelResult r = run_kavel("--offline --screen-text=400:good.txt " + c.option + " " + s.string(),
                                  KavelRun().in(dir));
        EXPECT_EQ(r.status, 1) << c.option << ": " << r.err;
        EXPECT_EQ(line_count(r.err), 1) << c.option << ": " << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << c.option << ": " << r.err;
        EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
        EXPECT_FALSE(read_screen_text(dir / "good.txt").rows.empty()) << c.option << ": the run went on";
    }
    // Everything written: status 0 and nothing said.
    KavelResult ok = run_kavel("--offline --screenshot=500:x.png --capture=c.txt " + s.string(), KavelRun().in(dir));
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.err, "");
}

// A capture into a pipe whose reader has gone (as `--capture=- | head -1`):
// one line, and the run plays on to its end. Offline that fails the run;
// live the player only says so. Every track plays a note a tick, so that
// the capture soon outgrows its buffer and the pipe's.
TEST_F(RunFaults, ACaptureIntoAClosedPipeIsASinkFailure) {
    // Every track sends a long exclusive on every tick, so that the capture's
    // buffer fills within the first ticks however slowly the run starts (a
    // sanitized build, a busy machine) and the writes meet the closed pipe
    // while the song plays.
    const fs::path s = song(exclusive_flood_song());
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto reader = [&] {
        std::system(("(head -1 '" + (dir / "pipe").string() + "' >'" + (dir / "first.txt").string() + "') &").c_str());
    };
    reader();
    KavelResult offline =
        run_kavel("--offline --until=3000 --capture=pipe --screen-text=2500:late.txt " + s.string(), KavelRun().in(dir));
    EXPECT_EQ(offline.status, 1) << offline.err;
    EXPECT_EQ(line_count(offline.err), 1) << offline.err;
    EXPECT_NE(offline.err.find("cannot write the capture file pipe: Broken pipe"), std::string::npos) << offline.err;
    EXPECT_FALSE(read_screen_text(dir / "late.txt").rows.empty()) << "the run went on after the failure";
    EXPECT_EQ(line_count(read_file(dir / "first.txt")), 1);

    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    reader();
    // Signalled once it has said so: a run still there to take the signal
    // played on after the failure.
    KavelResult live = run_kavel("--capture=pipe " + s.string(),
                                 KavelRun().in(dir).with_env(prefix).stopped_by(SIGTERM).when_stderr_has(
                                     "cannot write the capture file pipe: Broken pipe"));
    // The synthesizer's line (no audio device here, say) may come too.
    EXPECT_TRUE(live.signal_sent) << "the run ended by itself: " << live.err;
    EXPECT_EQ(live.status, 128 + SIGTERM) << live.err;
    EXPECT_NE(live.err.find("cannot write the capture file pipe: Broken pipe"), std::string::npos) << live.err;
}

// Without --until an offline run ends after a day of virtual time at the
// latest: one line that says so, the quit sequence, every note ended, status 0.
TEST_F(RunFaults, AnOfflineRunEndsAfterADay) {
    const fs::path s = song(endless_song());
    KavelResult r = run_kavel("--offline --capture=c.txt " + s.string(), KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kavel: stopped after 24 hours of virtual time (--until sets another end)\n");
    const std::vector<CapturedMessage> cap = read_capture(dir / "c.txt");
    ASSERT_FALSE(cap.empty());
    EXPECT_EQ(notes_left_sounding(cap), "");
    const int64_t day_us = 24LL * 3600 * 1000 * ms;
    EXPECT_GE(cap.back().time_us, day_us);
    EXPECT_LT(cap.back().time_us, day_us + 5000 * ms);
    EXPECT_FALSE(note_ons(cap, day_us - 60000 * ms).empty()) << "still playing near the end";
}

// Five nested endless repeats would play 256^5 passes; --max-passes caps
// every one of them, and the song ends by itself.
TEST_F(RunFaults, MaxPassesEndsARunawaySong) {
    SongBuilder s;
    s.title = "Runaway";
    for (int i = 0; i < 5; ++i) s.tracks[0].add(loop_start());
    s.tracks[0].add(note(60, 6, 4, 100)).add(control_change(0, 7, 100));
    for (int i = 0; i < 5; ++i) s.tracks[0].add(loop_end(0));
    s.tracks[1].add(track_exclusive_message(0, {0x41, 0x10, 0x95, 0x30, 0x64}));
    const fs::path p = song(s);
    KavelResult r = run_kavel("--offline --max-passes=2 --capture=c.txt " + p.string(), KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<CapturedMessage> cap = read_capture(dir / "c.txt");
    EXPECT_EQ(note_ons(cap).size(), 32u) << "2^5 passes of the note; the exclusive's 0x95 is left out";
    EXPECT_EQ(notes_left_sounding(cap), "");
}

// Live, ticks that outlast their period do not keep the main loop out: the
// window shows the song a second in, and SIGINT then quits through the quit
// sequence, in well under a second (the bound only catches a run that hangs
// on; the note of this change has the measured times).
TEST_F(RunFaults, QuitAnswersWhileEveryTickOverruns) {
    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    const fs::path s = song(runaway_song());
    KavelResult r = run_kavel("--screen-text=1000:playing.txt " + s.string(),
                              KavelRun().in(dir).with_env(prefix).stopped_by(SIGINT).when_file_has("playing.txt"));
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_TRUE(r.signal_sent) << r.err;
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_LT(r.signal_to_end_ms, 30000) << "the quit did not answer";
}

// The same with the built-in synthesizer (SDL's disk output, no sound card
// needed): a song that sends more in a tick than any module could play does
// not hold the tick in FluidSynth's calls; what the synthesizer could not
// take is dropped, and the run says so in one line.
TEST_F(RunFaults, QuitAnswersWhileTheSynthesizerIsFlooded) {
    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    const char* soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    const fs::path s = song(runaway_song());
    // Signalled once the synthesizer has played a second of the flood.
    const fs::path heard = dir / "heard.raw";
    KavelResult r = run_kavel(std::string("--soundfont=") + soundfont + " " + s.string(),
                              KavelRun()
                                  .in(dir)
                                  .with_env(prefix + "env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + heard.string())
                                  .stopped_by(SIGTERM)
                                  .when_true([&] {
                                      std::error_code none;
                                      const auto bytes = fs::file_size(heard, none);
                                      return !none && bytes >= 44100 * 2 * sizeof(float);
                                  }));
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_TRUE(r.signal_sent) << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_LT(r.signal_to_end_ms, 30000) << "the quit did not answer";
    EXPECT_NE(r.err.find("kavel: the synthesizer fell behind and dropped "), std::string::npos) << r.err;
}

// Live, a serial device that stopped taking bytes (a pipe nobody reads, a
// stuck adapter) never holds the way out: what is still queued gets a moment
// to go, then the run ends.
TEST_F(RunFaults, QuitDoesNotWaitForASerialDeviceThatTakesNothing) {
    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    // Every track sends a long exclusive on every tick: the pipe's buffer is
    // full within the first second.
    const fs::path s = song(exclusive_flood_song());
    const fs::path device = dir / "device";
    ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
    // Both ends held open, nothing ever read.
    const fs::path holder = dir / "holder.pid";
    std::system(("sleep 60 <>'" + device.string() + "' & echo $! >'" + holder.string() + "'").c_str());
    // Signalled once the run says the device takes nothing more (the pipe
    // is full, and then the queue before it).
    KavelResult r = run_kavel("-IRS1 --serial=" + device.string() + " " + s.string(),
                              KavelRun().in(dir).with_env(prefix).stopped_by(SIGTERM).when_stderr_has(
                                  "the serial device cannot keep up"));
    std::system(("kill $(cat '" + holder.string() + "')").c_str());
    EXPECT_FALSE(r.timed_out) << r.err;
    EXPECT_TRUE(r.signal_sent) << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    // Two seconds of drain at most; the bound only catches a run that waits
    // for the device.
    EXPECT_LT(r.signal_to_end_ms, 30000) << "two seconds of drain at most";
}

// A run started without standard output or error (>&-, 2>&-): the lines
// meant for them never land in a file the run writes.
TEST_F(RunFaults, LinesForAClosedStreamNeverReachAFileOfTheRun) {
    const fs::path s = song(short_song());
    struct Case {
        const char* closed;
        std::string arguments;   // each says one line on the stream it closed
    } cases[] = {
        {"2>&-", "--screenshot=500:no/such/x.png " + s.string()},
        {">&-", "bad.rcp"},
    };
    std::ofstream(dir / "bad.rcp") << "no RCP file";
    for (const Case& c : cases) {
        fs::remove(dir / "c.txt");
        KavelResult r = run_kavel("--offline --capture=c.txt " + c.arguments, KavelRun().in(dir).redirected(c.closed));
        EXPECT_EQ(r.status, 1) << c.closed << " " << c.arguments;
        for (const std::string& line : read_lines(dir / "c.txt"))
            EXPECT_TRUE(!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
                << c.closed << " " << c.arguments << ": " << line;
    }
    // A capture to the closed standard output is still an output that failed.
    KavelResult r = run_kavel("--offline --until=1000 --capture=- " + s.string(), KavelRun().in(dir).redirected(">&-"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write the capture file -: Bad file descriptor"), std::string::npos) << r.err;
}

}  // namespace
