// The event browser through the program as a user runs it: offline, with
// scripted keys and mouse actions, read back from the screen text, the
// screenshots and the capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/png_image.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t ms = 1000;

// A UTF-8 literal as the screen text gives it.
std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// At tempo 120 an eighth note (24 steps) lasts 250 ms: track 1 plays keys
// 40, 41, 42 ... and track 2 keys 80, 81, 82 ..., four to a measure, each
// measure closed by a MeasureEnd. Track 3 plays two notes and ends; track 5
// has a comment whose last byte begins a two-byte character, and so do the
// title and the first memo line.
SongBuilder browse_song() {
    SongBuilder s;
    s.tempo = 120;
    s.title = std::string(63, 'T') + "\x82";
    s.memo[0] = std::string(27, 'm') + "\x82";
    s.memo[1] = sjis(u8"メモの二行目");
    for (int t = 0; t < 2; ++t) {
        s.tracks[t].channel = uint8_t(t);
        for (int i = 0; i < 32; ++i) {
            s.tracks[t].add(note(uint8_t((t == 0 ? 40 : 80) + i), 24, 20, 100));
            if (i % 4 == 3) s.tracks[t].add(measure_end());
        }
    }
    s.tracks[0].comment = "Scale";
    s.tracks[2].channel = 2;
    s.tracks[2].add(note(30, 48, 40, 90)).add(note(31, 48, 40, 90));
    std::array<uint8_t, 36> comment{};
    const std::string text = "Five " + sjis(u8"五番目のトラック");
    std::copy(text.begin(), text.end(), comment.begin());
    comment[35] = 0x82;
    s.tracks[4].raw_comment = comment;
    s.tracks[4].channel = 4;
    s.tracks[4].add(note(70, 48, 40, 90));
    return s;
}

class Browser : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        dir = fresh_test_folder("kavel_browser");
        EXPECT_TRUE(browse_song().write((dir / "song.rcp").string()));
    }
    void TearDown() override { fs::remove_all(dir); }

    // One offline run with the keys, a screen text at each time of texts and
    // a screenshot at each time of shots; the capture in capture.txt.
    void run(const std::string& keys, const std::vector<int>& texts, const std::vector<int>& shots = {},
             int until_ms = 4000) {
        std::string args = "--offline --until=" + std::to_string(until_ms) + " --capture=capture.txt";
        if (!keys.empty()) args += " --keys=\"" + keys + "\"";
        for (int t : texts) args += " --screen-text=" + std::to_string(t) + ":" + std::to_string(t) + ".txt";
        for (int t : shots) args += " --screenshot=" + std::to_string(t) + ":" + std::to_string(t) + ".png";
        const KavelResult r = run_kavel(args + " song.rcp", KavelRun().in(dir));
        ASSERT_EQ(r.status, 0) << keys << "\n" << r.out << r.err;
    }
    ScreenText text(int at_ms) const { return read_screen_text(dir / (std::to_string(at_ms) + ".txt")); }
    RgbImage shot(int at_ms) const { return read_png(dir / (std::to_string(at_ms) + ".png")); }
    std::vector<CapturedMessage> capture() const { return read_capture(dir / "capture.txt"); }
};

// The rows of an event area (first..first + 10) whose 30 cells are all
// highlighted (attribute 25).
std::vector<int> highlighted(const ScreenText& s, int first) {
    std::string bar;
    for (int i = 0; i < 30; ++i) bar += "25";
    std::vector<int> rows;
    for (int r = first; r < first + 11; ++r) {
        if (s.attributes[r].substr(0, 60) == bar) rows.push_back(r);
    }
    return rows;
}

// The K# column of a list row, as a number.
int key_column(const ScreenText& s, int row) { return std::stoi(s.rows[row].substr(14, 3)); }

std::string attribute_at(const ScreenText& s, int row, int column) { return s.attributes[row].substr(2 * column, 2); }

// The key of the last note-on of a channel before a time.
int last_key_before(const std::vector<CapturedMessage>& cap, int channel, int64_t time_us) {
    int key = -1;
    for (const CapturedMessage& m : note_ons(cap, 0, time_us)) {
        if ((m.bytes[0] & 0x0F) == channel) key = m.bytes[1];
    }
    return key;
}

TEST_F(Browser, AFollowingPaneHighlightsTheEventPlayedLastOnLineFive) {
    run("", {2610, 3120});
    const std::vector<CapturedMessage> cap = capture();
    for (int at : {2610, 3120}) {
        const ScreenText s = text(at);
        ASSERT_EQ(highlighted(s, 2), std::vector<int>{7}) << at;
        EXPECT_EQ(key_column(s, 7), last_key_before(cap, 0, at * ms)) << at;
        ASSERT_EQ(highlighted(s, 14), std::vector<int>{19}) << at;
        EXPECT_EQ(key_column(s, 19), last_key_before(cap, 1, at * ms)) << at;
    }
}

// The tracks start at 310 ms and their notes follow every 248 ms: at 2900 ms
// the 11th note of track 1 (key 50) plays, the third of measure 3.
TEST_F(Browser, TheLinesAroundTheCursorCountMeasuresAndSteps) {
    run("", {2900});
    const ScreenText s = text(2900);
    const char* const lines[] = {
        "   2    3:Bb2  46  24  20 100 ",   // the first line shows its measure
        "        4:B 2  47  24  20 100 ",
        "        5:------   96 ------- ",
        "   3    1:C 3  48  24  20 100 ",
        "        2:C#3  49  24  20 100 ",
        "        3:D 3  50  24  20 100 ",   // the cursor, line 5
        "        4:D#3  51  24  20 100 ",
    };
    for (int k = 0; k < 7; ++k) EXPECT_EQ(s.rows[2 + k].substr(0, 30), lines[k]) << "line " << k;
    EXPECT_EQ(highlighted(s, 2), std::vector<int>{7});
}

TEST_F(Browser, SpaceAndTheCursorKeysScrollAStoppedPane) {
    run("2900:space 2950:up 3000:up 3050:down 3100:shift+up 3150:shift+down 3200:shift+down",
        {2925, 3025, 3075, 3125, 3175, 3225});
    struct Step {
        int at, key;
        const char* position;   // MEAS and STEP columns of the cursor line
    };
    const Step steps[] = {
        {2925, 50, "        3:"},  // stopped where it stood: the 3rd note of measure 3
        {3025, 48, "   3    1:"},  // two lines up
        {3075, 49, "        2:"},  // one down
        {3125, 44, "   2    1:"},  // shift+up: the first event of the measure before
        {3175, 48, "   3    1:"},  // shift+down: the first event of the next
        {3225, 52, "   4    1:"},
    };
    for (const Step& st : steps) {
        const ScreenText s = text(st.at);
        ASSERT_EQ(highlighted(s, 2), std::vector<int>{7}) << st.at;
        EXPECT_EQ(key_column(s, 7), st.key) << st.at;
        EXPECT_EQ(s.rows[7].substr(0, 10), st.position) << st.at;
        // The other pane goes on following.
        EXPECT_EQ(key_column(s, 19), last_key_before(capture(), 1, st.at * ms)) << st.at;
    }
}

TEST_F(Browser, SpaceAgainFollowsAndTheCursorKeysOfAFollowingPaneDoNothing) {
    run("2900:up 2910:space 2950:up 3000:space", {2905, 2975, 3050});
    EXPECT_EQ(key_column(text(2905), 7), 50) << "a following pane drops the move";
    EXPECT_EQ(key_column(text(2975), 7), 49);
    EXPECT_EQ(key_column(text(3050), 7), 51) << "back at the play position";
}

TEST_F(Browser, PointPlayStartsFromTheCursorsEvent) {
    run("2900:space 2950:up 3000:up 3100:p", {3050}, {}, 3600);
    ASSERT_EQ(key_column(text(3050), 7), 48);
    const std::vector<CapturedMessage> cap = capture();
    std::vector<CapturedMessage> originals;
    for (const CapturedMessage& m : note_ons(cap, 0, 3100 * ms)) {
        if (m.bytes == std::vector<uint8_t>{0x90, 48, 100}) originals.push_back(m);
    }
    ASSERT_EQ(originals.size(), 1u);
    const CapturedMessage* original = &originals[0];
    const std::vector<CapturedMessage> after = note_ons(cap, 3100 * ms);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].bytes, original->bytes);
    EXPECT_EQ(after[0].tick, original->tick + 1) << "one tick after the search";
}

TEST_F(Browser, TabAndADigitChangeTheFocusedPanesTrack) {
    run("500:tab 600:5 700:tab", {650, 750});
    const ScreenText s = text(650);
    EXPECT_EQ(attribute_at(s, 13, 37), "25");
    EXPECT_EQ(attribute_at(s, 1, 37), "21");
    EXPECT_EQ(s.rows[13].substr(31, 3), " 5 ");
    // The comment with the two-byte character cut at its end: a space in column 79.
    const std::string comment = "Five " + utf8(u8"五番目のトラック");
    EXPECT_NE(s.rows[13].find(comment), std::string::npos) << s.rows[13];
    EXPECT_EQ(s.rows[13].back(), ' ');
    EXPECT_EQ(attribute_at(s, 13, 79), "C1");
    EXPECT_EQ(s.rows[14].substr(0, 30), "   1    1:Bb4  70  48  40  90 ");
    EXPECT_EQ(s.rows[1].substr(31, 3), " 1 ");
    // Back on pane 1, which kept its track.
    EXPECT_EQ(attribute_at(text(750), 1, 37), "25");
    EXPECT_EQ(text(750).rows[13].substr(31, 3), " 5 ");
}

TEST_F(Browser, AFinishedTrackHasNothingHighlighted) {
    run("100:tab 200:3", {500, 1500});
    ASSERT_EQ(highlighted(text(500), 14), std::vector<int>{14});
    const ScreenText s = text(1500);
    EXPECT_TRUE(highlighted(s, 14).empty());
    EXPECT_EQ(s.rows[14].substr(0, 30), "   1    1:F#1  30  48  40  90 ");
    EXPECT_EQ(s.rows[16].substr(0, 30), std::string(30, ' ')) << "the TrackEnd's line";
}

TEST_F(Browser, MemoPagesAndBackToTheLists) {
    run("500:f 1000:d 1500:d 2000:d 2500:f", {700, 1200, 1700, 2200, 2700});
    struct Row {
        int at, row;
        std::string text, attributes;   // attributes of columns 0..29, "" = not looked at
    };
    auto cells = [](const std::string& a, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += a;
        return s;
    };
    const Row rows[] = {
        {700, 6, "  -------- TRACK MEMO ------- ", cells("65", 30)},
        {700, 7, " 1 Scale                      ", cells("65", 2) + cells("21", 28)},
        {700, 11, " 5 Five " + utf8(u8"五番目のトラック") + "      ", cells("65", 2) + cells("21", 28)},
        {700, 2, std::string(30, ' '), cells("21", 30)},
        {1200, 12, " --------- SONG MEMO -------- ", cells("65", 30)},
        {1200, 13, " " + std::string(27, 'm') + "  ", cells("65", 1) + cells("21", 29)},
        {1200, 14, " " + utf8(u8"メモの二行目") + std::string(17, ' '), cells("65", 1) + cells("21", 29)},
        {1200, 2, std::string(30, ' '), cells("21", 30)},
        {1700, 1, "MEAS STEP:NOTE K#  ST  GT VEL ", cells("65", 30)},
        {1700, 13, "MEAS STEP:NOTE K#  ST  GT VEL ", cells("65", 30)},
        {2200, 12, " --------- SONG MEMO -------- ", cells("65", 30)},
        {2700, 6, "  -------- TRACK MEMO ------- ", cells("65", 30)},
    };
    for (const Row& r : rows) {
        const ScreenText s = text(r.at);
        EXPECT_EQ(s.rows[r.row].substr(0, r.text.size()), r.text) << r.at << " row " << r.row;
        EXPECT_EQ(s.attributes[r.row].substr(0, 60), r.attributes) << r.at << " row " << r.row;
    }
    EXPECT_EQ(highlighted(text(1700), 2), std::vector<int>{7});
    // The title's cut character shows as a space too.
    EXPECT_EQ(text(700).rows[0].substr(14), " " + std::string(63, 'T') + "  ");
}

// The small font: 19 lines a pane, the cursor on line 9 as a white bar; "g"
// while a page is shown changes nothing at all.
TEST_F(Browser, SmallFontAndItsWhiteBar) {
    run("2610:g 3000:f 3200:g 3400:f", {2700}, {2700, 3100, 3300, 3500});
    const ScreenText s = text(2700);
    for (int r = 2; r <= 12; ++r) EXPECT_EQ(s.rows[r].substr(0, 30), std::string(30, ' ')) << r;
    const RgbImage image = shot(2700);
    ASSERT_EQ(image.width, 640);
    auto white_row = [&](const RgbImage& im, int y) {
        for (int x = 0; x < 240; ++x) {
            if (im.at(x, y) != std::array<int, 3>{255, 255, 255}) return false;
        }
        return true;
    };
    // Line k of pane 1 begins at pixel row 35 + 9k; the bar is line 9.
    EXPECT_TRUE(white_row(image, 35 + 9 * 9));
    EXPECT_FALSE(white_row(image, 35 + 9 * 9 + 3)) << "black characters on the bar";
    EXPECT_FALSE(white_row(image, 35 + 9 * 8));
    EXPECT_TRUE(white_row(image, 227 + 9 * 9)) << "pane 2 likewise";

    // The page stays as it was through "g".
    const RgbImage page = shot(3100), after_g = shot(3300);
    ASSERT_EQ(after_g.width, 640);
    int differing = 0;
    for (int y = 16; y <= 400; ++y) {
        for (int x = 0; x < 240; ++x) differing += page.at(x, y) != after_g.at(x, y);
    }
    EXPECT_EQ(differing, 0);
    // Leaving the page keeps the small font.
    EXPECT_TRUE(white_row(shot(3500), 35 + 9 * 9));
}

// The wheel over a pane moves its cursor, first taking the focus and stopping
// the list; a click gives a pane the focus.
TEST_F(Browser, WheelAndClickDriveThePanes) {
    run("2900:click2 2950:wheelup 3000:shift+wheeldown 3050:click1 3100:tab 3150:wheelup",
        {2925, 2975, 3025, 3075, 3125, 3175});
    EXPECT_EQ(attribute_at(text(2925), 13, 37), "25") << "click on pane 2";
    EXPECT_EQ(key_column(text(2925), 19), 90) << "still following";
    EXPECT_EQ(key_column(text(2975), 19), 89) << "stopped, one line up";
    EXPECT_EQ(key_column(text(3025), 19), 92) << "shift: the next measure";
    EXPECT_EQ(key_column(text(3075), 19), 92) << "stays";
    EXPECT_EQ(attribute_at(text(3075), 1, 37), "25") << "click on pane 1";
    EXPECT_EQ(attribute_at(text(3125), 13, 37), "25");
    // The pointer is over pane 1, which lacks the focus: the wheel takes it.
    const ScreenText s = text(3175);
    EXPECT_EQ(attribute_at(s, 1, 37), "25");
    EXPECT_EQ(key_column(s, 7), 50) << "stopped at the play position, one line up";
}

}  // namespace
