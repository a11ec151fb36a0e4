// Songs on two MIDI ports: port B's tracks go out through the second MPU-401
// (0x332 data, 0x333 status and command), port A's through the first, as
// the program writes them; the GS reset and the stop reach both.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <utility>

#include "host/shared/synth.h"
#include "frame/host_options.h"
#include "sequencer/exclusive.h"
#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/seq_support.h"
#include "testing/smf_reader.h"

namespace {

constexpr uint16_t data_a = 0x330;
constexpr uint16_t data_b = 0x332;

// The bytes written to each MPU-401's data port since the last look.
struct PortBytes {
    Bytes a, b;
};
PortBytes take_port_bytes() {
    PortBytes out;
    for (const PortAccess& access : board_port_log()) {
        if (!access.write || access.value == 0xF8) continue;
        if (access.port == data_a) out.a.push_back(access.value);
        if (access.port == data_b) out.b.push_back(access.value);
    }
    board_clear_port_log();
    return out;
}

// An R36 song (36 tracks, two ports) as the player starts it: port B opened
// when a track sends there, the play state at song time 0, the port log on.
void start_two_port_song(SongBuilder song) {
    song.format = SongFormat::r36;
    start_offline_world();
    midi_port.port_kind = PortKind::mpu401;
    load_song_image(song.build());
    midi_port.midi_port_count = song_uses_port_b() ? 2 : 1;
    board_log_ports(true);
    midi_open();
    init_play_state();
    board_clear_port_log();
}

TEST(TwoPorts, TheSecondMpu401IsOpenedOnlyForASongThatSendsOnPortB) {
    struct Case {
        const char* name;
        uint8_t channel_byte;
        Event event;
        bool port_b;
    };
    const Case cases[] = {
        {"all on port A", 0x02, note(60, 48, 40, 100), false},
        {"a track starts on port B", 0x12, note(60, 48, 40, 100), true},
        {"MidiChannel 17 moves one there", 0x00, midi_channel(0, 17), true},
        {"MidiChannel 33 names no channel", 0x00, midi_channel(0, 33), false},
        {"no output (0xFF)", 0xFF, note(60, 48, 40, 100), false},
    };
    for (const Case& c : cases) {
        SongBuilder song;
        song.format = SongFormat::r36;
        song.tracks[30].channel = c.channel_byte;
        song.tracks[30].add(c.event);
        start_offline_world();
        board_log_ports(true);
        load_song_image(song.build());
        EXPECT_EQ(song_uses_port_b(), c.port_b) << c.name;
        midi_port.midi_port_count = song_uses_port_b() ? 2 : 1;
        midi_open();
        EXPECT_TRUE(mpu401_in_uart_mode(0)) << c.name;
        EXPECT_EQ(mpu401_in_uart_mode(1), c.port_b) << c.name;
        bool touched_b = false;
        for (const PortAccess& access : board_port_log()) touched_b |= access.port == 0x332 || access.port == 0x333;
        EXPECT_EQ(touched_b, c.port_b) << c.name;
    }
    // An RCP 2.0 song has one port, whatever its bytes.
    SongBuilder song;
    song.tracks[0].channel = 0x12;
    song.tracks[0].add(midi_channel(0, 20));
    start_offline_world();
    load_song_image(song.build());
    EXPECT_FALSE(song_uses_port_b());
}

TEST(TwoPorts, EachTrackSendsOnItsOwnPortAndMidiChannelMovesIt) {
    SongBuilder song;
    song.tracks[0].channel = 0x00;   // port A, channel 1
    song.tracks[0].add(note(60, 48, 40, 100));
    song.tracks[1].channel = 0x13;   // port B, channel 4
    song.tracks[1].add(program_change(0, 5)).add(note(62, 48, 40, 90));
    // Port A channel 2, then port B channel 2 with a note still sounding: it
    // ends on port A, where it began; 16 brings the track back to port A.
    song.tracks[2].channel = 0x01;
    song.tracks[2]
        .add(note(64, 10, 40, 80))
        .add(midi_channel(0, 18))
        .add(note(65, 10, 5, 80))
        .add(midi_channel(0, 16))
        .add(note(67, 10, 5, 80));
    start_two_port_song(song);
    play_until(60);
    PortBytes got = take_port_bytes();
    EXPECT_EQ(got.a, (Bytes{0x90, 60, 100, 0x91, 64, 80, 0x91, 64, 0, 0x9F, 67, 80, 0x9F, 67, 0, 0x90, 60, 0}));
    EXPECT_EQ(got.b, (Bytes{0xC3, 5, 0x93, 62, 90, 0x91, 65, 80, 0x91, 65, 0, 0x93, 62, 0}));
    EXPECT_EQ(play_state[1].port, 1);
    EXPECT_EQ(play_state[2].port, 0);
}

TEST(TwoPorts, ExclusivesGoOutOnTheirTracksPort) {
    SongBuilder song;
    song.tracks[4].channel = 0x10;
    song.tracks[4].add(track_exclusive_message(0, {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58}));
    song.tracks[5].channel = 0x10;
    song.tracks[5].add(roland_device(0, 0x10, 0x42)).add(roland_base(0, 0x40, 0x01)).add(roland_param(0, 0x30, 0x02));
    start_two_port_song(song);
    play_until(10);
    PortBytes got = take_port_bytes();
    EXPECT_TRUE(got.a.empty());
    EXPECT_EQ(got.b, (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7,
                            0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x02, 0x0D, 0xF7}));
}

TEST(TwoPorts, TheGsResetAndTheStopReachBothPorts) {
    SongBuilder song;
    song.tracks[0].add(note(60, 48, 40, 100));
    song.tracks[1].channel = 0x19;
    song.tracks[1].add(note(36, 48, 40, 100));
    start_two_port_song(song);
    send_reset_message();
    const Bytes gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    PortBytes got = take_port_bytes();
    EXPECT_EQ(got.a, gs_reset);
    EXPECT_EQ(got.b, gs_reset);

    play_until(10);
    take_port_bytes();
    play.song_stopped.store(1);
    release_all_notes();
    got = take_port_bytes();
    EXPECT_EQ(got.a, (Bytes{0x90, 60, 0}));
    EXPECT_EQ(got.b, (Bytes{0x99, 36, 0}));
}

TEST(TwoPorts, PointPlayCatchesPortBUpOnPortB) {
    SongBuilder song;
    song.tracks[0].add(note(60, 48, 40, 100)).add(note(62, 48, 40, 100));
    song.tracks[1].channel = 0x12;
    song.tracks[1].add(pitch_bend(0, 1000)).add(control_change(48, 7, 90)).add(note(50, 48, 40, 100));
    start_two_port_song(song);
    search(0, 48);
    PortBytes got = take_port_bytes();
    EXPECT_TRUE(got.a.empty());
    // The pitch wheel and the volume the track set before the target.
    EXPECT_EQ(got.b, (Bytes{0xE2, uint8_t((1000 + 8192) & 0x7F), uint8_t((1000 + 8192) >> 7), 0xB2, 7, 90}));
}

TEST(TwoPorts, TheCaptureNamesThePortOfEachLineOnlyForASongOnTwoPorts) {
    SongBuilder song;
    song.tracks[0].add(note(60, 48, 40, 100));
    song.tracks[1].channel = 0x12;
    song.tracks[1].add(note(62, 48, 40, 100));
    const std::filesystem::path dir = fresh_test_folder("two_ports_capture");
    for (uint8_t ports : {1, 2}) {
        HostSettings settings;
        settings.capture_path = (dir / "cap.txt").string();
        start_offline_world(settings);
        midi_port.port_kind = PortKind::mpu401;
        song.format = ports == 2 ? SongFormat::r36 : SongFormat::rcp;
        load_song_image(song.build());
        midi_port.midi_port_count = song_uses_port_b() ? 2 : 1;
        midi_open();
        init_play_state();
        send_reset_message();
        play_until(60);
        machine_stop();
        const std::vector<CapturedMessage> capture = read_capture(dir / "cap.txt");
        const std::vector<std::string> lines = read_lines(dir / "cap.txt");
        ASSERT_FALSE(capture.empty());
        EXPECT_EQ(notes_left_sounding(capture), "") << int(ports);
        std::vector<std::pair<uint8_t, Bytes>> notes;
        for (const CapturedMessage& m : capture) {
            EXPECT_EQ(m.port_shown, ports == 2) << lines.front();
            if (m.is_note_on()) notes.push_back({m.port, m.bytes});
        }
        // One port: both notes on port A's channels 1 and 3, as ever.
        const uint8_t port_b = ports == 2 ? 1 : 0;
        EXPECT_EQ(notes, (std::vector<std::pair<uint8_t, Bytes>>{{0, {0x90, 60, 100}}, {port_b, {0x92, 62, 100}}}));
        if (ports == 2) {
            EXPECT_EQ(lines[0], "0 0 A F0 41 10 42 12 40 00 7F 00 41 F7");
            EXPECT_EQ(lines[1], "0 0 B F0 41 10 42 12 40 00 7F 00 41 F7");
        }
    }
}

// ---- The built-in synthesizer: port B on channels 17-32 --------------------

const char* const test_soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const Bytes gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

void send(MidiSink& sink, uint8_t port, Bytes bytes) {
    MidiMessage m;
    m.bytes = bytes.data();
    m.length = bytes.size();
    m.port = port;
    sink.message(m);
}

std::vector<int16_t> render(SynthSink& synth, int frames) {
    std::vector<int16_t> audio(size_t(frames) * 2);
    synth.render(audio.data(), frames);
    return audio;
}

int peak(const std::vector<int16_t>& audio) {
    int p = 0;
    for (int16_t s : audio) p = std::max(p, std::abs(int(s)));
    return p;
}

// The audio of one message list played on one port of a fresh synthesizer.
std::vector<int16_t> played_on(uint8_t port, const std::vector<Bytes>& messages) {
    auto synth = SynthSink::create({test_soundfont, "none"});
    if (!synth) return {};
    for (const Bytes& m : messages) send(*synth, port, m);
    return render(*synth, 8192);
}

TEST(TwoPortSynth, PortBSoundsAsPortAOnItsOwnChannels) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    // Port B's parts start as port A's: its tenth channel is a rhythm part, and
    // after its own GS reset its parts are what port A's are after theirs.
    const std::vector<Bytes> cases[] = {
        {{0x90, 60, 100}},
        {{0x99, 38, 100}},
        {{0xC3, 40}, {0xB3, 7, 20}, {0xB3, 10, 0}, gs_reset, {0x93, 67, 100}},
    };
    for (const std::vector<Bytes>& messages : cases) {
        const std::vector<int16_t> a = played_on(0, messages);
        ASSERT_FALSE(a.empty());
        EXPECT_GT(peak(a), 500);
        EXPECT_TRUE(a == played_on(1, messages)) << "first status " << int(messages[0][0]);
    }
}

TEST(TwoPortSynth, EachPortKeepsItsPartsWhenTheOtherIsResetOrSilenced) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    auto synth = SynthSink::create({test_soundfont, "none"});
    ASSERT_NE(synth, nullptr);
    // Volume 0 on port A's channel 1 leaves port B's channel 1 sounding.
    send(*synth, 0, {0xB0, 7, 0});
    send(*synth, 0, {0x90, 60, 100});
    EXPECT_LT(peak(render(*synth, 4096)), 50);
    send(*synth, 1, {0x90, 60, 100});
    EXPECT_GT(peak(render(*synth, 4096)), 500);
    send(*synth, 1, {0x90, 60, 0});
    send(*synth, 0, {0x90, 60, 0});
    render(*synth, 44100);   // the release and the reverb die away

    // Port B's GS reset does not bring port A's volume back.
    send(*synth, 1, {0xB0, 7, 0});
    send(*synth, 1, gs_reset);
    send(*synth, 0, {0x90, 62, 100});
    EXPECT_LT(peak(render(*synth, 4096)), 50);
    send(*synth, 1, {0x90, 62, 100});
    EXPECT_GT(peak(render(*synth, 4096)), 500);
}

// ---- Through the binary: an R36 song on both ports ----------------------------

namespace fs = std::filesystem;

class TwoPortsRun : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_two_ports");
    void TearDown() override { fs::remove_all(dir); }
};

// Track 2 on port A, track 21 on port B (channel 3 both), and track 36 moved
// to port B's channel 16 by its MidiChannel event.
SongBuilder r36_song() {
    SongBuilder song;
    song.format = SongFormat::r36;
    song.title = "Two ports";
    song.tracks[1].comment = "Piano A";
    song.tracks[1].channel = 0x02;
    song.tracks[1].add(note(60, 48, 40, 100));
    song.tracks[20].comment = "Strings B";
    song.tracks[20].channel = 0x12;
    song.tracks[20].add(note(67, 48, 40, 90));
    song.tracks[35].comment = "Last";
    song.tracks[35].add(midi_channel(0, 32)).add(note(72, 48, 40, 80));
    return song;
}

std::string hex_of(const Bytes& bytes) {
    std::string out;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, out.empty() ? "%02X" : " %02X", v);
        out += b;
    }
    return out;
}

// A track's port events and messages in order, as "port 1" or the bytes.
std::vector<std::string> port_and_messages(const SmfTrack& track) {
    std::vector<std::string> out;
    for (const SmfEvent& e : track.events) {
        if (e.is_meta(0x21)) out.push_back("port " + std::to_string(e.data.empty() ? -1 : e.data[0]));
        if (e.is_channel() || e.status == 0xF0) out.push_back(hex_of(e.data));
    }
    return out;
}

TEST_F(TwoPortsRun, TheCaptureAndTheExportKeepEachTracksPort) {
    ASSERT_TRUE(r36_song().write((dir / "two.r36").string()));
    KavelResult r = run_kavel("--export=two.mid --capture=cap.txt two.r36", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::vector<CapturedMessage> capture = read_capture(dir / "cap.txt");
    EXPECT_EQ(notes_left_sounding(capture), "");
    std::vector<std::pair<uint8_t, Bytes>> ons;
    for (const CapturedMessage& m : capture) {
        EXPECT_TRUE(m.port_shown);
        if (m.is_note_on()) ons.push_back({m.port, m.bytes});
    }
    EXPECT_EQ(ons, (std::vector<std::pair<uint8_t, Bytes>>{
                       {0, {0x92, 60, 100}}, {1, {0x92, 67, 90}}, {1, {0x9F, 72, 80}}}));

    const SmfFile smf = read_smf(read_file(dir / "two.mid"));
    ASSERT_EQ(smf.error, "");
    ASSERT_EQ(smf.tracks.size(), 4u);
    const std::string gs_reset = "F0 41 10 42 12 40 00 7F 00 41 F7";
    EXPECT_EQ(port_and_messages(smf.tracks[0]), (std::vector<std::string>{gs_reset, "port 1", gs_reset}));
    EXPECT_EQ(smf.tracks[1].name, "Piano A");
    EXPECT_EQ(port_and_messages(smf.tracks[1]), (std::vector<std::string>{"92 3C 64", "92 3C 00"}));
    EXPECT_EQ(smf.tracks[2].name, "Strings B");
    EXPECT_EQ(port_and_messages(smf.tracks[2]), (std::vector<std::string>{"port 1", "92 43 5A", "92 43 00"}));
    EXPECT_EQ(smf.tracks[3].name, "Last");
    EXPECT_EQ(port_and_messages(smf.tracks[3]), (std::vector<std::string>{"port 1", "9F 48 50", "9F 48 00"}));
}

TEST_F(TwoPortsRun, TheRenderPlaysPortBAsItPlaysPortA) {
    if (!fs::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    // One note on port A's channel 1, then the same on port B's: the same
    // sound, although port B's song resets both modules.
    for (uint8_t channel_byte : {0x00, 0x10}) {
        SongBuilder song;
        song.format = SongFormat::r36;
        song.tracks[25].channel = channel_byte;
        song.tracks[25].add(program_change(0, 48)).add(note(64, 48, 40, 100));
        const std::string name = channel_byte == 0 ? "a" : "b";
        ASSERT_TRUE(song.write((dir / (name + ".r36")).string()));
        KavelResult r = run_kavel("--soundfont=" + std::string(test_soundfont) + " --render=" + name + ".wav " + name +
                                      ".r36",
                                  KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string a = read_file(dir / "a.wav");
    ASSERT_GT(a.size(), 44u + 44100u);
    EXPECT_NE(a.find_first_not_of('\0', 44), std::string::npos) << "silent";
    EXPECT_TRUE(a == read_file(dir / "b.wav"));
}

// A live run on the serial interface with two devices named: port B's
// bytes, its GS reset first, go to the second one; with one named, port B
// plays on it too, which one line says.
TEST_F(TwoPortsRun, SerialPortBGoesToTheSecondDevice) {
    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    ASSERT_TRUE(r36_song().write((dir / "two.r36").string()));
    for (const char* devices : {"a,b", "a"}) {
        for (const char* fifo : {"a", "b"}) {
            fs::remove(dir / fifo);
            fs::remove(dir / (std::string(fifo) + ".out"));
            ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
        }
        // Each device read into a file until the player lets it go, then a
        // mark that the reader is done.
        for (const char* done : {"a.done", "b.done"}) fs::remove(dir / done);
        const std::string readers = "cd '" + dir.string() + "' && ((timeout 60 cat a > a.out; : > a.done) &) && " +
                                    "((timeout 60 cat b > b.out; : > b.done) &)";
        ASSERT_EQ(std::system(readers.c_str()), 0);
        KavelResult r = run_kavel(std::string("-IRS1 --serial=") + devices + " two.r36",
                                  KavelRun().in(dir).with_env(prefix).with_timeout(30));
        // The reader of a device never opened is let go by opening it.
        std::system(("cd '" + dir.string() + "' && timeout 2 sh -c ': > b'").c_str());
        // What each reader got is whole once it is done (the bound only
        // catches a reader that hangs).
        std::system(("cd '" + dir.string() +
                     "' && for i in $(seq 3000); do [ -e a.done ] && [ -e b.done ] && break; sleep 0.01; done")
                        .c_str());
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string a = read_file(dir / "a.out");
        const std::string b = read_file(dir / "b.out");
        const std::string gs_reset = "\xF0\x41\x10\x42\x12\x40\x00\x7F\x00\x41\xF7";
        const std::string note_a = "\x92\x3C\x64", note_b = "\x92\x43\x5A";
        if (std::string(devices) == "a,b") {
            EXPECT_EQ(b.find(gs_reset), 0u);
            EXPECT_NE(b.find(note_b), std::string::npos);
            EXPECT_EQ(b.find(note_a), std::string::npos);
            EXPECT_EQ(a.find(note_b), std::string::npos);
            EXPECT_EQ(r.err.find("port B"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(a.find(note_b), std::string::npos);
            EXPECT_TRUE(b.empty());
            EXPECT_NE(r.err.find("the song uses port B too"), std::string::npos) << r.err;
        }
        EXPECT_NE(a.find(gs_reset), std::string::npos);
        EXPECT_NE(a.find(note_a), std::string::npos);
    }
}

TEST(TwoPortsOptions, PortAndSerialTakeOneNameOrTwo) {
    struct Case {
        std::string word;
        std::string a, b;   // port_name / serial_device, then port B's
        bool ok;
    };
    const Case cases[] = {
        {"--port=FLUID", "FLUID", "", true},
        {"--port=1,2", "1", "2", true},
        {"--port=Synth A,Synth B", "Synth A", "Synth B", true},
        {"--serial=/dev/ttyUSB0,/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyUSB1", true},
        {"--port=1,", "", "", false},
        {"--serial=,/dev/ttyS1", "", "", false},
        {"--port=1,2,3", "", "", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"kavel", c.word, "song"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        HostOptions o;
        bool unknown = false;
        const std::string error = parse_host_options(int(argv.size()), argv.data(), o, unknown);
        EXPECT_EQ(error.empty(), c.ok) << c.word << ": " << error;
        if (!c.ok) continue;
        const bool port = c.word.rfind("--port", 0) == 0;
        EXPECT_EQ(port ? o.settings.port_name : o.settings.serial_device, c.a) << c.word;
        EXPECT_EQ(port ? o.settings.port_name_b : o.settings.serial_device_b, c.b) << c.word;
    }
}

}  // namespace
