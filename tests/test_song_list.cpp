// A collection, not a song: several songs and folders played in turn, each a
// whole run, and a run that a user interrupts from a terminal stops whatever
// loop started it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/pty_run.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"
#include "testing/x_window.h"

namespace fs = std::filesystem;

namespace {

// Repeats for hours of virtual time: the interrupt always finds it playing.
SongBuilder endless_song() {
    SongBuilder s;
    s.title = "Endless";
    s.tracks[0].add(loop_start()).add(loop_start());
    s.tracks[0].add(note(60, 240, 250, 100)).add(note(64, 240, 250, 100));
    s.tracks[0].add(loop_end(0)).add(loop_end(0));
    return s;
}

// Three quarter notes of one key on channel 1 and the track's end: about 1.8
// seconds, its key telling the songs apart in a capture.
SongBuilder short_song(uint8_t key) {
    SongBuilder s;
    s.title = "Short";
    for (int i = 0; i < 3; ++i) s.tracks[0].add(note(key, 48, 40, 100));
    return s;
}

const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// The songs of a capture in the order they played: each run starts with the
// GS reset; the notes of each, by key.
std::vector<std::vector<int>> songs_played(const std::vector<CapturedMessage>& cap) {
    std::vector<std::vector<int>> songs;
    for (const CapturedMessage& m : cap) {
        if (m.bytes == gs_reset) songs.emplace_back();
        else if (!songs.empty() && m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
            songs.back().push_back(m.bytes[1]);
    }
    return songs;
}

// Two hundred notes of one key, and beside them a long exclusive on every
// tick, so that a live capture outgrows its buffer and reaches its file
// within the song's first moments, whatever the machine.
SongBuilder long_dense_song(uint8_t key) {
    SongBuilder s;
    for (int i = 0; i < 200; ++i) s.tracks[0].add(note(key, 48, 40, 100));
    std::vector<uint8_t> body(200, 0x11);
    body[0] = 0x7D;
    s.tracks[1].add(loop_start()).add(loop_start()).add(track_exclusive_message(0, body));
    s.tracks[1].add(rest(1)).add(loop_end(0)).add(loop_end(0));
    return s;
}

// Waits until the capture a live run writes shows its song-th song (from 1)
// playing, two of its notes out; the bound only catches a run that never
// gets there.
bool wait_until_playing(const fs::path& capture, size_t song) {
    for (int i = 0; i < 1200; ++i) {
        const std::vector<std::vector<int>> played = songs_played(read_capture(capture));
        if (played.size() >= song && played[song - 1].size() >= 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<int> keys_of(const std::vector<std::vector<int>>& songs) {
    std::vector<int> first;
    for (const std::vector<int>& s : songs) first.push_back(s.empty() ? -1 : s.front());
    return first;
}

long lines_with(const std::string& text, const std::string& part) {
    long n = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++n;
    return n;
}

class SongList : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override { dir = fresh_test_folder("kavel_list"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path song(const SongBuilder& s, const std::string& name) {
        fs::path p = dir / name;
        EXPECT_TRUE(s.write(p.string()));
        return p;
    }
};

// Ctrl-C at a terminal reaches the player and the shell that runs it: the
// player quits cleanly (every note ended), then ends by the signal, so that
// bash sees a child that died of it and stops its loop instead of going on
// to the next song. Ctrl-C is typed once the first capture shows the song
// playing.
TEST_F(SongList, CtrlCStopsAShellLoopOverSongs) {
    song(endless_song(), "endless.rcp");
    const PtyResult r = run_in_pty(
        "for i in 1 2 3; do KAVEL --offline --capture=c$i.txt endless.rcp; echo \"after $i: $?\"; done; echo done",
        PtyRun().in(dir).interrupted_when_file_has("c1.txt").with_timeout(30));
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_TRUE(r.interrupted) << "the first song ended before Ctrl-C: " << r.output;
    EXPECT_EQ(r.status, 128 + SIGINT) << r.output;
    EXPECT_EQ(r.output.find("after"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "c2.txt")) << "the loop went on to the next song";
    const std::vector<CapturedMessage> cap = read_capture(dir / "c1.txt");
    EXPECT_FALSE(note_ons(cap).empty());
    EXPECT_EQ(notes_left_sounding(cap), "");
}

// Names and a folder play in turn, each a whole run (its own GS reset, every
// note ended); a folder gives its songs in name order, blind to case, and
// says which of its files it leaves out; a song named that does not load is
// its program line and one line on standard error, and the list goes on;
// the status says that one failed.
TEST_F(SongList, NamesAndAFolderPlayInTurn) {
    song(short_song(60), "one.rcp");
    fs::create_directory(dir / "folder");
    song(short_song(64), "folder/b.RCP");
    song(short_song(62), "folder/A.rcp");
    song(short_song(66), "folder/c.Rcp");
    std::ofstream(dir / "folder" / "notes.txt") << "not a song";
    std::ofstream(dir / "x.wav") << "RIFF, not a song";
    const KavelResult r = run_kavel("--offline --capture=c.txt one.rcp x.wav folder missing.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "kavel: folder/notes.txt: not a song of the RCP family; skipped\n"
              "kavel: 1/6 one.rcp\n"
              "kavel: 2/6 x.wav\n"
              "kavel: x.wav: not an RCP song file\n"
              "kavel: 3/6 folder/A.rcp\n"
              "kavel: 4/6 folder/b.RCP\n"
              "kavel: 5/6 folder/c.Rcp\n"
              "kavel: 6/6 missing.rcp\n"
              "kavel: missing.rcp: no such file\n");
    // The program's own lines, as a single run prints them.
    EXPECT_EQ(lines_with(r.out, "\n"), 2) << r.out;
    const std::vector<CapturedMessage> cap = read_capture(dir / "c.txt");
    EXPECT_EQ(keys_of(songs_played(cap)), (std::vector<int>{60, 62, 64, 66}));
    EXPECT_EQ(notes_left_sounding(cap), "");

    // All of them loaded: status 0.
    const KavelResult good = run_kavel("--offline one.rcp folder", KavelRun().in(dir));
    EXPECT_EQ(good.status, 0) << good.err;
    // A folder with no song in it is one line and a failure.
    fs::create_directory(dir / "empty");
    const KavelResult empty = run_kavel("--offline empty", KavelRun().in(dir));
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "kavel: empty: no song of the RCP family in this folder or below it\n");
}

// The options hold for every song of the run, not only the first: each of
// two songs that repeat for ever plays the passes --max-passes asks for.
TEST_F(SongList, MaxPassesHoldsForEverySong) {
    for (const char* name : {"a.rcp", "b.rcp"}) {
        SongBuilder s;
        s.title = "Loop";
        s.tracks[0].add(loop_start()).add(note(60, 12, 6, 100)).add(loop_end(0)).add(note(67, 12, 6, 100));
        song(s, name);
    }
    const KavelResult r = run_kavel("--offline --max-passes=2 --capture=c.txt a.rcp b.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<int>> songs = songs_played(read_capture(dir / "c.txt"));
    EXPECT_EQ(songs, (std::vector<std::vector<int>>{{60, 60, 67}, {60, 60, 67}}));
}

// ESC then Y ends the song and the next one plays; ESC with shift ends the
// list; --until and the key script count from the start of each song.
TEST_F(SongList, EscapeGoesOnShiftEscapeEndsTheList) {
    for (uint8_t key : {60, 67}) {
        SongBuilder long_one;
        for (int i = 0; i < 100; ++i) long_one.tracks[0].add(note(key, 48, 40, 100));
        song(long_one, key == 60 ? "a.rcp" : "b.rcp");
    }
    struct Case {
        const char* options;
        std::vector<int> played;
        int last_note_ms;   // no note of a song later than this after its start
    };
    const Case cases[] = {
        {"--keys=\"1000:esc 1200:y\"", {60, 67}, 1200},
        {"--until=1500", {60, 67}, 1500},
        {"--keys=\"1000:shift+esc\"", {60}, 1000},
        {"--keys=\"1000:esc 1100:n 1500:shift+esc\"", {60}, 1500},
    };
    for (const Case& c : cases) {
        const KavelResult r = run_kavel(std::string("--offline --capture=c.txt ") + c.options + " a.rcp b.rcp",
                                        KavelRun().in(dir));
        EXPECT_EQ(r.status, 0) << c.options << ": " << r.err;
        const std::vector<CapturedMessage> cap = read_capture(dir / "c.txt");
        EXPECT_EQ(keys_of(songs_played(cap)), c.played) << c.options;
        for (const CapturedMessage& m : note_ons(cap))
            EXPECT_LE(m.time_us, c.last_note_ms * 1000) << c.options;
        EXPECT_EQ(notes_left_sounding(cap), "") << c.options;
    }
}

// A quit signal ends the whole list, not only the song it finds playing (the
// first: the capture shows it).
TEST_F(SongList, ASignalEndsTheList) {
    song(endless_song(), "a.rcp");
    song(endless_song(), "b.rcp");
    const KavelResult r = run_kavel("--offline --capture=c.txt a.rcp b.rcp",
                                    KavelRun().in(dir).stopped_by(SIGTERM).when_file_has("c.txt"));
    EXPECT_TRUE(r.signal_sent) << r.err;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.err, "kavel: 1/2 a.rcp\n");
    EXPECT_EQ(notes_left_sounding(read_capture(dir / "c.txt")), "");
}

// --export=DIR/ (and --render=DIR/) make one file per song in DIR, named
// after the song, each the same as the export of that song alone; a song
// named that does not load makes nothing and fails the run; one line at the
// end says what was written.
TEST_F(SongList, AFolderOfExports) {
    fs::create_directory(dir / "songs");
    fs::create_directory(dir / "more");
    song(short_song(60), "songs/One.RCP");
    song(short_song(62), "more/two.rcp");
    std::ofstream(dir / "bad.rcp") << "not a song";
    const KavelResult alone = run_kavel("--export=alone.mid more/two.rcp", KavelRun().in(dir));
    ASSERT_EQ(alone.status, 0) << alone.err;

    const KavelResult r = run_kavel("--export=out/ songs more/two.rcp bad.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "two.mid"), read_file(dir / "alone.mid"));
    EXPECT_EQ(read_file(dir / "out" / "One.mid").substr(0, 4), "MThd");
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir / "out")) made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"One.mid", "two.mid"}));
    EXPECT_NE(r.err.find("kavel: bad.rcp: not an RCP song file\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kavel: 2 of 3 songs written, 1 failed, "), std::string::npos) << r.err;

    // Exports and renders into one folder; all of them made, status 0.
    const char* soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(soundfont)) return;
    const KavelResult both =
        run_kavel(std::string("--soundfont=") + soundfont + " --export=both/ --render=both/ more", KavelRun().in(dir));
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(read_file(dir / "both" / "two.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(read_file(dir / "both" / "two.mid").substr(0, 4), "MThd");
}

// On a terminal an export shows its progress in one line redrawn in place:
// the part done, what is left at the pace so far, the time taken and the
// song's time, each drawing within the terminal's width.
TEST_F(SongList, ProgressOnATerminalFitsItsWidth) {
    SongBuilder s;
    for (int t = 0; t < 17; ++t) {
        s.tracks[t].channel = uint8_t(t % 16);
        s.tracks[t].add(loop_start());
        for (int k = 0; k < 16; ++k) s.tracks[t].add(note(uint8_t(40 + t + k % 12), 12, 10, 90));
        s.tracks[t].add(measure_end()).add(loop_end(5));
    }
    song(s, "five.rcp");
    for (int columns : {100, 48}) {
        // Drawn at every point the run offers, so that a run of any speed
        // draws it many times.
        const PtyResult r = run_in_pty("KAVEL_PROGRESS_PERIOD_MS=0 KAVEL --export=x.mid five.rcp",
                                       PtyRun().in(dir).columns(columns).with_timeout(60));
        ASSERT_EQ(r.status, 0) << r.output;
        int drawn = 0;
        bool told_left = false;
        for (size_t at = 0; (at = r.output.find("\r[", at)) != std::string::npos; ++at) {
            const size_t end = r.output.find("\033[K", at);
            ASSERT_NE(end, std::string::npos);
            const std::string line = r.output.substr(at + 1, end - at - 1);
            EXPECT_LT(int(line.size()), columns) << line;
            told_left = told_left || line.find(" left") != std::string::npos;
            if (columns == 100) {
                EXPECT_NE(line.find(" taken"), std::string::npos) << line;
            }
            ++drawn;
        }
        EXPECT_GT(drawn, 1) << r.output;
        EXPECT_TRUE(told_left) << r.output;
    }
}

// Live, the songs play one after the other in one window, and closing it
// ends the list: the second song of three is playing when the window manager
// closes the window, which was never opened anew.
TEST_F(SongList, LiveSongsShareOneWindowAndItsCloseEndsTheList) {
    if (!have_xvfb()) GTEST_SKIP() << "no Xvfb";
    song(short_song(60), "a.rcp");
    song(long_dense_song(62), "b.rcp");
    song(short_song(64), "c.rcp");
    XvfbServer x(dir);
    ASSERT_FALSE(x.display.empty());
    const std::string display = x.display;
    int asked = 0;
    std::thread closer([&] {
        if (wait_until_playing(dir / "c.txt", 2)) asked = close_x_windows(display);
    });
    const KavelResult r = run_kavel("--capture=c.txt a.rcp b.rcp c.rcp",
                                    KavelRun().in(dir).with_env("DISPLAY=" + display));
    closer.join();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kavel: 2/3 b.rcp"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("kavel: 3/3"), std::string::npos) << r.err;
    const std::vector<CapturedMessage> cap = read_capture(dir / "c.txt");
    EXPECT_EQ(keys_of(songs_played(cap)), (std::vector<int>{60, 62}));
    EXPECT_EQ(notes_left_sounding(cap), "");
}

// A song file dragged from a file manager onto the window (XDND, its name
// as a file URI with escapes): the song that plays ends as with ESC then Y,
// and the dropped one plays next in the same window.
TEST_F(SongList, LiveSongsTakeASongDroppedOnTheWindow) {
    if (!have_xvfb()) GTEST_SKIP() << "no Xvfb";
    song(long_dense_song(62), "a.rcp");
    const fs::path dropped = song(short_song(64), "second one ゆ.rcp");
    XvfbServer x(dir);
    ASSERT_FALSE(x.display.empty());
    bool taken = false;
    std::string why;
    std::thread user([&] {
        const unsigned long window = wait_for_x_window(x.display, "KAVEL", 60000);
        wait_until_playing(dir / "c.txt", 1);
        taken = window != 0 && xdnd_drop_file(x.display, window, dropped, 10000, why);
        wait_until_playing(dir / "c.txt", 2);
        close_x_windows(x.display);
    });
    const KavelResult r = run_kavel("--capture=c.txt a.rcp",
                                    KavelRun().in(dir).with_env("DISPLAY=" + x.display + " SDL_AUDIODRIVER=dummy"));
    user.join();
    EXPECT_TRUE(taken) << why;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kavel: 2/2 " + dropped.string() + "\n"), std::string::npos) << r.err;
    const std::vector<CapturedMessage> cap = read_capture(dir / "c.txt");
    const std::vector<std::vector<int>> played = songs_played(cap);
    EXPECT_EQ(keys_of(played), (std::vector<int>{62, 64}));
    EXPECT_LT(played.empty() ? 0 : played[0].size(), 200u) << "the first song ended early";
    EXPECT_EQ(notes_left_sounding(cap), "");
}

}  // namespace
