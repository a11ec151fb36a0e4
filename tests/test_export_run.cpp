// --export against the run it was made from: the file's time is the run's
// (restarts, point play and stops written as they sounded), exclusives as a
// receiver hears them, and the notes a stop ends ended in their own tracks.
// Every file is read back with our strict reader and with mido.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/export_check.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/smf_reader.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// "" when mido, which no one here wrote, reads the whole file; else what it said.
std::string mido_refuses(const fs::path& file) {
    const fs::path out = file.string() + ".mido";
    const std::string script = std::string(KAVEL_SOURCE_DIR) + "/tests/scripts/smf_listing.py";
    const std::string command =
        "/usr/bin/python3 '" + script + "' '" + file.string() + "' >'" + out.string() + "' 2>&1";
    return std::system(command.c_str()) == 0 ? "" : read_file(out);
}

class ExportRun : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_export_run");
    void TearDown() override { fs::remove_all(dir); }

    // Exports and captures one run; the file checked against the capture.
    void expect_as_run(const std::string& options, const std::string& song) {
        KavelResult r = run_kavel(options + " --export=run.mid --capture=run.cap " + song, KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << options << r.err;
        smf = read_smf(read_file(dir / "run.mid"));
        EXPECT_EQ(export_differs_from_capture(smf, read_capture(dir / "run.cap")), "") << options;
        EXPECT_EQ(mido_refuses(dir / "run.mid"), "") << options;
    }
    SmfFile smf;
};

// A track of a note on every tick: whenever the run stops, a note began in
// that very tick.
SongBuilder dense_song() {
    SongBuilder song;
    song.title = "Dense";
    for (int i = 0; i < 150; ++i) song.tracks[0].add(note(uint8_t(48 + i % 12), 1, 4, 100));
    song.tracks[1].channel = 9;
    for (int i = 0; i < 30; ++i) song.tracks[1].add(note(36, 5, 30, 110));
    return song;
}

// Start again, point play and stops, each as the run played it: the file's
// tick never goes back, and every message stands at the time it was sent.
TEST_F(ExportRun, RestartsPointPlayAndStopsAsTheyRan) {
    ASSERT_TRUE(dense_song().write((dir / "dense.rcp").string()));
    for (const char* keys : {"--keys=\"900:a\"", "--keys=\"700:s 1500:s\"", "--keys=\"600:down 650:down 800:p\"",
                             "--keys=\"500:s 900:a 1200:s 1400:a\"",
                             // Keys pressed while the run starts up, before the song's first tick.
                             "--keys=\"100:s 1500:s\"", "--keys=\"100:esc 900:n\"", "--keys=\"50:a\""})
        expect_as_run(std::string(keys) + " --until=2500", "dense.rcp");

    // The demo restarted halfway: 40 s of run, 40 s of file (less the 0.2 s
    // the start-up waits before the song).
    const std::string demo = std::string(KAVEL_SOURCE_DIR) + "/examples/demo.rcp";
    KavelResult r = run_kavel("--export=demo.mid --keys=20000:a --until=40000 " + demo, KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote demo.mid: 0:39.8,"), std::string::npos) << r.err;
}

// The stop's note-offs (the end of the run, a stop with s) go into the
// track whose note they end, after its note-on of the same tick: a reader
// that merges the tracks in track order leaves nothing sounding.
TEST_F(ExportRun, TheStopsNoteOffsInTheTrackOfTheirNote) {
    ASSERT_TRUE(dense_song().write((dir / "dense.rcp").string()));
    for (const char* options : {"--until=1000", "--keys=\"700:s\" --until=1000", "--keys=\"800:esc 900:y\""}) {
        expect_as_run(options, "dense.rcp");
        ASSERT_EQ(smf.tracks.size(), 3u) << options;
        // Nothing but the GS reset in the tempo track.
        for (const SmfEvent& e : smf.tracks[0].events) EXPECT_FALSE(e.is_channel()) << options << " tick " << e.tick;
    }
}

// Exclusives whose bodies hold status bytes: real-time, system common and
// channel status bytes alike are left out of the body by the player, so the
// file holds each exclusive whole, with its data bytes, and nothing that
// such a byte would have started.
TEST_F(ExportRun, ExclusivesAsAReceiverHearsThem) {
    struct Case {
        Bytes body;                // between the F0 and the F7 the player adds
        std::vector<Bytes> heard;  // the track's channel messages and exclusives
    };
    const std::vector<Case> cases = {
        {{0x41, 0x10, 0xFE, 0x42, 0x12}, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}}},
        {{0x41, 0xF8, 0x10, 0xFA, 0x42}, {{0xF0, 0x41, 0x10, 0x42, 0xF7}}},
        {{0x41, 0x10, 0xF4, 0x42, 0x12}, {{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}}},
        {{0x41, 0xF5}, {{0xF0, 0x41, 0xF7}}},
        {{0x43, 0xF2, 0x01, 0x02, 0x10}, {{0xF0, 0x43, 0x01, 0x02, 0x10, 0xF7}}},
        {{0x41, 0x10, 0x93, 0x40, 0x64, 0x41, 0x00}, {{0xF0, 0x41, 0x10, 0x40, 0x64, 0x41, 0x00, 0xF7}}},
        {{0x41, 0xC2, 0x05, 0xF0, 0x7E, 0x7F}, {{0xF0, 0x41, 0x05, 0x7E, 0x7F, 0xF7}}},
        {{0x41, 0x90, 0x3C}, {{0xF0, 0x41, 0x3C, 0xF7}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SongBuilder song;
        song.tracks[0].add(track_exclusive_message(0, cases[i].body)).add(note(60, 12, 6, 100));
        ASSERT_TRUE(song.write((dir / "x.rcp").string()));
        expect_as_run("", "x.rcp");
        ASSERT_EQ(smf.tracks.size(), 2u) << "case " << i;
        std::vector<Bytes> heard;
        for (const SmfEvent& e : smf.tracks[1].events)
            if ((e.is_channel() || e.status == 0xF0) && e.data != Bytes{0x90, 60, 100} && e.data != Bytes{0x90, 60, 0})
                heard.push_back(e.data);
        EXPECT_EQ(heard, cases[i].heard) << "case " << i;
    }
}

// A status byte in an exclusive's body leaves no note sounding: the file
// has no all-notes-off of the machine's in any track.
TEST_F(ExportRun, AnExclusiveLeavesNoNoteSounding) {
    SongBuilder song;
    song.tracks[0].add(note(60, 12, 6, 100));
    song.tracks[3].add(track_exclusive_message(0, {0x41, 0x10, 0x42, 0x12, 0x91, 0x40, 0x64}));
    song.tracks[3].add(rest(24));
    ASSERT_TRUE(song.write((dir / "x.rcp").string()));
    expect_as_run("", "x.rcp");
    ASSERT_EQ(smf.tracks.size(), 3u);
    std::vector<Bytes> sent;
    for (const SmfEvent& e : smf.tracks[2].events)
        if (e.is_channel() || e.status == 0xF0) sent.push_back(e.data);
    EXPECT_EQ(sent, (std::vector<Bytes>{{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x64, 0xF7}}));
    for (const SmfTrack& t : smf.tracks)
        for (const SmfEvent& e : t.events) EXPECT_NE(e.data, (Bytes{0xB1, 0x7B, 0x00}));
}

// A tempo so slow that a tick outlasts what a file's tempo event can say
// at the song's timebase (16.7 s a quarter note): the file takes a smaller
// division, with the run's ticks, and every message keeps its time.
TEST_F(ExportRun, TemposTooSlowForTheTimebaseKeepTheirTime) {
    for (const uint16_t timebase : {uint16_t(48), uint16_t(480)}) {
        SongBuilder song;
        song.format = SongFormat::g36;
        song.timebase = timebase;
        song.tempo = 120;
        TrackBuilder& t = song.tracks[0];
        t.add(note(60, 2, 1, 100)).add(tempo(0, 1)).add(note(62, 2, 1, 100)).add(note(64, 2, 1, 100));
        ASSERT_TRUE(song.write((dir / "slow.rcp").string()));
        expect_as_run("", "slow.rcp");
        EXPECT_LT(smf.division, timebase);
        EXPECT_GT(smf.division, 0);
    }
}

}  // namespace
