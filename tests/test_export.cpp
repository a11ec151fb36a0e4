// --export through the binary: the MIDI file read back with our own reader and
// with an independent one (mido), repeats under --max-passes, the cut of
// --until, and the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/smf_reader.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Channel messages and exclusives of a track, as (tick, bytes).
std::vector<std::pair<uint32_t, Bytes>> messages_of(const SmfTrack& track) {
    std::vector<std::pair<uint32_t, Bytes>> out;
    for (const SmfEvent& e : track.events)
        if (e.is_channel() || e.status == 0xF0 || e.status == 0xF7) out.push_back({e.tick, e.data});
    return out;
}

std::vector<std::pair<uint32_t, uint32_t>> tempos_of(const SmfTrack& track) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const SmfEvent& e : track.events)
        if (e.is_meta(0x51) && e.data.size() == 3)
            out.push_back({e.tick, uint32_t(e.data[0] << 16 | e.data[1] << 8 | e.data[2])});
    return out;
}

// A tick of a PIT count at 48 ticks a quarter note, in microseconds a quarter.
uint32_t quarter_us(double pit_count) { return uint32_t(std::lround(pit_count * 48 * 1e6 / 1193182.0)); }

const Bytes xg_on = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
const Bytes gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// Two tracks that sound, one that sends nothing, a tempo change, an
// exclusive and Shift-JIS texts.
SongBuilder export_song() {
    SongBuilder song;
    song.title = "Export test";
    song.memo[0] = sjis(u8"一行目のメモ");
    song.memo[2] = "third line";
    song.tempo = 120;
    TrackBuilder& piano = song.tracks[0];
    piano.comment = sjis(u8"ピアノ");
    piano.add(note(60, 48, 40, 100)).add(note(62, 48, 40, 100));
    piano.add(tempo(0, 128));   // twice the header's tempo from tick 106 on
    piano.add(note(64, 48, 40, 100)).add(measure_end());
    TrackBuilder& bass = song.tracks[1];
    bass.comment = "Bass";
    bass.channel = 1;
    bass.add(track_exclusive_message(0, Bytes(xg_on.begin() + 1, xg_on.end() - 1)));
    bass.add(note(36, 96, 90, 80));
    song.tracks[2].comment = "Silent";
    song.tracks[2].add(rest(48));
    return song;
}

class Export : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_export");
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Export, ReadBackWithOurReader) {
    ASSERT_TRUE(export_song().write((dir / "song.rcp").string()));
    KavelResult r = run_kavel("--export=song.mid --capture=cap.txt song.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Standard error is no terminal: no progress, one line with the length.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // 106 ticks at tempo 120 and 48 at 240: 1.34 s.
    EXPECT_NE(r.err.find("wrote song.mid: 0:01.3, 154 ticks, 3 tracks"), std::string::npos) << r.err;

    SmfFile smf = read_smf(read_file(dir / "song.mid"));
    ASSERT_EQ(smf.error, "");
    EXPECT_EQ(smf.format, 1);
    EXPECT_EQ(smf.division, 48);
    ASSERT_EQ(smf.tracks.size(), 3u);   // the tempo track, then the two that sent anything

    const SmfTrack& tempo_track = smf.tracks[0];
    EXPECT_EQ(tempo_track.name, "Export test");
    std::vector<std::string> texts;
    for (const SmfEvent& e : tempo_track.events)
        if (e.is_meta(0x01)) texts.push_back(e.text());
    EXPECT_EQ(texts, (std::vector<std::string>{sjis(u8"一行目のメモ"), "third line"}));
    // Tempo 120: PIT count 12336; the tempo event's 240: 6168.
    EXPECT_EQ(tempos_of(tempo_track), (std::vector<std::pair<uint32_t, uint32_t>>{
                                          {0, quarter_us(12336)}, {106, quarter_us(6168)}}));
    // The GS reset is the main loop's, before the song starts.
    EXPECT_EQ(messages_of(tempo_track), (std::vector<std::pair<uint32_t, Bytes>>{{0, gs_reset}}));

    EXPECT_EQ(smf.tracks[1].name, sjis(u8"ピアノ"));
    EXPECT_EQ(messages_of(smf.tracks[1]), (std::vector<std::pair<uint32_t, Bytes>>{
                                              {10, {0x90, 60, 100}}, {50, {0x90, 60, 0}},
                                              {58, {0x90, 62, 100}}, {98, {0x90, 62, 0}},
                                              {106, {0x90, 64, 100}}, {146, {0x90, 64, 0}}}));
    EXPECT_EQ(smf.tracks[2].name, "Bass");
    EXPECT_EQ(messages_of(smf.tracks[2]), (std::vector<std::pair<uint32_t, Bytes>>{
                                              {10, xg_on}, {10, {0x91, 36, 80}}, {100, {0x91, 36, 0}}}));
    for (const SmfTrack& t : smf.tracks) {
        ASSERT_FALSE(t.events.empty());
        EXPECT_TRUE(t.events.back().is_meta(0x2F));
        EXPECT_EQ(t.events.back().tick, 154u);
    }

    // Exactly what the player sent over the wire, clock aside, at the tick it
    // went; the machine's own all-notes-off and all-sound-off after the run
    // (the capture's last 32 lines) are not the song's.
    std::vector<CapturedMessage> capture = read_capture(dir / "cap.txt");
    ASSERT_GT(capture.size(), 32u);
    for (size_t i = capture.size() - 32; i < capture.size(); ++i) {
        EXPECT_EQ(capture[i].bytes.size(), 3u);
        EXPECT_EQ(capture[i].bytes[0] & 0xF0, 0xB0);
    }
    capture.resize(capture.size() - 32);
    std::multiset<std::pair<uint32_t, Bytes>> wire, file;
    for (const CapturedMessage& c : capture)
        if (!c.is_clock()) wire.insert({c.tick, c.bytes});
    ASSERT_GT(wire.size(), 5u);
    for (const SmfTrack& t : smf.tracks)
        for (const auto& m : messages_of(t)) file.insert(m);
    EXPECT_EQ(file, wire);
}

// mido, which no one here wrote, reads the same file as we do.
TEST_F(Export, AnIndependentReaderAgrees) {
    ASSERT_TRUE(export_song().write((dir / "song.rcp").string()));
    ASSERT_EQ(run_kavel("--export=song.mid song.rcp", KavelRun().in(dir)).status, 0);
    const std::string script = std::string(KAVEL_SOURCE_DIR) + "/tests/scripts/smf_listing.py";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + (dir / "song.mid").string() + "' >'" +
                                (dir / "mido.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0)
        << read_file(dir / "mido.txt") << "(python3-mido is installed by tools/setup.sh)";

    SmfFile smf = read_smf(read_file(dir / "song.mid"));
    ASSERT_EQ(smf.error, "");
    auto hex = [](const std::vector<uint8_t>& bytes) {
        std::string s;
        char b[3];
        for (uint8_t x : bytes) {
            std::snprintf(b, sizeof b, "%02x", x);
            s += b;
        }
        return s;
    };
    std::string ours = "format 1 division 48 tracks " + std::to_string(smf.tracks.size()) + "\n";
    for (size_t n = 0; n < smf.tracks.size(); ++n) {
        for (const SmfEvent& e : smf.tracks[n].events) {
            std::string line = std::to_string(n) + " " + std::to_string(e.tick) + " ";
            if (e.is_channel() || e.status == 0xF0) line += "message " + hex(e.data);
            else if (e.is_meta(0x51)) line += "tempo " + std::to_string(e.data[0] << 16 | e.data[1] << 8 | e.data[2]);
            else if (e.is_meta(0x03)) line += "track_name " + hex(e.data);
            else if (e.is_meta(0x01)) line += "text " + hex(e.data);
            else if (e.is_meta(0x2F)) line += "end";
            else line += "unexpected";
            ours += line + "\n";
        }
    }
    EXPECT_EQ(read_file(dir / "mido.txt"), ours);
}

// A song that ends on a chord of step 0 (and a kick on another track) keeps
// its gates: every note-off comes its gate after its note-on, in the capture
// and in the file, in the track that played the note. ESC with shift still
// stops at once.
TEST_F(Export, TheLastNotesKeepTheirGates) {
    SongBuilder song;
    song.tempo = 120;
    song.tracks[0].add(note(60, 24, 20, 100)).add(note(64, 0, 12, 100)).add(note(67, 0, 13, 100));
    song.tracks[1].channel = 9;
    song.tracks[1].add(note(36, 24, 10, 100)).add(note(36, 0, 10, 100));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    KavelResult r = run_kavel("--export=song.mid --capture=cap.txt song.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<int, uint32_t> gates = {{60, 20}, {64, 12}, {67, 13}, {36, 10}};
    // key -> tick of its latest note-on, checked at each note-off.
    std::map<int, uint32_t> on_at;
    size_t offs = 0;
    for (const CapturedMessage& m : read_capture(dir / "cap.txt")) {
        if (m.bytes.size() != 3 || (m.bytes[0] & 0xF0) != 0x90) continue;
        if (m.bytes[2] != 0) on_at[m.bytes[1]] = m.tick;
        else if (on_at.count(m.bytes[1])) {
            EXPECT_EQ(m.tick - on_at[m.bytes[1]], gates.at(m.bytes[1])) << "key " << int(m.bytes[1]);
            ++offs;
        }
    }
    EXPECT_EQ(offs, 5u);
    SmfFile smf = read_smf(read_file(dir / "song.mid"));
    ASSERT_EQ(smf.tracks.size(), 3u);
    for (size_t t = 1; t < 3; ++t) {
        on_at.clear();
        size_t ended = 0;
        for (const auto& [tick, bytes] : messages_of(smf.tracks[t])) {
            if ((bytes[0] & 0xF0) != 0x90) continue;
            if (bytes[2] != 0) on_at[bytes[1]] = tick;
            else {
                EXPECT_EQ(tick - on_at[bytes[1]], gates.at(bytes[1])) << "track " << t << " key " << int(bytes[1]);
                ++ended;
            }
        }
        EXPECT_EQ(ended, t == 1 ? 3u : 2u) << "track " << t;
    }
    // A quit by hand during the wait cuts the notes there.
    song.tracks[0].add(note(72, 0, 250, 100));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    r = run_kavel("--offline --keys=\"800:shift+esc\" --capture=cap.txt song.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<CapturedMessage> cap = read_capture(dir / "cap.txt");
    ASSERT_FALSE(cap.empty());
    EXPECT_LT(cap.back().time_us, 1200000);
}

// A repeat with count 0 plays 2 passes in an export, and one line says so,
// or --max-passes of them.
TEST_F(Export, EndlessRepeatsFollowMaxPasses) {
    SongBuilder song;
    song.title = "Loop";
    song.tracks[0].comment = "Loop";
    song.tracks[0].add(loop_start()).add(note(60, 12, 6, 100)).add(loop_end(0)).add(note(67, 12, 6, 100));
    ASSERT_TRUE(song.write((dir / "loop.rcp").string()));

    struct Case {
        std::string option;
        size_t passes;
    };
    for (const Case& c : {Case{"", 2}, Case{"--max-passes=3", 3}, Case{"--max-passes=1", 1},
                          Case{"--max-passes=300", 300}}) {
        KavelResult r = run_kavel(c.option + " --export=loop.mid loop.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << c.option << r.err;
        const bool said = r.err.find("kavel: repeats for ever: 2 passes written; --max-passes=N for more\n") !=
                          std::string::npos;
        EXPECT_EQ(said, c.option.empty()) << c.option << ": " << r.err;
        SmfFile smf = read_smf(read_file(dir / "loop.mid"));
        ASSERT_EQ(smf.tracks.size(), 2u) << c.option;
        std::vector<uint32_t> ons;
        for (const auto& [tick, bytes] : messages_of(smf.tracks[1]))
            if (bytes[0] == 0x90 && bytes[2] != 0) ons.push_back(tick);
        ASSERT_EQ(ons.size(), c.passes + 1) << c.option;
        for (size_t i = 0; i < ons.size(); ++i) EXPECT_EQ(ons[i], 10 + 12 * i) << c.option << " note " << i;
    }
    // The same count holds while playing, in every mode: the capture of a plain
    // offline run ends after as many passes, 256 unless asked.
    for (const Case& c : {Case{"--max-passes=2", 2}, Case{"", 256}}) {
        KavelResult r = run_kavel("--offline " + c.option + " --capture=cap.txt loop.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << c.option;
        size_t ons = 0;
        for (const CapturedMessage& m : read_capture(dir / "cap.txt"))
            if (m.bytes.size() == 3 && m.bytes[0] == 0x90 && m.bytes[2] != 0) ++ons;
        EXPECT_EQ(ons, c.passes + 1) << c.option;
    }
}

// --until cuts the export: the file ends at the cut, and every note that was
// sounding there ends there.
TEST_F(Export, UntilCutsWithEveryNoteEnded) {
    SongBuilder song;
    song.tracks[0].add(note(60, 200, 190, 100)).add(note(62, 200, 190, 100));
    song.tracks[1].channel = 1;
    song.tracks[1].add(note(48, 250, 240, 90));
    ASSERT_TRUE(song.write((dir / "long.rcp").string()));
    KavelResult r = run_kavel("--until=1000 --export=cut.mid long.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    SmfFile smf = read_smf(read_file(dir / "cut.mid"));
    ASSERT_EQ(smf.error, "");
    // 1 s is 0.8 s after the song starts: about 77 ticks at tempo 120.
    std::vector<std::pair<uint32_t, Bytes>> all;
    for (const SmfTrack& t : smf.tracks) {
        for (const auto& m : messages_of(t)) all.push_back(m);
        EXPECT_LT(t.events.back().tick, 90u);
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::map<int, bool> sounding;
    uint32_t last = 0;
    for (const auto& [tick, bytes] : all) {
        if ((bytes[0] & 0xF0) != 0x90) continue;
        sounding[(bytes[0] & 15) * 128 + bytes[1]] = bytes[2] != 0;
        last = tick;
    }
    EXPECT_EQ(sounding.size(), 2u);
    for (const auto& [key, on] : sounding) EXPECT_FALSE(on) << "channel/key " << key;
    EXPECT_GT(last, 60u);
}

// An exclusive whose body holds a status byte: the byte is left out, so the
// exclusive is whole in the file and no note comes of it (none to end at the
// end of the file either).
TEST_F(Export, AStatusByteInsideAnExclusiveIsLeftOut) {
    SongBuilder song;
    song.tracks[0].add(track_exclusive_message(0, {0x41, 0x10, 0x42, 0x12, 0x91, 0x40, 0x64}));
    song.tracks[0].add(note(60, 48, 40, 100));
    ASSERT_TRUE(song.write((dir / "cut.rcp").string()));
    KavelResult r = run_kavel("--export=cut.mid cut.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    SmfFile smf = read_smf(read_file(dir / "cut.mid"));
    ASSERT_EQ(smf.error, "");
    ASSERT_EQ(smf.tracks.size(), 2u);
    std::vector<std::tuple<uint32_t, uint8_t, Bytes>> events;
    for (const SmfEvent& e : smf.tracks[1].events)
        if (e.status != 0xFF) events.push_back({e.tick, e.status, e.data});
    const uint32_t end = smf.tracks[1].events.back().tick;
    EXPECT_GT(end, 50u);
    EXPECT_EQ(events, (std::vector<std::tuple<uint32_t, uint8_t, Bytes>>{
                          {10, 0xF0, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x64, 0xF7}},
                          {10, 0x90, {0x90, 60, 100}},
                          {50, 0x90, {0x90, 60, 0}}}));
    // The main loop's track holds the GS reset alone.
    EXPECT_EQ(messages_of(smf.tracks[0]).size(), 1u);
}

// The names as a reader of Shift-JIS can take them: a two-byte character
// cut at the end of its field is left out, a 0 byte inside is a space.
TEST_F(Export, NamesWithACutCharacterOrZeroBytes) {
    SongBuilder song;
    std::string title;
    for (int i = 0; i < 31; ++i) title += sjis(u8"あ");
    song.title = title + "A\x82";   // 64 bytes, the last one the first of a character
    std::array<uint8_t, 36> comment;
    comment.fill(' ');
    const std::string text = std::string("Bass\0\0Solo", 10);
    std::copy(text.begin(), text.end(), comment.begin());
    comment[35] = 0x88;
    song.tracks[0].raw_comment = comment;
    song.tracks[0].add(note(60, 12, 10, 100));
    ASSERT_TRUE(song.write((dir / "names.rcp").string()));
    ASSERT_EQ(run_kavel("--export=names.mid names.rcp", KavelRun().in(dir)).status, 0);
    SmfFile smf = read_smf(read_file(dir / "names.mid"));
    ASSERT_EQ(smf.tracks.size(), 2u);
    EXPECT_EQ(smf.tracks[0].name, title + "A");
    EXPECT_EQ(smf.tracks[1].name, "Bass  Solo");
}

// A name that is a symbolic link is written where the link points; the link
// stays.
TEST_F(Export, AnOutputNameThatIsALink) {
    ASSERT_TRUE(export_song().write((dir / "song.rcp").string()));
    fs::create_directory(dir / "music");
    fs::create_symlink("music/kept.mid", dir / "link.mid");
    for (int run = 0; run < 2; ++run) {   // the target made, then replaced
        KavelResult r = run_kavel("--export=link.mid song.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir / "link.mid"));
        EXPECT_EQ(read_smf(read_file(dir / "music/kept.mid")).error, "");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "music"), fs::directory_iterator()), 1);
    }
}

// On a terminal the progress is one line redrawn in place; the line with the
// length comes after it.
TEST_F(Export, ProgressOnATerminal) {
    const std::string source = KAVEL_SOURCE_DIR;
    KavelResult r = run_kavel("--export=demo.mid " + source + "/examples/demo.rcp",
                              KavelRun().in(dir).with_env("sh " + source + "/tests/scripts/on_a_terminal.sh"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Everything went to the terminal.
    EXPECT_NE(r.out.find("\r["), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" of song"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote demo.mid"), std::string::npos) << r.out;
}

}  // namespace
