// The control files a song names, CM6 (an MT-32 / CM-64) and GSD (a GS
// module): found beside the song as DOS would find them, sent before the
// song's first tick, GS first, each message on its port and paced for the
// module, to the capture and the export alike.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "song/control_files.h"
#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/seq_support.h"
#include "testing/smf_reader.h"

namespace fs = std::filesystem;

namespace {

const Bytes gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

// A Roland data set to the 21-bit address (seven bits a byte).
Bytes dt1(uint8_t model, uint32_t address, const Bytes& data) {
    Bytes m = {0xF0, 0x41, 0x10, model, 0x12, uint8_t(address >> 14 & 0x7F), uint8_t(address >> 7 & 0x7F),
               uint8_t(address & 0x7F)};
    unsigned sum = m[5] + m[6] + m[7];
    for (uint8_t b : data) sum += b, m.push_back(b);
    m.push_back(uint8_t((0 - sum) & 0x7F));
    m.push_back(0xF7);
    return m;
}
uint32_t at(uint8_t h, uint8_t m, uint8_t l) { return uint32_t(h) << 14 | uint32_t(m) << 7 | l; }
Bytes part_of(const std::vector<uint8_t>& f, size_t from, size_t size) {
    return Bytes(f.begin() + long(from), f.begin() + long(from + size));
}

// What a CM6 file sends, read off its layout: the MT-32 reset, the system
// area, 64 timbre memories, the two rhythm setups, the patch temporary area,
// 8 timbre temporaries, 8 patch memory blocks, the PCM patch temporary area,
// 16 PCM patch memory blocks, the PCM system area.
std::vector<Bytes> cm6_messages(const std::vector<uint8_t>& f) {
    std::vector<Bytes> out = {dt1(0x16, at(0x7F, 0, 0), {0x01}), dt1(0x16, at(0x10, 0, 0), part_of(f, 0x80, 23))};
    for (int i = 0; i < 64; ++i) out.push_back(dt1(0x16, at(0x08, uint8_t(2 * i), 0), part_of(f, 0x0E34 + 256 * i, 246)));
    out.push_back(dt1(0x16, at(0x03, 0x01, 0x10), part_of(f, 0x0130, 256)));
    out.push_back(dt1(0x16, at(0x03, 0x03, 0x10), part_of(f, 0x0230, 84)));
    out.push_back(dt1(0x16, at(0x03, 0, 0), part_of(f, 0x00A0, 144)));
    for (int i = 0; i < 8; ++i) out.push_back(dt1(0x16, at(0x04, 0, 0) + 246 * i, part_of(f, 0x0284 + 246 * i, 246)));
    for (int i = 0; i < 8; ++i) out.push_back(dt1(0x16, at(0x05, uint8_t(i), 0), part_of(f, 0x0A34 + 128 * i, 128)));
    out.push_back(dt1(0x16, at(0x50, 0, 0), part_of(f, 0x4E34, 126)));
    for (int i = 0; i < 16; ++i) out.push_back(dt1(0x16, at(0x51, 0, 0) + 152 * i, part_of(f, 0x4EB2 + 152 * i, 152)));
    out.push_back(dt1(0x16, at(0x52, 0, 0), part_of(f, 0x5832, 17)));
    return out;
}

// What a GSD file sends: the GS reset, master tune, volume, key shift, pan,
// 7 reverb and 8 chorus parameters, the voice reserve (parts 10, 1..9,
// 11..16), each part's parameters in their runs of GS addresses (part 10 is
// GS part 0, parts 11..16 are 10..15), the level, pan, reverb and chorus of
// keys 27..108 of both drum maps.
std::vector<Bytes> gsd_messages(const std::vector<uint8_t>& f) {
    std::vector<Bytes> out = {dt1(0x42, at(0x40, 0, 0x7F), {0x00}), dt1(0x42, at(0x40, 0, 0), part_of(f, 0x20, 4))};
    for (int j = 0; j < 3; ++j) out.push_back(dt1(0x42, at(0x40, 0, uint8_t(4 + j)), {f[0x24 + size_t(j)]}));
    for (int j = 0; j < 7; ++j) out.push_back(dt1(0x42, at(0x40, 1, uint8_t(0x30 + j)), {f[0x27 + size_t(j)]}));
    for (int j = 0; j < 8; ++j) out.push_back(dt1(0x42, at(0x40, 1, uint8_t(0x38 + j)), {f[0x2E + size_t(j)]}));
    auto block = [&](int part) { return size_t(0x36 + 122 * (part - 1)); };
    Bytes reserve;
    for (int part : {10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16}) reserve.push_back(f[block(part) + 121]);
    out.push_back(dt1(0x42, at(0x40, 1, 0x10), reserve));
    for (int part = 1; part <= 16; ++part) {
        const uint8_t p = uint8_t(part == 10 ? 0 : part < 10 ? part : part - 1);
        out.push_back(dt1(0x42, at(0x40, 0x10 | p, 0x00), part_of(f, block(part), 35)));
        out.push_back(dt1(0x42, at(0x40, 0x10 | p, 0x30), part_of(f, block(part) + 35, 8)));
        out.push_back(dt1(0x42, at(0x40, 0x10 | p, 0x40), part_of(f, block(part) + 43, 12)));
        for (int g = 0; g < 6; ++g)
            out.push_back(dt1(0x42, at(0x40, uint8_t(0x20 | p), uint8_t(0x10 * g)), part_of(f, block(part) + 55 + 11 * size_t(g), 11)));
    }
    for (int map = 0; map < 2; ++map) {
        const uint8_t addresses[4] = {2, 4, 5, 6};
        for (int q = 0; q < 4; ++q) {
            Bytes keys;
            for (int k = 0; k < 82; ++k) keys.push_back(f[0x07D6 + 332 * size_t(map) + 4 * size_t(k) + size_t(q)]);
            out.push_back(dt1(0x42, at(0x41, uint8_t(map << 4 | addresses[q]), 27), keys));
        }
    }
    return out;
}

// The time of a tick of an exported file, from the tempo map of its first
// track (120 until its first tempo).
int64_t file_us(const SmfFile& smf, uint32_t tick) {
    double us = 0, per_tick = 500000.0 / smf.division;
    uint32_t from = 0;
    for (const SmfEvent& e : smf.tracks[0].events) {
        if (!e.is_meta(0x51) || e.tick >= tick) continue;
        us += (e.tick - from) * per_tick;
        from = e.tick;
        per_tick = double(e.data[0] << 16 | e.data[1] << 8 | e.data[2]) / smf.division;
    }
    return std::llround(us + (tick - from) * per_tick);
}

// The pause each message needs after its time on the wire.
int64_t pause_us(const Bytes& m) {
    if (m[3] == 0x16 && m[5] == 0x7F) return 420000;
    if (m[3] == 0x42 && m[5] == 0x40 && m[6] == 0 && m[7] == 0x7F) return 50000;
    if (m[3] == 0x16 && m[5] >= 0x01 && m[5] <= 0x20) return 40000;
    return 20000;
}

class ControlFilesRun : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_control");
    void TearDown() override { fs::remove_all(dir); }

    // The exclusives of the capture before the song's first note, with their
    // ports and times.
    std::vector<CapturedMessage> set_up(const std::vector<CapturedMessage>& cap) {
        std::vector<CapturedMessage> out;
        for (const CapturedMessage& m : cap) {
            if (m.is_note_on()) break;
            if (!m.bytes.empty() && m.bytes[0] == 0xF0) out.push_back(m);
        }
        return out;
    }
};

// An RCP 2.0 song names a GSD and a CM6: both are sent after the program's
// own GS reset (and its pause) and before the first tick, the GS file first,
// message for message, each given its time on the wire and the module's
// pause; the song plays after them. The export holds them in order at the
// times they went out, in a set-up before the song at the set-up's tempo,
// and the song after it at its own.
TEST_F(ControlFilesRun, ACm6AndAGsdGoOutBeforeTheSongInOrder) {
    const std::vector<uint8_t> cm6 = make_cm6_file(3), gsd = make_gsd_file(5);
    ASSERT_TRUE(write_bytes((dir / "SETUP.CM6").string(), cm6));
    ASSERT_TRUE(write_bytes((dir / "SETUP.GSD").string(), gsd));
    SongBuilder song;
    song.cm6_name = "SETUP.CM6";
    song.gsd_name = "SETUP.GSD";
    song.tempo = 60;
    song.tracks[0].add(note(60, 48, 40, 100));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    KavelResult r = run_kavel("--offline --capture=cap.txt --export=song.mid song.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");

    std::vector<Bytes> expected = {gs_reset};
    for (const Bytes& m : gsd_messages(gsd)) expected.push_back(m);
    for (const Bytes& m : cm6_messages(cm6)) expected.push_back(m);
    ASSERT_EQ(expected.size(), 1u + 173 + 103);

    const std::vector<CapturedMessage> cap = read_capture(dir / "cap.txt");
    const std::vector<CapturedMessage> sent = set_up(cap);
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t k = 0; k < sent.size(); ++k) {
        ASSERT_EQ(sent[k].bytes, expected[k]) << "message " << k;
        EXPECT_EQ(sent[k].port, 0) << k;
        EXPECT_EQ(sent[k].tick, 0u) << k;
        if (k + 1 == sent.size()) continue;
        // The next one waits for this one's wire time and pause: no less,
        // and not more than two ticks (10.34 ms each) beyond.
        const int64_t need = int64_t(expected[k].size()) * 320 + pause_us(expected[k]);
        const int64_t gap = sent[k + 1].time_us - sent[k].time_us;
        EXPECT_GE(gap, need) << k;
        EXPECT_LE(gap, need + 2 * 10340 + 1) << k;
    }
    // The song starts after them: its first note at its tick 10.
    const std::vector<CapturedMessage> ons = note_ons(cap);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].tick, 10u);
    EXPECT_GT(ons[0].time_us, sent.back().time_us + pause_us(expected.back()));

    // Each message of the export within a tick of its time in the capture
    // (counted from the program's GS reset), and so the song's first note.
    const SmfFile smf = read_smf(r.file("song.mid"));
    ASSERT_EQ(smf.error, "");
    std::vector<Bytes> exported;
    uint32_t last_tick = 0;
    for (const SmfEvent& e : smf.tracks[0].events) {
        if (e.status != 0xF0) continue;
        const size_t k = exported.size();
        if (k < sent.size()) EXPECT_NEAR(file_us(smf, e.tick), sent[k].time_us - sent[0].time_us, 10340) << k;
        exported.push_back(e.data);
        last_tick = e.tick;
    }
    EXPECT_EQ(exported, expected);
    ASSERT_EQ(smf.tracks.size(), 2u);
    std::vector<uint32_t> note_ticks;
    for (const SmfEvent& e : smf.tracks[1].events)
        if (e.is_channel()) note_ticks.push_back(e.tick);
    ASSERT_EQ(note_ticks.size(), 2u);
    EXPECT_GT(note_ticks[0], last_tick);
    EXPECT_EQ(note_ticks[1] - note_ticks[0], 40u);
    EXPECT_NEAR(file_us(smf, note_ticks[0]), ons[0].time_us - sent[0].time_us, 10340);
}

// A G36 song names a GSD for each port and a CM6: port A's GSD, then port
// B's on port B (which the song opens for it though no track plays there),
// then the CM6 on port A; the names found as DOS finds them, in any case
// and as Shift-JIS names that the folder holds in UTF-8.
TEST_F(ControlFilesRun, EachGsdOnItsPortAndNamesAsDosFindsThem) {
    const std::vector<uint8_t> gsd_a = make_gsd_file(1), gsd_b = make_gsd_file(2), cm6 = make_cm6_file(3);
    ASSERT_TRUE(write_bytes((dir / "porta.gsd").string(), gsd_a));
    ASSERT_TRUE(write_bytes((dir / u8"曲B.GSD").string(), gsd_b));
    ASSERT_TRUE(write_bytes((dir / "Module.Cm6").string(), cm6));
    SongBuilder song;
    song.format = SongFormat::g36;
    song.gsd_name = "PORTA.GSD";
    song.gsd_b_name = sjis(u8"曲b.gsd");
    song.cm6_name = "MODULE.CM6";
    song.tracks[0].add(note(60, 48, 40, 100));
    ASSERT_TRUE(song.write((dir / "song.g36").string()));
    KavelResult r = run_kavel("--offline --capture=cap.txt --export=song.mid song.g36", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");

    struct Sent {
        uint8_t port;
        Bytes bytes;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> expected = {{0, gs_reset}, {1, gs_reset}};
    for (const Bytes& m : gsd_messages(gsd_a)) expected.push_back({0, m});
    for (const Bytes& m : gsd_messages(gsd_b)) expected.push_back({1, m});
    for (const Bytes& m : cm6_messages(cm6)) expected.push_back({0, m});
    std::vector<Sent> sent;
    for (const CapturedMessage& m : set_up(read_capture(dir / "cap.txt"))) sent.push_back({m.port, m.bytes});
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t k = 0; k < sent.size(); ++k) ASSERT_TRUE(sent[k] == expected[k]) << "message " << k;

    // The export: the same messages before the song, each behind a port
    // event of its port.
    const SmfFile smf = read_smf(r.file("song.mid"));
    ASSERT_EQ(smf.error, "");
    std::vector<Sent> exported;
    uint8_t port = 0;
    for (const SmfEvent& e : smf.tracks[0].events) {
        if (e.is_meta(0x21)) port = e.data[0];
        if (e.status != 0xF0) continue;
        exported.push_back({port, e.data});
    }
    ASSERT_EQ(exported.size(), expected.size());
    for (size_t k = 0; k < exported.size(); ++k) ASSERT_TRUE(exported[k] == expected[k]) << "message " << k;
}

// A named file that is missing, too short, of the wrong kind or with a byte
// above 127 to send: one line naming the song and the file (a Shift-JIS name
// as the terminal shows it), and the song plays without it.
// --no-control-files leaves even good ones out, and says nothing.
TEST_F(ControlFilesRun, AMissingOrMalformedFileIsOneLineAndTheSongPlays) {
    std::vector<uint8_t> bad_byte = make_gsd_file();
    bad_byte[0x36 + 5] = 0x90;
    std::vector<uint8_t> short_cm6 = make_cm6_file();
    short_cm6.resize(0x5000);
    ASSERT_TRUE(write_bytes((dir / "BYTE.GSD").string(), bad_byte));
    ASSERT_TRUE(write_bytes((dir / "SHORT.CM6").string(), short_cm6));
    ASSERT_TRUE(write_bytes((dir / "GOOD.GSD").string(), make_gsd_file()));
    ASSERT_TRUE(write_bytes((dir / "KIND.CM6").string(), make_gsd_file()));
    const struct {
        std::string gsd, cm6;
        std::string options;
        std::string out;
        size_t exclusives;   // before the first note, the program's GS reset included
    } cases[] = {
        {"NONE.GSD", "", "", "kavel: song.rcp: NONE.GSD: control file not found, not sent\n", 1},
        {sjis(u8"無い.GSD"), "", "", "kavel: song.rcp: 無い.GSD: control file not found, not sent\n", 1},
        {"BYTE.GSD", "SHORT.CM6", "",
         "kavel: song.rcp: BYTE.GSD: not a GSD control file, not sent\n"
         "kavel: song.rcp: SHORT.CM6: not a CM6 control file, not sent\n",
         1},
        {"GOOD.GSD", "KIND.CM6", "", "kavel: song.rcp: KIND.CM6: not a CM6 control file, not sent\n", 1 + 173},
        {"..\\GOOD.GSD", "", "", "kavel: song.rcp: ..\\GOOD.GSD: not a file name beside the song, not sent\n", 1},
        {"GOOD.GSD", "NONE.CM6", "--no-control-files", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gsd + " " + c.cm6 + " " + c.options);
        SongBuilder song;
        song.gsd_name = c.gsd;
        song.cm6_name = c.cm6;
        song.tracks[0].add(note(60, 48, 40, 100));
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
        KavelResult r = run_kavel("--offline --capture=cap.txt " + c.options + " song.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, c.out);
        EXPECT_EQ(r.out, "");
        const std::vector<CapturedMessage> cap = read_capture(dir / "cap.txt");
        EXPECT_EQ(set_up(cap).size(), c.exclusives);
        EXPECT_EQ(note_ons(cap).size(), 1u);
    }
}

// Every run of songs tells of the files it leaves out, each line naming its
// song: one song, a list played in turn, and a folder made song by song in
// runs of their own (whose standard output no one reads).
TEST_F(ControlFilesRun, EveryKindOfRunSaysWhichFilesWereLeftOut) {
    fs::create_directories(dir / "fold");
    std::vector<uint8_t> cut = make_cm6_file();
    cut.resize(500);
    ASSERT_TRUE(write_bytes((dir / "fold" / "bad.cm6").string(), cut));
    SongBuilder song;
    song.format = SongFormat::g36;
    song.gsd_name = "SETUP.GSD";
    song.gsd_b_name = "PORTB.GSD";
    song.cm6_name = "BAD.CM6";
    song.tracks[0].add(note(60, 48, 40, 100));
    ASSERT_TRUE(song.write((dir / "fold" / "c4.g36").string()));
    SongBuilder plain;
    plain.tracks[0].add(note(60, 48, 40, 100));
    ASSERT_TRUE(plain.write((dir / "fold" / "c2.rcp").string()));
    const std::string lines = "kavel: fold/c4.g36: SETUP.GSD: control file not found, not sent\n"
                              "kavel: fold/c4.g36: PORTB.GSD: control file not found, not sent\n"
                              "kavel: fold/c4.g36: BAD.CM6: not a CM6 control file, not sent\n";
    const struct {
        std::string arguments;
        std::string err;
    } runs[] = {
        {"--offline --capture=/dev/null fold/c4.g36", lines},
        {"--offline --capture=/dev/null fold/c4.g36 fold/c2.rcp",
         "kavel: 1/2 fold/c4.g36\n" + lines + "kavel: 2/2 fold/c2.rcp\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.arguments);
        const KavelResult r = run_kavel(run.arguments, KavelRun().in(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, run.err);
    }
    // A folder's songs play side by side: another song's lines may come
    // between these, which are the song's own and in its order.
    const KavelResult folder = run_kavel("--export=out/ fold", KavelRun().in(dir));
    EXPECT_EQ(folder.status, 0) << folder.err;
    std::string own;
    std::istringstream all(folder.err);
    for (std::string line; std::getline(all, line);) {
        const std::string tail = ", not sent";
        if (line.rfind("kavel: fold/c4.g36: ", 0) == 0 && line.size() > tail.size() &&
            line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            own += line + "\n";
    }
    EXPECT_EQ(own, lines) << folder.err;
}

// The set-up of a CM6 lasts some 13 s: ESC leaves the rest of it out and the
// song plays; a quit (--until here, as the window's close or a signal) ends
// the run there, before the song.
TEST_F(ControlFilesRun, EscapeLeavesTheRestOfTheSetUpOut) {
    ASSERT_TRUE(write_bytes((dir / "SETUP.CM6").string(), make_cm6_file()));
    SongBuilder song;
    song.cm6_name = "SETUP.CM6";
    song.tracks[0].add(note(60, 48, 40, 100));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    for (const std::string options : {"--keys=1000:esc", "--until=1000"}) {
        SCOPED_TRACE(options);
        KavelResult r = run_kavel("--offline --capture=cap.txt " + options + " song.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<CapturedMessage> cap = read_capture(dir / "cap.txt");
        const std::vector<CapturedMessage> sent = set_up(cap);
        ASSERT_GT(sent.size(), 2u);
        EXPECT_LT(sent.size(), 1u + 103);
        // At most the message that was on the wire when the key came, and
        // one more (the longest takes 145 ms with its pause).
        EXPECT_LT(sent.back().time_us, 1000000 + 2 * 145000);
        EXPECT_EQ(note_ons(cap).size(), options == "--until=1000" ? 0u : 1u);
        EXPECT_EQ(notes_left_sounding(cap), "");
    }
}

// The track memo page lists the files the song names above the memo, each
// with its kind and port, a file that did not go out marked so.
TEST_F(ControlFilesRun, TheTrackMemoPageNamesTheFiles) {
    ASSERT_TRUE(write_bytes((dir / "SETUP.GSD").string(), make_gsd_file()));
    SongBuilder song;
    song.format = SongFormat::g18;
    song.gsd_name = "SETUP.GSD";
    song.cm6_name = "NONE.CM6";
    song.tracks[0].add(note(60, 48, 40, 100)).add(rest(250)).add(rest(250));
    ASSERT_TRUE(song.write((dir / "song.g18").string()));
    // The GSD's set-up takes 7.5 s; the page is asked for after it.
    KavelResult r = run_kavel("--offline --keys=9000:f --screen-text=9500:memo.txt song.g18", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "kavel: song.g18: NONE.CM6: control file not found, not sent\n");
    const ScreenText text = read_screen_text(dir / "memo.txt");
    EXPECT_EQ(text.rows[2].substr(0, 30), " GSD A SETUP.GSD              ");
    EXPECT_EQ(text.rows[3].substr(0, 30), " CM6   NONE.CM6 (not sent)    ");
    EXPECT_EQ(text.rows[4].substr(0, 30), std::string(30, ' '));
    EXPECT_EQ(text.rows[6].substr(0, 30), "  -------- TRACK MEMO ------- ");
}

// The names as the header holds them: 16 bytes cut at the first NUL, spaces
// left out; an empty name names no file. GSD before CM6 in both layouts.
TEST(ControlFiles, NamesFromTheHeaderOfEachLayout) {
    for (SongFormat format : {SongFormat::rcp, SongFormat::r36, SongFormat::g18, SongFormat::g36}) {
        SCOPED_TRACE(int(format));
        const bool rcp3 = format == SongFormat::g18 || format == SongFormat::g36;
        SongBuilder song;
        song.format = format;
        song.cm6_name = " MT 32.CM6";
        song.gsd_name = std::string("GS.GSD\0XY", 9);
        song.gsd_b_name = rcp3 ? "B.GSD" : "";
        start_offline_world();
        load_song_image(song.build());
        read_control_file_names();
        ASSERT_EQ(control_files.count, rcp3 ? 3 : 2);
        EXPECT_STREQ(control_files.files[0].name, "GS.GSD");
        EXPECT_EQ(control_files.files[0].kind, ControlKind::gsd);
        if (rcp3) {
            EXPECT_STREQ(control_files.files[1].name, "B.GSD");
            EXPECT_EQ(control_files.files[1].port, 1);
        }
        const ControlFile& cm6 = control_files.files[rcp3 ? 2 : 1];
        EXPECT_STREQ(cm6.name, "MT32.CM6");
        EXPECT_EQ(cm6.kind, ControlKind::cm6);
        EXPECT_EQ(cm6.port, 0);

        SongBuilder none;
        none.format = format;
        load_song_image(none.build());
        read_control_file_names();
        EXPECT_EQ(control_files.count, 0);
    }
}

}  // namespace
