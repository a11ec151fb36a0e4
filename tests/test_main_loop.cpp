// The player end to end: the real binary in the simulated world, songs made
// with the song builder, scripted keys, the captured MIDI stream and the text
// layer at chosen moments.
//
// At tempo 120 a tick lasts about 10.4 ms: the 20 ticks of the start-up wait
// end near 208 ms, and the first events go out at tick 10, near 313 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame/main_loop.h"
#include "host/shared/window.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "sequencer/play_state.h"
#include "testing/capture.h"
#include "testing/files.h"
#include "testing/offline_world.h"
#include "testing/png_image.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/song_builder.h"
#include "testing/x_window.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t ms = 1000;   // capture times are in microseconds

const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

std::string hex_row(uint8_t attribute, int cells) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < cells; ++i) {
        s += digits[attribute >> 4];
        s += digits[attribute & 15];
    }
    return s;
}

const std::string title_idle = " KAVEL Ver1.0 ";
const std::string title_question = "  End? [Y/N]  ";
const std::string title_stop = "     Stop     ";

// A song that plays for about a minute: track 1 a scale of eighth notes with
// long gates, so that at any moment notes are sounding; track 2 long notes on
// channel 2.
SongBuilder long_song() {
    SongBuilder s;
    s.title = "Loop test";
    s.tempo = 120;
    for (int i = 0; i < 240; ++i) s.tracks[0].add(note(uint8_t(60 + i % 12), 24, 40, 100));
    s.tracks[1].channel = 1;
    for (int i = 0; i < 60; ++i) s.tracks[1].add(note(uint8_t(48 + i % 5), 96, 200, 80));
    return s;
}

// Four quarter notes on track 1 and a chord on track 2 whose gate outlasts
// the track: all tracks end after 192 steps, about two seconds, with the
// chord still sounding.
SongBuilder short_song() {
    SongBuilder s;
    s.title = "Short";
    s.tempo = 120;
    for (uint8_t k : {60, 62, 64, 65}) s.tracks[0].add(note(k, 48, 40, 100));
    s.tracks[0].add(measure_end());
    s.tracks[1].channel = 1;
    s.tracks[1].add(note(48, 0, 250, 70)).add(note(55, 192, 250, 70));
    return s;
}

// An exclusive whose body holds a status byte (0x95): the byte is left out,
// so it starts no note behind the sequencer's back.
// A long exclusive on every tick of track 8, so that a live run's capture
// outgrows its buffer and reaches its file within the song's first moments,
// the first notes in it, however slowly the machine plays.
void add_a_capture_that_shows_soon(SongBuilder& s) {
    std::vector<uint8_t> body(200, 0x11);
    body[0] = 0x7D;
    s.tracks[8].add(loop_start()).add(loop_start()).add(track_exclusive_message(0, body));
    s.tracks[8].add(rest(1)).add(loop_end(0)).add(loop_end(0));
}

void add_status_byte_inside_an_exclusive(SongBuilder& s) {
    s.tracks[5].add(track_exclusive_message(0, {0x41, 0x10, 0x95, 0x30, 0x64}));
}

class Player : public ::testing::Test {
protected:
    fs::path dir;
    KavelResult last;

    void SetUp() override { dir = fresh_test_folder("kavel_loop"); }
    void TearDown() override { fs::remove_all(dir); }

    fs::path song(const SongBuilder& s, const std::string& name = "song.rcp") {
        fs::path p = dir / name;
        EXPECT_TRUE(s.write(p.string()));
        return p;
    }
    fs::path file(const std::string& name) const { return dir / name; }

    // Runs the binary with the arguments (a shell word list); returns its exit
    // status. A run that hangs is ended by timeout and fails the test.
    int run(const std::string& arguments, KavelRun how = KavelRun()) {
        last = run_kavel(arguments, how.in(dir));
        EXPECT_FALSE(last.timed_out) << "timed out: " << arguments;
        return last.status;
    }
    std::string out() const { return last.out; }
    std::string err() const { return last.err; }

    // An offline run of song with keys, capturing into capture.txt.
    std::vector<CapturedMessage> play(const fs::path& s, const std::string& options) {
        int status = run("--offline --capture=" + file("capture.txt").string() + " " + options + " " + s.string());
        EXPECT_EQ(status, 0) << options << "\n" << out() << err();
        return read_capture(file("capture.txt"));
    }
    // The program run in this process in the offline world, for what only its
    // state shows afterwards; the machine is stopped again after it.
    int run_in_process(const SongBuilder& s, const HostSettings& settings) {
        std::string path = song(s).string();
        start_offline_world(settings);
        char name[] = "kavel";
        char* argv[] = {name, path.data(), nullptr};
        int status = run_player(2, argv);
        machine_stop();
        return status;
    }
    ScreenText screen(const std::string& name) { return read_screen_text(file(name)); }
    std::string dump(int64_t at_ms, const std::string& name) {
        return "--screen-text=" + std::to_string(at_ms) + ":" + file(name).string();
    }
};

TEST_F(Player, StartsInItsFixedOrder) {
    std::vector<CapturedMessage> cap = play(song(long_song()), "--until=600");
    ASSERT_FALSE(cap.empty());

    // Until the GS reset only the clock runs: 20 ticks at tempo 120, a clock
    // byte every other tick.
    size_t reset_at = 0;
    while (reset_at < cap.size() && cap[reset_at].bytes != gs_reset) ++reset_at;
    ASSERT_LT(reset_at, cap.size()) << "no GS reset";
    for (size_t i = 0; i < reset_at; ++i) EXPECT_TRUE(cap[i].is_clock()) << "message " << i << " before the reset";
    EXPECT_EQ(reset_at, 10u);
    EXPECT_NEAR(double(cap[reset_at].time_us), 20 * 10417.0, 2 * 10417.0);

    // The first events of both tracks go out in the tick where tick_count is 10.
    std::vector<CapturedMessage> ons = note_ons(cap);
    ASSERT_GE(ons.size(), 2u);
    EXPECT_EQ(ons[0].tick, 10u);
    EXPECT_EQ(ons[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
    EXPECT_EQ(ons[1].tick, 10u);
    EXPECT_EQ(ons[1].bytes, (std::vector<uint8_t>{0x91, 48, 80}));
    EXPECT_NEAR(double(ons[0].time_us - cap[reset_at].time_us), 10 * 10417.0, 2 * 10417.0);
}

TEST_F(Player, EndsByItselfWhenEveryTrackHasEnded) {
    SongBuilder b = short_song();
    add_status_byte_inside_an_exclusive(b);
    std::vector<CapturedMessage> cap = play(song(b), "");
    ASSERT_FALSE(cap.empty());
    EXPECT_EQ(note_ons(cap).size(), 6u);
    EXPECT_EQ(notes_left_sounding(cap), "");
    // 10 + 192 ticks of song, the 58 ticks of gate its last note still has,
    // then the 20 ticks of the quit wait.
    EXPECT_NEAR(double(cap.back().time_us), (20 + 10 + 250 + 20) * 10417.0, 6 * 10417.0);
}

// Every way to quit: the sequence runs, no note is left sounding, status 0;
// the machine's silencing comes last, and finds no note that the sequencer
// did not end (the exclusive's status byte started none).
TEST_F(Player, QuitPathsEndEveryNote) {
    struct QuitCase {
        const char* keys;
        int64_t silent_ms;   // no note starts from here on
        int64_t quit_ms;     // when the quit was asked for
        const char* output = nullptr;        // --export= or --render=, of output_file in the test's folder
        const char* output_file = nullptr;
    };
    const QuitCase cases[] = {
        {"500:shift+esc", 500, 500},
        {"500:esc 700:y", 500, 700},
        {"500:esc 700:Y", 500, 700},
        {"", 900, 900},   // --until alone
        {"", 900, 900, "--export=", "cut.mid"},   // an export cut by --until
        {"", 900, 900, "--render=", "cut.wav"},   // and a render
    };
    SongBuilder b = long_song();
    add_status_byte_inside_an_exclusive(b);
    fs::path s = song(b);
    for (const QuitCase& c : cases) {
        std::string options =
            std::string(c.keys).empty() ? "--until=900" : std::string("--until=5000 --keys=\"") + c.keys + "\"";
        if (c.output != nullptr) options += std::string(" ") + c.output + file(c.output_file).string();
        std::vector<CapturedMessage> cap = play(s, options);
        ASSERT_FALSE(cap.empty()) << c.keys;
        EXPECT_EQ(notes_left_sounding(cap), "") << c.keys;
        EXPECT_EQ(sounding_at(cap).size(), 0u) << c.keys << ": the exclusive started no note";
        EXPECT_FALSE(note_ons(cap, 0, c.silent_ms * ms).empty()) << c.keys;
        EXPECT_TRUE(note_ons(cap, c.silent_ms * ms).empty()) << c.keys;
        // The quit waits 20 ticks, then the program ends: no question held
        // it up until --until.
        EXPECT_LT(cap.back().time_us, (c.quit_ms + 300) * ms) << c.keys;
    }
}

// A declined question: the title line comes back and playback goes on.
TEST_F(Player, EscapeThenAnotherKeyGoesOn) {
    fs::path s = song(long_song());
    const uint8_t attribute = text_attribute(0xC5);
    for (const char* answer : {"n", "space", "down", "shift+n"}) {
        std::string keys = std::string("--keys=\"500:esc 800:") + answer + "\"";
        std::vector<CapturedMessage> cap = play(s, "--until=1500 " + keys + " " + dump(600, "asking.txt") + " " +
                                               dump(900, "after.txt"));
        ScreenText asking = screen("asking.txt");
        EXPECT_EQ(asking.title(), title_question) << answer;
        EXPECT_EQ(asking.title_attributes(), hex_row(attribute, 14)) << answer;
        EXPECT_EQ(screen("after.txt").title(), title_idle) << answer;
        EXPECT_EQ(screen("after.txt").title_attributes(), hex_row(attribute, 14)) << answer;

        // Stopped while asking: the notes ended at the ESC, nothing new sounds.
        EXPECT_TRUE(sounding_at(cap, 600 * ms).empty()) << answer;
        EXPECT_TRUE(note_ons(cap, 500 * ms, 800 * ms).empty()) << answer;
        EXPECT_FALSE(note_ons(cap, 800 * ms, 1500 * ms).empty()) << answer;
        EXPECT_TRUE(sounding_at(cap).empty()) << answer;
    }
}

TEST_F(Player, EscapeThenKeyWithoutCharacterStillAsks) {
    std::vector<CapturedMessage> cap = play(song(long_song()), "--until=1500 --keys=\"500:esc 700:f1 800:left\" " +
                                                           dump(750, "asking.txt"));
    EXPECT_EQ(screen("asking.txt").title(), title_question);
    // "left" answered the question, not f1.
    EXPECT_TRUE(note_ons(cap, 500 * ms, 800 * ms).empty());
    EXPECT_FALSE(note_ons(cap, 800 * ms).empty());
}

// "a" starts again from the first event of track 1, with every track at its
// start; the first events go out in the first tick after the search.
TEST_F(Player, StartAgain) {
    struct RestartCase {
        const char* keys;
        int64_t at_ms;
    };
    const RestartCase cases[] = {
        {"1000:a", 1000},
        {"1000:A", 1000},
        {"700:s 1000:a", 1000},   // also ends a song stop
    };
    fs::path s = song(long_song());
    for (const RestartCase& c : cases) {
        std::vector<CapturedMessage> cap =
            play(s, std::string("--until=1500 --keys=\"") + c.keys + "\" " + dump(c.at_ms + 100, "after.txt"));
        std::vector<CapturedMessage> ons = note_ons(cap, c.at_ms * ms);
        ASSERT_GE(ons.size(), 2u) << c.keys;
        EXPECT_EQ(ons[0].tick, 11u) << c.keys;
        EXPECT_EQ(ons[0].bytes, (std::vector<uint8_t>{0x90, 60, 100})) << c.keys;
        EXPECT_EQ(ons[1].tick, 11u) << c.keys;
        EXPECT_EQ(ons[1].bytes, (std::vector<uint8_t>{0x91, 48, 80})) << c.keys;
        EXPECT_LT(ons[0].time_us, (c.at_ms + 30) * ms) << c.keys;
        // The notes sounding at the key were ended before the song began again.
        EXPECT_TRUE(sounding_at(cap, ons[0].time_us - 1).empty()) << c.keys;
        EXPECT_EQ(screen("after.txt").title(), title_idle) << c.keys;
        EXPECT_TRUE(sounding_at(cap).empty()) << c.keys;
    }
}

TEST_F(Player, StopAndResume) {
    std::vector<CapturedMessage> cap = play(song(long_song()), "--until=1500 --keys=\"500:s 800:s\" " +
                                                           dump(600, "stopped.txt") + " " + dump(900, "playing.txt"));
    EXPECT_EQ(screen("stopped.txt").title(), title_stop);
    EXPECT_EQ(screen("playing.txt").title(), title_idle);
    EXPECT_TRUE(sounding_at(cap, 600 * ms).empty());
    EXPECT_TRUE(note_ons(cap, 500 * ms, 800 * ms).empty());
    EXPECT_FALSE(note_ons(cap, 800 * ms, 1000 * ms).empty());
    // While stopped the clock goes on.
    int clocks = 0;
    for (const CapturedMessage& m : cap) clocks += m.is_clock() && m.time_us > 550 * ms && m.time_us < 750 * ms;
    EXPECT_GE(clocks, 8);
}

// "p" before the panes have been drawn has no cursor to start from: it is
// ignored and the song starts as usual.
TEST_F(Player, PointPlayWaitsForTheFirstRedraw) {
    std::vector<CapturedMessage> cap = play(song(long_song()), "--until=600 --keys=\"0:p\"");
    std::vector<CapturedMessage> ons = note_ons(cap);
    ASSERT_FALSE(ons.empty());
    EXPECT_EQ(ons[0].tick, 10u);
}

// "p" plays on from the focused pane's cursor: a following pane's cursor is
// the event its track dispatched last, which goes out again in the first tick
// after the search, one tick after its song time.
TEST_F(Player, PointPlayFromTheFocusedPane) {
    struct PointCase {
        const char* keys;
        int64_t at_ms;
        uint8_t status;   // the note-on of the focused pane's track
    };
    const PointCase cases[] = {
        {"1000:p", 1000, 0x90},
        {"1000:P", 1000, 0x90},
        {"900:tab 1000:p", 1000, 0x91},   // pane 2 shows track 2
    };
    fs::path s = song(long_song());
    for (const PointCase& c : cases) {
        std::vector<CapturedMessage> cap = play(s, std::string("--until=1500 --keys=\"") + c.keys + "\"");
        std::vector<CapturedMessage> before = note_ons(cap, 0, c.at_ms * ms);
        const CapturedMessage* cursor = nullptr;
        for (const CapturedMessage& m : before) {
            if (m.bytes[0] == c.status) cursor = &m;
        }
        ASSERT_NE(cursor, nullptr) << c.keys;
        std::vector<CapturedMessage> after = note_ons(cap, c.at_ms * ms);
        ASSERT_FALSE(after.empty()) << c.keys;
        const CapturedMessage* first = nullptr;
        for (const CapturedMessage& m : after) {
            if (m.bytes[0] == c.status && !first) first = &m;
        }
        ASSERT_NE(first, nullptr) << c.keys;
        EXPECT_EQ(first->bytes, cursor->bytes) << c.keys;
        EXPECT_EQ(first->tick, cursor->tick + 1) << c.keys;
        EXPECT_EQ(after[0].tick, cursor->tick + 1) << c.keys << ": nothing before the target is sounded";
        EXPECT_TRUE(sounding_at(cap, first->time_us - 1).empty()) << c.keys;
        EXPECT_TRUE(sounding_at(cap).empty()) << c.keys;
    }
}

// "a" brings a track that starts before track 1 to track 1's start silently,
// with the sound module set up as it would be then: its other controllers as
// they come, then the pitch bend and the last of each of controllers 1 and 7,
// once; the last tempo found is the one that plays on.
TEST_F(Player, StartAgainSetsTheModuleUpAsAtTrackOnesStart) {
    SongBuilder s = long_song();
    TrackBuilder& early = s.tracks[2];   // starts 8 ticks before the others
    early.channel = 2;
    early.step_offset = -8;
    early.add(control_change(1, 7, 50))
        .add(control_change(1, 1, 20))
        .add(control_change(1, 7, 60))
        .add(pitch_bend(1, 1000))
        .add(tempo(2, 128))
        .add(control_change(2, 91, 40))
        .add(note(72, 48, 40, 90));
    std::vector<CapturedMessage> cap = play(song(s), "--until=1500 --keys=\"1000:a\"");

    std::vector<CapturedMessage> ons = note_ons(cap, 1000 * ms);
    ASSERT_FALSE(ons.empty());
    std::vector<std::vector<uint8_t>> set_up;
    for (const CapturedMessage& m : cap) {
        if (m.time_us >= 1000 * ms && m.time_us < ons[0].time_us && (m.bytes[0] & 0xF0) != 0x90 && !m.is_clock())
            set_up.push_back(m.bytes);
    }
    const uint16_t bend = 8192 + 1000;
    const std::vector<std::vector<uint8_t>> expected = {
        {0xB2, 91, 40},
        {0xE2, uint8_t(bend & 0x7F), uint8_t(bend >> 7)},
        {0xB2, 1, 20},
        {0xB2, 7, 60},
    };
    EXPECT_EQ(set_up, expected);
    // Track 1 starts 8 ticks after track 3, at song time 18, where track 3's
    // note lies: both sound in the first tick after the search.
    EXPECT_EQ(ons[0].tick, 19u);
    // Tempo 120 scaled by 128/64 is 240: a clock byte every 10.3 ms instead
    // of every 20.7 ms.
    std::vector<int64_t> clocks;
    for (const CapturedMessage& m : cap) {
        if (m.is_clock() && m.time_us > ons[0].time_us) clocks.push_back(m.time_us);
    }
    ASSERT_GE(clocks.size(), 3u);
    EXPECT_NEAR(double(clocks[2] - clocks[1]), 2.0 * 6168 * 1e6 / 1193182, 2.0);
}

// The same song and keys give the same bytes and the same pictures.
TEST_F(Player, RunsAreDeterministic) {
    fs::path s = song(long_song());
    std::string options = "--until=2000 --keys=\"400:down 600:s 700:s 900:tab 1000:a 1300:. 1400:esc 1500:n\"";
    std::string files[2][3];
    for (int i = 0; i < 2; ++i) {
        std::string n = std::to_string(i);
        ASSERT_EQ(run("--offline --capture=" + file("cap" + n).string() + " --screenshot=1200:" +
                      file("shot" + n + ".png").string() + " " + dump(1450, "text" + n) + " " + options + " " +
                      s.string()),
                  0)
            << err();
        files[i][0] = read_file(file("cap" + n));
        files[i][1] = read_file(file("shot" + n + ".png"));
        files[i][2] = read_file(file("text" + n));
    }
    EXPECT_FALSE(files[0][0].empty());
    EXPECT_EQ(files[0][0], files[1][0]);
    EXPECT_EQ(files[0][1], files[1][1]);
    EXPECT_EQ(files[0][2], files[1][2]);
    // A PNG of 640 x 480.
    const std::string& png = files[0][1];
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);
}

// Every signal a user sends from a terminal or with kill ends the program as
// ESC with shift does: the quit sequence, then the silencing; then the
// process ends by that signal, so that $? is 128 + N and a shell loop over
// songs stops at Ctrl-C. The song runs for hours of virtual time, and the
// signal is sent once the capture shows it playing (or the screen, the
// question open).
TEST_F(Player, SignalsQuitCleanly) {
    SongBuilder s;
    s.title = "Endless";
    s.tracks[0].add(loop_start()).add(loop_start());
    s.tracks[0].add(note(60, 240, 250, 100)).add(note(64, 240, 250, 100));
    s.tracks[0].add(loop_end(0)).add(loop_end(0));
    add_status_byte_inside_an_exclusive(s);
    fs::path p = song(s);
    struct SignalCase {
        int sig;
        const char* keys;   // "500:esc": the question is open when the signal comes
    };
    const SignalCase cases[] = {{SIGINT, ""},  {SIGTERM, ""},  {SIGHUP, ""},  {SIGQUIT, ""},
                                {SIGUSR1, ""}, {SIGUSR2, ""}, {SIGALRM, ""}, {SIGTERM, "500:esc"}};
    for (const SignalCase& sc : cases) {
        int sig = sc.sig;
        fs::path cap = file("capture.txt");
        fs::remove(cap);
        fs::remove(file("asked.txt"));
        std::string keys = *sc.keys ? std::string(" --keys=") + sc.keys + " --screen-text=600:asked.txt" : "";
        int status = run("--offline --capture=" + cap.string() + keys + " " + p.string(),
                         KavelRun().stopped_by(sig).when_file_has(*sc.keys ? "asked.txt" : "capture.txt"));
        ASSERT_NE(status, -1) << "signal " << sig << " " << sc.keys;
        EXPECT_TRUE(last.signal_sent) << "signal " << sig << " " << sc.keys << ": the run ended before it";
        EXPECT_EQ(status, 128 + sig) << "signal " << sig << " " << sc.keys;
        std::vector<CapturedMessage> c = read_capture(cap);
        EXPECT_FALSE(note_ons(c).empty()) << "signal " << sig << " " << sc.keys;
        EXPECT_EQ(notes_left_sounding(c), "") << "signal " << sig << " " << sc.keys;
    }
}

// A signal that the player was started with ignored (nohup for SIGHUP, a
// shell's background job for SIGINT) stays ignored: sent once the capture
// shows the run playing, it is met and the run plays on to its end.
TEST_F(Player, ASignalIgnoredAtStartStaysIgnored) {
    SongBuilder s;
    s.title = "Endless";
    s.tempo = 10;   // a day of it takes about a second
    s.tracks[0].add(loop_start()).add(loop_start());
    s.tracks[0].add(note(60, 240, 250, 100)).add(note(64, 240, 250, 100));
    s.tracks[0].add(loop_end(0)).add(loop_end(0));
    fs::path p = song(s);
    const int64_t day_ms = 24LL * 3600 * 1000;
    for (int sig : {SIGHUP, SIGINT}) {
        fs::path cap = file("capture.txt");
        fs::remove(cap);
        int status = run("--offline --until=" + std::to_string(day_ms) + " --capture=" + cap.string() + " " + p.string(),
                         KavelRun().ignoring(sig).stopped_by(sig).when_file_has("capture.txt"));
        EXPECT_TRUE(last.signal_sent) << "signal " << sig << ": the run ended before it";
        EXPECT_EQ(status, 0) << "signal " << sig << ": " << err();
        std::vector<CapturedMessage> c = read_capture(cap);
        ASSERT_FALSE(c.empty()) << "signal " << sig;
        EXPECT_GE(c.back().time_us, day_ms * ms) << "signal " << sig << ": the run was cut short";
        EXPECT_EQ(notes_left_sounding(c), "") << "signal " << sig;
    }
}

// Without a display the live world cannot open its window: one line that
// says so and points to --offline, status 1, and nothing sent.
TEST_F(Player, NoDisplayIsOneLineAndStatusOne) {
    fs::path s = song(short_song());
    int status = run("--capture=" + file("capture.txt").string() + " " + s.string(),
                     KavelRun().with_env("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER"));
    EXPECT_EQ(status, 1);
    std::string e = err();
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    EXPECT_NE(e.find("--offline"), std::string::npos) << e;
    EXPECT_TRUE(note_ons(read_capture(file("capture.txt"))).empty());
}

// The live world: a window (on a virtual display when there is none), the
// built-in synthesizer (silent where there is no audio device), and SIGTERM
// ending it through the quit sequence.
TEST_F(Player, LiveRunEndsCleanlyOnSigterm) {
    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    SongBuilder b = long_song();
    add_a_capture_that_shows_soon(b);
    fs::path s = song(b);
    // Signalled once the capture shows the song playing.
    int status = run("--capture=" + file("capture.txt").string() + " " + s.string(),
                     KavelRun().with_env(prefix).stopped_by(SIGTERM).when_file_has("capture.txt", "\n"));
    ASSERT_NE(status, -1);
    EXPECT_TRUE(last.signal_sent) << err();
    EXPECT_EQ(status, 128 + SIGTERM) << err();
    std::vector<CapturedMessage> cap = read_capture(file("capture.txt"));
    EXPECT_FALSE(note_ons(cap).empty()) << err();
    EXPECT_EQ(notes_left_sounding(cap), "");
    // At most one line about the sound (no audio device here, say).
    std::string e = err();
    EXPECT_LE(std::count(e.begin(), e.end(), '\n'), 1) << e;
}

// The command line's script live, on real time from the start: the keys
// change what the window shows, the dumps are of the window's screen, the
// quit of --until ends the run with status 0 (long before the song's own
// end, which the timeout would meet first), and a dump due after the end
// says it was not written. The times leave room for a slow start.
TEST_F(Player, LiveRunFollowsTheScriptOnRealTime) {
    std::string prefix;
    if (!live_display(prefix)) GTEST_SKIP() << "no display and no xvfb-run";
    fs::path s = song(long_song());
    int status = run("--until 5000 --keys=1500:5 --screen-text=4000:keyed.txt --screenshot 4000:keyed.png "
                     "--screen-text=900000:late.txt --capture=capture.txt " + s.string(),
                     KavelRun().with_env(prefix + "env SDL_AUDIODRIVER=dummy").with_timeout(45));
    EXPECT_EQ(status, 0) << err();
    const ScreenText keyed = screen("keyed.txt");
    ASSERT_EQ(keyed.rows.size(), 30u) << err();
    EXPECT_EQ(keyed.rows[1].substr(31, 3), " 5 ") << "pane 1 shows track 5";
    const RgbImage picture = read_png(file("keyed.png"));
    ASSERT_EQ(picture.width, 640) << err();
    ASSERT_EQ(picture.height, 480);
    EXPECT_NE(std::count(picture.rgb.begin(), picture.rgb.end(), picture.rgb[0]), long(picture.rgb.size()))
        << "the screen as drawn, not a blank one";
    EXPECT_NE(err().find("before the screen text at 900000 ms (late.txt not written)"), std::string::npos) << err();
    EXPECT_FALSE(fs::exists(file("late.txt")));
    const std::vector<CapturedMessage> cap = read_capture(file("capture.txt"));
    EXPECT_FALSE(note_ons(cap).empty()) << err();
    EXPECT_EQ(notes_left_sounding(cap), "");
}

// The X server going away ends the process under the player (Xlib's rule):
// the timer thread is stopped first, so the end is an ordinary exit with the
// capture complete, not an abort. The server is stopped once the song plays
// (the capture shows it); the bounds of the shell's waits only catch a
// server or a run that never comes.
TEST_F(Player, DisplayGoingAwayEndsTheRunCleanly) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    SongBuilder b = long_song();
    add_a_capture_that_shows_soon(b);
    fs::path s = song(b);
    const std::string d = dir.string();
    // The server, and beside the run a watcher that stops it.
    std::system(("Xvfb -displayfd 3 -nolisten tcp 3>'" + d + "/display' >/dev/null 2>&1 & x=$!; " +
                 "for i in $(seq 600); do [ -s '" + d + "/display' ] && break; sleep 0.05; done; " +
                 "(for i in $(seq 1200); do [ -s '" + d + "/capture.txt' ] && break; sleep 0.05; done; " +
                 "kill $x) >/dev/null 2>&1 &")
                    .c_str());
    int status = run("--capture='" + d + "/capture.txt' '" + s.string() + "'",
                     KavelRun().with_env("DISPLAY=:$(cat '" + d + "/display')"));
    EXPECT_EQ(status, 1) << err();
    std::vector<CapturedMessage> cap = read_capture(file("capture.txt"));
    EXPECT_FALSE(note_ons(cap).empty()) << err();
    // The process ended under the player, and still the module was silenced.
    EXPECT_EQ(notes_left_sounding(cap), "");
    std::string text = read_file(file("capture.txt"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
}

// Closing the window (the window manager's close button) quits as ESC with
// shift does: the quit sequence, the silencing, status 0. The window is
// asked to close once the song plays (the capture shows it) and the window
// is there with its name.
TEST_F(Player, ClosingTheWindowQuits) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    SongBuilder b = long_song();
    add_status_byte_inside_an_exclusive(b);
    add_a_capture_that_shows_soon(b);
    fs::path s = song(b);
    const std::string d = dir.string();
    std::system(("Xvfb -displayfd 3 -nolisten tcp 3>'" + d + "/display' >/dev/null 2>&1 & echo $! >'" + d +
                 "/xvfb'; for i in $(seq 600); do [ -s '" + d + "/display' ] && break; sleep 0.05; done")
                    .c_str());
    std::string display = read_file(file("display"));
    ASSERT_FALSE(display.empty());
    display = ":" + display.substr(0, display.find('\n'));
    int asked = 0;
    std::thread closer([&] {
        // The bounds only catch a run that never comes.
        for (int i = 0; i < 1200 && note_ons(read_capture(file("capture.txt"))).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (wait_for_x_window(display, "KAVEL", 30000) != 0) asked = close_x_windows(display);
    });
    int status = run("--capture='" + d + "/capture.txt' '" + s.string() + "'",
                     KavelRun().with_env("DISPLAY=" + display));
    closer.join();
    std::system(("kill $(cat '" + d + "/xvfb')").c_str());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(status, 0) << err();
    std::vector<CapturedMessage> cap = read_capture(file("capture.txt"));
    EXPECT_FALSE(note_ons(cap).empty()) << err();
    EXPECT_EQ(notes_left_sounding(cap), "");
}

// "," and "." move key_shift by a semitone down and up, round the octave. It
// only changes what the display names, so it is read in-process after a run.
TEST_F(Player, CommaAndFullStopMoveTheKeyShift) {
    struct ShiftCase {
        uint8_t song_key;   // header key byte
        const char* keys;
        uint16_t key_shift;
    };
    const ShiftCase cases[] = {
        {0x00, ",", 11},
        {0x00, ", .", 0},
        {0x00, ". . .", 3},
        {0x00, ", , ,", 9},
        {0x13, ",", 2},      // A minor: key_shift starts at 3
        {0x13, ". .", 5},
    };
    for (const ShiftCase& c : cases) {
        SongBuilder b = long_song();
        b.key = c.song_key;

        HostSettings settings;
        settings.until_ms = 1000;
        int64_t at = 400;
        for (const char* k = c.keys; *k; ++k) {
            if (*k == ' ') continue;
            settings.keys.push_back(ScriptedKey{at, uint16_t(*k == ',' ? 0x332C : 0x342E), false});
            at += 100;
        }
        EXPECT_EQ(run_in_process(b, settings), 0) << c.keys;
        EXPECT_EQ(::play.key_shift.load(), c.key_shift) << c.keys << " in key " << int(c.song_key);
        EXPECT_EQ(::play.key_changed.load(), 0) << "cleared by the redraw after " << c.keys;
    }
}

// The window is named after the song's title once the song is loaded, not
// after what the screen shows.
TEST_F(Player, TheWindowIsNamedAfterTheSong) {
    struct TitleCase {
        std::string title;
        std::string window;
    };
    const TitleCase cases[] = {
        {"Loop test", "KAVEL - Loop test"},
        {sjis("  夜明けの小径 ｶﾅ  "), "KAVEL - 夜明けの小径 ｶﾅ"},
        {std::string(63, 'x') + "\x82", "KAVEL - " + std::string(63, 'x')},   // cut two-byte character
        {"", "KAVEL"},
    };
    for (const TitleCase& c : cases) {
        SongBuilder b = long_song();
        b.title = c.title;
        HostSettings settings;
        settings.until_ms = 0;
        EXPECT_EQ(run_in_process(b, settings), 0) << c.window;
        EXPECT_EQ(std::string(window_title()), c.window);
    }
}

}  // namespace
