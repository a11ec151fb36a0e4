// The player without a desktop: live with no screen at all (--headless),
// and live in a terminal, run as a user runs it there: in a tmux pane of its
// own, read back with capture-pane, keys typed with send-keys.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/png_image.h"
#include "testing/pty_terminal.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/sixel_decoder.h"
#include "testing/song_builder.h"
#include "testing/tmux_terminal.h"

namespace fs = std::filesystem;

namespace {

// A song whose screen stands still for half a minute once its third note
// has begun: a long note in each of the two panes' tracks (16-bit steps).
SongBuilder steady_song() {
    SongBuilder b;
    b.format = SongFormat::g18;
    b.title = sjis("端末で 夜明け (at dawn)");
    b.tracks[0].comment = "Melody";
    b.tracks[0].add(note(60, 24, 20, 100)).add(note(64, 24, 20, 100)).add(note(67, 48 * 60, 48 * 60 - 4, 100));
    b.tracks[1].comment = "Bass";
    b.tracks[1].channel = 1;
    b.tracks[1].add(note(36, 24, 20, 90)).add(note(38, 24, 20, 90)).add(note(43, 48 * 60, 48 * 60 - 4, 90));
    return b;
}

// How long steady_song's screen stands still: a wait for it gives up before
// the song ends.
constexpr int song_steady_s = 25;

// A song that ends by itself within a second.
SongBuilder short_song() {
    SongBuilder b;
    b.title = "Short";
    for (int k = 0; k < 4; ++k) b.tracks[0].add(note(uint8_t(60 + k), 24, 20, 100));
    return b;
}

// The messages of a capture without their times: what was sent, at which
// tick. The clock and the silencing at the end are left out: how many ticks
// a live main loop takes to see that the song has ended is its own.
std::vector<std::string> sent(const std::vector<CapturedMessage>& capture) {
    std::vector<std::string> out;
    for (const CapturedMessage& m : without_silencing(capture)) {
        if (m.is_clock()) continue;
        std::string line = std::to_string(m.tick);
        for (uint8_t b : m.bytes) line += " " + std::to_string(b);
        out.push_back(line);
    }
    return out;
}

class Terminal : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override { dir = fresh_test_folder("kavel_terminal"); }

    void write(const std::string& name, const SongBuilder& b) { ASSERT_TRUE(b.write((dir / name).string())); }
};

class TerminalPane : public Terminal {
protected:
    void SetUp() override {
        if (!TmuxTerminal::available()) GTEST_SKIP() << "no tmux";
        Terminal::SetUp();
    }
};

// The cells where the terminal shows the keyboards and its one line about
// the picture, which the text layer does not hold.
bool graphics_cell(int row, int column) {
    const bool keys = (row == 11 || row == 12 || row == 23 || row == 24) && column >= 31 && column < 31 + 38;
    return keys || row == 27;
}

// "" when the pane's first 30 rows show the screen text's characters, cell
// for cell; else the first row that differs.
std::string text_difference(const TmuxScreen& pane, const ScreenText& text) {
    for (int r = 0; r < 30; ++r) {
        const std::vector<TmuxCell> want = terminal_cells(text.rows[size_t(r)]);
        const std::vector<TmuxCell> got = r < int(pane.cells.size()) ? pane.cells[size_t(r)] : std::vector<TmuxCell>();
        for (int c = 0; c < 80; ++c) {
            if (graphics_cell(r, c)) continue;
            const std::string w = c < int(want.size()) ? want[size_t(c)].ch : " ";
            const std::string g = c < int(got.size()) ? got[size_t(c)].ch : " ";
            if (w != g)
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": want \"" +
                       text.rows[size_t(r)] + "\", pane \"" + pane.row(size_t(r)) + "\"";
        }
    }
    return "";
}


int64_t rgb(const std::array<int, 3>& p) { return int64_t(p[0]) << 16 | p[1] << 8 | p[2]; }

// The colour most of the cell's pixels have in the picture: its background.
int64_t cell_background(const RgbImage& picture, int row, int column) {
    std::vector<int64_t> pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) pixels.push_back(rgb(picture.at(8 * column + x, 16 * row + y)));
    std::sort(pixels.begin(), pixels.end());
    int64_t best = pixels[0];
    size_t best_count = 0;
    for (size_t i = 0; i < pixels.size();) {
        size_t j = i;
        while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
        if (j - i > best_count) best = pixels[i], best_count = j - i;
        i = j;
    }
    return best;
}

// "" when every cell the text layer wrote has in the pane the background the
// picture gives it; else the first cell that has not.
std::string colour_difference(const TmuxScreen& pane, const ScreenText& text, const RgbImage& picture) {
    for (int r = 0; r < 30; ++r) {
        for (int c = 0; c < 80; ++c) {
            if (graphics_cell(r, c) || text.attributes[size_t(r)].substr(size_t(2 * c), 2) == "00") continue;
            const int64_t want = cell_background(picture, r, c);
            const int64_t got = r < int(pane.cells.size()) && c < int(pane.cells[size_t(r)].size())
                                    ? pane.cells[size_t(r)][size_t(c)].bg
                                    : -1;
            if (got != want)
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": background " +
                       std::to_string(got) + ", the picture's " + std::to_string(want);
        }
    }
    return "";
}

// --headless plays live with no screen: which song, on standard error, and
// the very messages of the offline run; without it and with neither a
// display nor a terminal, one line and status 1, as --terminal without one.
TEST_F(Terminal, HeadlessPlaysLiveWithNoScreen) {
    write("song.rcp", short_song());
    const KavelResult offline = run_kavel("--offline --capture=offline.txt song.rcp", KavelRun().in(dir));
    ASSERT_EQ(offline.status, 0) << offline.err;
    const KavelResult live = run_kavel("--headless --capture=live.txt song.rcp",
                                       KavelRun().in(dir).with_env("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy")
                                           .redirected("</dev/null"));
    EXPECT_EQ(live.status, 0) << live.err;
    EXPECT_NE(live.err.find("kavel: playing Short\n"), std::string::npos) << live.err;
    EXPECT_EQ(sent(read_capture(dir / "live.txt")), sent(read_capture(dir / "offline.txt")));

    const KavelResult none = run_kavel("song.rcp", KavelRun().in(dir).with_env("env -u DISPLAY -u WAYLAND_DISPLAY")
                                                       .redirected("</dev/null"));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(std::count(none.err.begin(), none.err.end(), '\n'), 1) << none.err;
    EXPECT_NE(none.err.find("--headless"), std::string::npos) << none.err;

    const KavelResult asked = run_kavel("--terminal song.rcp", KavelRun().in(dir).redirected("</dev/null"));
    EXPECT_EQ(asked.status, 1);
    EXPECT_EQ(asked.err, "kavel: --terminal: standard input and output are not a terminal\n");
}

// Without a display, from a terminal: the text layer in the pane is the
// screen text of the same moment, its colours the screen's, and each pane's
// keyboard shows its keys as the picture does, the lit ones lit.
TEST_F(TerminalPane, ShowsTheTextLayerAndTheKeyboards) {
    write("song.rcp", steady_song());
    const KavelResult offline =
        run_kavel("--offline --until=3000 --screen-text=2500:s.txt --screenshot=2500:s.png song.rcp", KavelRun().in(dir));
    ASSERT_EQ(offline.status, 0) << offline.err;
    const ScreenText text = read_screen_text(dir / "s.txt");
    const RgbImage picture = read_png(dir / "s.png");
    ASSERT_EQ(picture.width, 640);

    TmuxTerminal t("KAVEL song.rcp",
                   TmuxRun().in(dir).with_env("env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor SDL_AUDIODRIVER=dummy"));
    // The keyboards' white keys as the picture has them, and the lit ones.
    std::vector<int64_t> keys[2];
    for (int p = 0; p < 2; ++p)
        for (int j = 0; j < 38; ++j) keys[p].push_back(rgb(picture.at(252 + 10 * j + 4, (p == 0 ? 177 : 369) + 22)));
    for (int p = 0; p < 2; ++p) {
        const int64_t unlit = keys[p][0];
        EXPECT_EQ(std::count_if(keys[p].begin(), keys[p].end(), [&](int64_t k) { return k != unlit; }), 1)
            << "pane " << p + 1 << ": one white key lit, its long note";
    }
    auto keyboard_difference = [&](const TmuxScreen& s) -> std::string {
        for (int p = 0; p < 2; ++p) {
            const size_t row = p == 0 ? 12 : 24;
            for (int j = 0; j < 38; ++j) {
                if (row >= s.cells.size() || size_t(31 + j) >= s.cells[row].size()) return "no keyboard row";
                if (s.cells[row][size_t(31 + j)].bg != keys[p][size_t(j)])
                    return "pane " + std::to_string(p + 1) + " white key " + std::to_string(j);
            }
        }
        return "";
    };
    std::string difference = "nothing shown";
    EXPECT_TRUE(t.wait_for([&](const TmuxScreen& s) {
        difference = text_difference(s, text);
        if (difference.empty()) difference = colour_difference(s, text, picture);
        if (difference.empty()) difference = keyboard_difference(s);
        return difference.empty();
    }, song_steady_s)) << difference << "\n" << t.screen().text();
    t.type("Q");
    ASSERT_TRUE(t.wait_for_file("status"));
}

// The lines of a song list's later songs (which song, a file that is no
// song, the DOS program's message) never reach the screen while it is shown;
// they are all there, in order, once the terminal is given back.
TEST_F(TerminalPane, ASongListsLinesWaitUntilTheTerminalIsGivenBack) {
    write("short.rcp", short_song());
    std::ofstream(dir / "bad.rcp") << "this is no RCP file";
    write("song.rcp", steady_song());
    const KavelResult offline =
        run_kavel("--offline --until=3000 --screen-text=2500:s.txt song.rcp", KavelRun().in(dir));
    ASSERT_EQ(offline.status, 0) << offline.err;
    const ScreenText text = read_screen_text(dir / "s.txt");

    TmuxTerminal t("KAVEL short.rcp bad.rcp song.rcp",
                   TmuxRun().in(dir).size(100, 40).with_env("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy"));
    std::string difference = "nothing shown";
    EXPECT_TRUE(t.wait_for([&](const TmuxScreen& s) {
        difference = text_difference(s, text);
        return difference.empty();
    }, song_steady_s)) << difference << "\n" << t.screen().text();
    EXPECT_FALSE(t.screen().shows("kavel:")) << t.screen().text();
    t.type("Q");
    ASSERT_TRUE(t.wait_for_file("status"));
    ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) { return s.shows("3/3"); })) << t.screen().text();
    const std::string after = t.screen().text();
    const size_t second = after.find("kavel: 2/3 bad.rcp"), refused = after.find("bad.rcp: not an RCP song file"),
                 third = after.find("kavel: 3/3 song.rcp");
    EXPECT_TRUE(second != std::string::npos && refused != std::string::npos && third != std::string::npos &&
                second < refused && refused < third)
        << after;
}

// Lists in the small font are pictures, blank in the text layer: while one
// is shown (the key list with the song memo, the 19-line lists) the line
// under the panes says where it is to be seen.
TEST_F(TerminalPane, SmallPrintIsSaidToBeOnASixelTerminal) {
    write("song.rcp", steady_song());
    TmuxTerminal t("KAVEL song.rcp", TmuxRun().in(dir).with_env("env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy"));
    auto line_says = [&](const std::string& text) {
        return t.wait_for([&](const TmuxScreen& s) { return s.row(27).find(text) == 0; });
    };
    ASSERT_TRUE(line_says("The staff and the measure view")) << t.screen().text();
    for (const char* key : {"d", "g"}) {
        t.type(key);
        EXPECT_TRUE(line_says("The small print (the key list, the 19-line lists) is drawn on a sixel terminal."))
            << key << "\n" << t.screen().text();
        t.type(key);
        EXPECT_TRUE(line_says("The staff and the measure view")) << key << " again\n" << t.screen().text();
    }
    t.type("Q");
    ASSERT_TRUE(t.wait_for_file("status"));
}

// Keys typed at the terminal give the screens the same keys give offline:
// the focus, a track chosen with a stand-in and with a digit, the list
// stopped and its cursor moved, the question of ESC.
TEST_F(TerminalPane, KeysGiveTheScreensOfTheKeyScript) {
    write("song.rcp", steady_song());
    const KavelResult offline = run_kavel(
        "--offline --until=4000 --keys=\"1000:tab 1100:shift+1 1200:2 1300:space 1400:up 1500:up\" "
        "--screen-text=900:before.txt --screenshot=900:before.png --screen-text=3000:after.txt "
        "--screenshot=3000:after.png song.rcp",
        KavelRun().in(dir));
    ASSERT_EQ(offline.status, 0) << offline.err;
    TmuxTerminal t("KAVEL --terminal song.rcp", TmuxRun().in(dir).with_env("env COLORTERM=truecolor SDL_AUDIODRIVER=dummy"));
    for (const char* moment : {"before", "after"}) {
        const ScreenText text = read_screen_text(dir / (std::string(moment) + ".txt"));
        const RgbImage picture = read_png(dir / (std::string(moment) + ".png"));
        std::string difference;
        EXPECT_TRUE(t.wait_for([&](const TmuxScreen& s) {
            difference = text_difference(s, text);
            if (difference.empty()) difference = colour_difference(s, text, picture);
            return difference.empty();
        }, song_steady_s)) << moment << ": " << difference << "\n" << t.screen().text();
        if (std::string(moment) == "before") {
            t.keys({"Tab"});
            t.type("!2 ");
            t.keys({"Up", "Up"});
        }
    }
    t.keys({"Escape"});
    EXPECT_TRUE(t.wait_for([](const TmuxScreen& s) { return s.row(0).find("End? [Y/N]") != std::string::npos; }));
    t.type("y");
    ASSERT_TRUE(t.wait_for_file("status"));
    EXPECT_EQ(read_file(dir / "status"), "0\n");
}


// The mouse where the terminal reports it (SGR): the wheel over a pane and a
// click on the other give the screens of the same on the script's pointer.
TEST_F(TerminalPane, TheMouseGivesTheScreensOfTheKeyScript) {
    write("song.rcp", steady_song());
    const KavelResult offline = run_kavel(
        "--offline --until=4000 --keys=\"1000:wheeldown 1100:click2 1200:wheeldown 1300:wheeldown\" "
        "--screen-text=900:before.txt --screenshot=900:before.png --screen-text=3000:after.txt "
        "--screenshot=3000:after.png song.rcp",
        KavelRun().in(dir));
    ASSERT_EQ(offline.status, 0) << offline.err;
    TmuxTerminal t("KAVEL --terminal song.rcp", TmuxRun().in(dir).with_env("env COLORTERM=truecolor SDL_AUDIODRIVER=dummy"));
    for (const char* moment : {"before", "after"}) {
        const ScreenText text = read_screen_text(dir / (std::string(moment) + ".txt"));
        const RgbImage picture = read_png(dir / (std::string(moment) + ".png"));
        std::string difference;
        EXPECT_TRUE(t.wait_for([&](const TmuxScreen& s) {
            difference = text_difference(s, text);
            if (difference.empty()) difference = colour_difference(s, text, picture);
            return difference.empty();
        }, song_steady_s)) << moment << ": " << difference << "\n" << t.screen().text();
        // The wheel down over pane 1 (cell row 6), a click on pane 2 (row 20),
        // the wheel twice there; as the terminal reports them, 1-based.
        if (std::string(moment) == "before") t.type("\033[<65;5;6M\033[<0;5;20M\033[<0;5;20m\033[<65;5;20M\033[<65;5;20M");
    }
    t.type("Q");
    ASSERT_TRUE(t.wait_for_file("status"));
}

// Every way out gives the terminal back as it was: its modes (stty -g), the
// normal screen with its cursor, no mouse reports; a signal is passed on
// once the quit has run, and a failed start says why after it.
TEST_F(TerminalPane, EveryWayOutGivesTheTerminalBack) {
    write("steady.rcp", steady_song());
    write("short.rcp", short_song());
    struct Way {
        const char* name;
        const char* song;
        const char* options;
        std::function<void(TmuxTerminal&)> act;
        const char* status;
        const char* said;   // a line the pane shows after it ("": none asked)
    };
    auto kill_with = [this](int sig) {
        return [this, sig](TmuxTerminal&) {
            std::system(("kill -" + std::to_string(sig) + " $(cat '" + (dir / "pid").string() + "')").c_str());
        };
    };
    const Way ways[] = {
        {"ESC, then Y", "steady.rcp", "",
         [](TmuxTerminal& t) {
             t.keys({"Escape"});
             t.wait_for([](const TmuxScreen& s) { return s.row(0).find("End? [Y/N]") != std::string::npos; });
             t.type("y");
         },
         "0", ""},
        {"Q, the stand-in of ESC with shift", "steady.rcp", "", [](TmuxTerminal& t) { t.type("Q"); }, "0", ""},
        {"the song's end", "short.rcp", "--capture=live.txt", [](TmuxTerminal&) {}, "0", ""},
        {"Ctrl-C", "steady.rcp", "", [](TmuxTerminal& t) { t.keys({"C-c"}); }, "130", ""},
        {"SIGTERM", "steady.rcp", "", kill_with(SIGTERM), "143", ""},
        {"SIGHUP", "steady.rcp", "", kill_with(SIGHUP), "129", ""},
        {"SIGQUIT", "steady.rcp", "", kill_with(SIGQUIT), "131", ""},
        {"a port that cannot be opened", "steady.rcp", "--port=no-such-port-anywhere",
         [](TmuxTerminal&) {}, "1", "kavel: --port=no-such-port-anywhere"},
    };
    for (const Way& way : ways) {
        for (const char* f : {"status", "pid", "modes.before", "modes.after"}) fs::remove(dir / f);
        TmuxTerminal t(std::string("KAVEL --terminal ") + way.options + " " + way.song,
                       TmuxRun().in(dir).with_env("env SDL_AUDIODRIVER=dummy"));
        if (*way.said == 0) {
            ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) { return s.row(0).find("KAVEL Ver1.0") == 1; })) << way.name;
            ASSERT_EQ(t.modes(), "10011") << way.name << ": the player's screen";
        }
        ASSERT_TRUE(t.wait_for_file("pid")) << way.name;
        way.act(t);
        ASSERT_TRUE(t.wait_for_file("status")) << way.name;
        EXPECT_EQ(read_file(dir / "status"), std::string(way.status) + "\n") << way.name;
        EXPECT_EQ(read_file(dir / "modes.after"), read_file(dir / "modes.before")) << way.name;
        EXPECT_EQ(t.modes(), "01100") << way.name << ": alternate screen, cursor, wrap, mouse";
        if (*way.said) EXPECT_TRUE(t.screen().shows(way.said)) << way.name << ":\n" << t.screen().text();
        if (std::string(way.song) == "short.rcp") {
            // A live run over a terminal plays what the offline run plays.
            ASSERT_EQ(run_kavel("--offline --capture=offline.txt short.rcp", KavelRun().in(dir)).status, 0);
            EXPECT_EQ(sent(read_capture(dir / "live.txt")), sent(read_capture(dir / "offline.txt")));
        }
    }
}

// Ctrl-Z stops the player as the shell's job control expects: the terminal
// is the shell's again, modes and screen as they were, the song stands still
// and the module is silenced; fg brings the screen back and the song goes
// on from where it stood; bg lets it play on without touching the terminal.
TEST_F(TerminalPane, CtrlZStopsTheSongAndFgGoesOnWhereItStood) {
    write("song.rcp", steady_song());
    // One command a line, as a user types them (the shell would go on with
    // the rest of a list once its job has stopped).
    TmuxTerminal t("stty -g > before", TmuxRun().in(dir).with_env("env SDL_AUDIODRIVER=dummy").interactive());
    ASSERT_TRUE(t.wait_for_file("before"));
    t.type("KAVEL --terminal --capture=c.txt song.rcp");
    t.keys({"Enter"});
    auto playing = [](const TmuxScreen& s) { return s.row(0).find("KAVEL Ver1.0") == 1; };
    ASSERT_TRUE(t.wait_for(playing));
    t.keys({"C-z"});
    ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) { return s.shows("Stopped"); })) << t.screen().text();
    EXPECT_EQ(t.modes(), "01100");
    // The shell has the terminal as it left it; the player stays stopped a
    // second by the shell's clock.
    t.type("stty -g > during; sleep 1; fg");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for_file("during"));
    EXPECT_EQ(read_file(dir / "during"), read_file(dir / "before"));
    ASSERT_TRUE(t.wait_for(playing)) << t.screen().text();
    EXPECT_EQ(t.modes(), "10011");

    t.keys({"C-z"});
    ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) { return !s.shows("KAVEL Ver1.0"); }));
    t.type("bg; jobs > jobs.txt");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for_file("jobs.txt"));
    EXPECT_NE(read_file(dir / "jobs.txt").find("Running"), std::string::npos) << read_file(dir / "jobs.txt");
    EXPECT_EQ(t.modes(), "01100") << "drawn in the background";
    t.type("fg");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for(playing)) << t.screen().text();
    t.type("Q");
    ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) { return !s.shows("KAVEL Ver1.0"); }));
    t.type("stty -g > after");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for_file("after"));
    EXPECT_EQ(read_file(dir / "after"), read_file(dir / "before"));

    // The module was silenced at each stop, and the song's time did not jump
    // by the second it stood still.
    const std::vector<CapturedMessage> c = read_capture(dir / "c.txt");
    ASSERT_FALSE(c.empty());
    int silencings = 0;
    int64_t widest_gap_us = 0;
    for (size_t i = 1; i < c.size(); ++i) {
        widest_gap_us = std::max(widest_gap_us, c[i].time_us - c[i - 1].time_us);
        if (c[i].bytes == std::vector<uint8_t>{0xB0, 123, 0} && i + 48 < c.size()) ++silencings;
    }
    EXPECT_EQ(silencings, 2) << "all notes off on channel 1 at each of the two stops";
    EXPECT_LT(widest_gap_us, 500000) << "the song's time went on while it stood";
}

// Started in the background, the player plays without touching the terminal
// until fg gives it the terminal; then the screen comes.
TEST_F(TerminalPane, StartedInTheBackgroundItWaitsForTheTerminal) {
    write("song.rcp", steady_song());
    TmuxTerminal t("KAVEL --terminal song.rcp & jobs > jobs.txt",
                   TmuxRun().in(dir).with_env("env SDL_AUDIODRIVER=dummy").interactive());
    ASSERT_TRUE(t.wait_for_file("jobs.txt"));
    EXPECT_NE(read_file(dir / "jobs.txt").find("Running"), std::string::npos) << read_file(dir / "jobs.txt");
    t.type("echo shell > shell.txt");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for_file("shell.txt"));
    EXPECT_EQ(t.modes(), "01100") << "drawn in the background";
    EXPECT_FALSE(t.screen().shows("KAVEL Ver1.0"));
    t.type("fg");
    t.keys({"Enter"});
    ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) { return s.row(0).find("KAVEL Ver1.0") == 1; })) << t.screen().text();
    EXPECT_EQ(t.modes(), "10011");
    t.type("Q");
    EXPECT_TRUE(t.wait_for([](const TmuxScreen& s) { return !s.shows("KAVEL Ver1.0"); }));
}

// A terminal smaller than the screen shows what fits and one line with the
// size it needs; made larger, the whole screen.
TEST_F(TerminalPane, ASmallTerminalSaysTheSizeItNeeds) {
    write("song.rcp", steady_song());
    TmuxTerminal t("KAVEL --terminal song.rcp", TmuxRun().in(dir).size(80, 24).with_env("env SDL_AUDIODRIVER=dummy"));
    ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) {
        return s.row(0).find("KAVEL Ver1.0") == 1 && s.row(23).find("needs a terminal of 80 x 30; this one is 80 x 24") !=
                                                          std::string::npos;
    })) << t.screen().text();
    t.resize(80, 31);
    EXPECT_TRUE(t.wait_for([](const TmuxScreen& s) {
        return s.rows.size() == 31 && !s.shows("needs a terminal") && s.row(27).find("sixel") != std::string::npos &&
               s.row(24).find("\u258F") != std::string::npos;
    })) << t.screen().text();
    t.type("Q");
    ASSERT_TRUE(t.wait_for_file("status"));
}

// A terminal that draws sixel pictures gets the whole screen as one, at the
// largest whole scale that fits its pixels, then only the bands that change;
// the picture it has once the song stands still is the screenshot of that
// moment, pixel for pixel (in the whole percents sixel colours are told in).
TEST_F(Terminal, ASixelTerminalGetsThePictureInBands) {
    write("song.rcp", steady_song());
    // 128 x 49 cells of 10 x 20 pixels: scale 2 fits (960 rows in 48 cells,
    // one row of cells below), and a band's 20 rows are no whole sixel rows.
    PtyTerminal t("KAVEL --terminal --keys=\"1500:s\" --screenshot=3000:s.png --until=4000 song.rcp",
                  PtyTerminalRun().in(dir).cells(128, 49).pixels(1280, 980));
    ASSERT_EQ(t.wait_exit(), 0) << t.output().substr(0, 400);
    const RgbImage shot = read_png(dir / "s.png");
    ASSERT_EQ(shot.width, 640);
    SixelCanvas canvas(1280, 980, 10, 20);
    int whole = 0, bands = 0, matched = 0;
    std::string first_difference;
    canvas.picture_done = [&](const SixelPicture& p) {
        if (p.x == 0 && p.y == 0 && p.width == 1280 && p.height == 960) ++whole;
        else ++bands;
        for (int y = 0; y < 960; ++y) {
            for (int x = 0; x < 1280; ++x) {
                const std::array<int, 3> c = shot.at(x / 2, y / 2);
                const int64_t want = int64_t(sixel_level_of(c[0])) << 16 | sixel_level_of(c[1]) << 8 | sixel_level_of(c[2]);
                if (canvas.at(x, y) == want) continue;
                if (first_difference.empty())
                    first_difference = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                                       std::to_string(canvas.at(x, y)) + " for " + std::to_string(want);
                return;
            }
        }
        ++matched;
    };
    canvas.feed(t.output());
    canvas.write_png((dir / "decoded.png").string());
    EXPECT_GE(whole, 1) << "the whole picture first";
    EXPECT_GE(bands, 1) << "then the bands that changed";
    EXPECT_GE(matched, 1) << "no picture equals the screenshot; the first to differ " << first_difference << " ("
                          << (dir / "decoded.png").string() << ")";
    // Nothing of the picture below the rows it takes, nor beside them.
    for (int x = 0; x < 1280; x += 7) EXPECT_EQ(canvas.at(x, 965), -1) << x;
}

// A sixel terminal resized: the picture is laid out again at the scale the
// new size allows, whole.
TEST_F(Terminal, AResizedSixelTerminalGetsThePictureAtItsNewScale) {
    write("song.rcp", steady_song());
    PtyTerminal t("KAVEL --terminal song.rcp", PtyTerminalRun().in(dir).cells(128, 49).pixels(1280, 980));
    const std::string scale_2 = "\033[1;1H\033P0;1;0q\"1;1;1280;960", scale_1 = "\033[1;1H\033P0;1;0q\"1;1;640;480";
    ASSERT_TRUE(t.wait_for([&](const std::string& out) { return out.find(scale_2) != std::string::npos; }));
    t.resize(80, 31, 640, 496);
    EXPECT_TRUE(t.wait_for([&](const std::string& out) { return out.find(scale_1) != std::string::npos; }));
    t.type("Q");
    EXPECT_EQ(t.wait_exit(), 0);
}

// A terminal that says the largest picture it shows gets the picture at a
// scale within that, and within its pixels: a larger one it would cut.
TEST_F(Terminal, ASixelTerminalsPictureLimitBoundsTheScale) {
    write("song.rcp", steady_song());
    struct Case {
        std::string answer;   // to the picture-size query
        std::string raster;   // of the first picture
    } cases[] = {
        {"\033[?2;0;1000;1000S", "\"1;1;640;480"},
        {"\033[?2;0;2000;2000S", "\"1;1;1280;960"},
        {"\033[?2;3;0S", "\"1;1;1280;960"},   // an error: only the pixels bound it
        {"", "\"1;1;1280;960"},               // no answer
    };
    for (const Case& c : cases) {
        PtyTerminal t("KAVEL --terminal song.rcp",
                      PtyTerminalRun().in(dir).cells(128, 49).pixels(1280, 980).largest_picture(c.answer));
        EXPECT_TRUE(t.wait_for([&](const std::string& out) { return out.find("\033P0;1;0q") != std::string::npos; }));
        t.type("Q");
        EXPECT_EQ(t.wait_exit(), 0);
        const std::string out = t.output();
        const size_t picture = out.find("\033P0;1;0q");
        EXPECT_EQ(out.compare(picture + 8, c.raster.size(), c.raster), 0)
            << c.answer.substr(1) << ": " << out.substr(picture + 1, 24);
    }
}

// A sixel terminal too small for the picture shows the part that fits, above
// its last row, and there one line with the size it needs.
TEST_F(Terminal, ASmallSixelTerminalShowsWhatFits) {
    write("song.rcp", steady_song());
    PtyTerminal t("KAVEL --terminal --until=1500 song.rcp", PtyTerminalRun().in(dir).cells(80, 24).pixels(640, 384));
    ASSERT_EQ(t.wait_exit(), 0) << t.output().substr(0, 400);
    const std::string out = t.output();
    EXPECT_NE(out.find("\033[24;1H\033[7m KAVEL needs 640 x 480 pixels and a row below; this terminal has 640 x 384"),
              std::string::npos);
    SixelCanvas canvas(640, 384, 8, 16);
    int pictures = 0;
    canvas.picture_done = [&](const SixelPicture&) { ++pictures; };
    canvas.feed(out);
    EXPECT_GE(pictures, 1);
    for (int x = 0; x < 640; x += 5) {
        EXPECT_NE(canvas.at(x, 367), -1) << x << ": the last row that fits";
        EXPECT_EQ(canvas.at(x, 368), -1) << x << ": the row kept for the line";
    }
}

}  // namespace
