// A collection, not a song: several songs and folders played in turn, each a
// whole run, and a run that a user interrupts from a terminal stops whatever
// loop started it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/pty_run.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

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
// to the next song.
TEST_F(SongList, CtrlCStopsAShellLoopOverSongs) {
    song(endless_song(), "endless.rcp");
    const PtyResult r = run_in_pty(
        "for i in 1 2 3; do KAVEL --offline --capture=c$i.txt endless.rcp; echo \"after $i: $?\"; done; echo done",
        PtyRun().in(dir).interrupted_after(400).with_timeout(30));
    EXPECT_FALSE(r.timed_out) << r.output;
    EXPECT_EQ(r.status, 128 + SIGINT) << r.output;
    EXPECT_EQ(r.output.find("after"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "c2.txt")) << "the loop went on to the next song";
    const std::vector<CapturedMessage> cap = read_capture(dir / "c1.txt");
    EXPECT_FALSE(note_ons(cap).empty());
    EXPECT_EQ(notes_left_sounding(cap), "");
}

}  // namespace
