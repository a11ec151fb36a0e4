// The measure views, checked on the framebuffer: where heads, syllables, bars,
// bar lines, graphs and the play cursor land, when a picture is redrawn, and
// that the exclusive-or cursor never outlives a wipe.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "display/keyboard_display.h"
#include "display/measure_view.h"
#include "display/panes.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"
#include "sequencer/tick.h"
#include "testing/files.h"
#include "testing/offline_world.h"
#include "testing/png_image.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/song_builder.h"

namespace {

using Rows = std::vector<uint8_t>;

constexpr int origin = 321;   // x of a measure's first tick
constexpr int graph_base = 149;

// Glyph images, one byte a row, bit 7 leftmost.
const Rows filled_head = {0x1C, 0x3E, 0x7E, 0x7C, 0x38};
const Rows small_a_rows = {0x00, 0x00, 0xF0, 0x10, 0x60, 0x40, 0x40, 0x80};
const Rows syllable_rows[12] = {
    {0x26, 0x20, 0x20, 0x38, 0x26, 0x20, 0x20, 0x20},   // do
    {0x26, 0x20, 0x20, 0x38, 0x26, 0x20, 0x20, 0x20},   // do#
    {0x20, 0x20, 0x20, 0x20, 0x21, 0x22, 0x2C, 0x30},   // re
    {0x20, 0x20, 0x20, 0x20, 0x21, 0x22, 0x2C, 0x30},   // re#
    {0x1C, 0x03, 0x00, 0x1C, 0x03, 0x00, 0x3C, 0x03},   // mi
    {0xFC, 0x04, 0x05, 0x04, 0x08, 0x08, 0x10, 0x60},   // fa (fu, then a small a)
    {0xFC, 0x04, 0x05, 0x04, 0x08, 0x08, 0x10, 0x60},   // fa#
    {0x81, 0x81, 0x41, 0x42, 0x02, 0x04, 0x18, 0x60},   // so
    {0x81, 0x81, 0x41, 0x42, 0x02, 0x04, 0x18, 0x60},   // so#
    {0x3E, 0x00, 0x7F, 0x01, 0x01, 0x02, 0x0C, 0x30},   // ra
    {0x3E, 0x00, 0x7F, 0x01, 0x01, 0x02, 0x0C, 0x30},   // ra#
    {0x60, 0x10, 0xC1, 0x21, 0x02, 0x04, 0x18, 0x60},   // shi
};
const Rows& do_rows = syllable_rows[0];
const Rows& shi_rows = syllable_rows[11];

int base(int pane) { return pane_base[pane - 1]; }

bool bit(int x, int y, int plane) { return (vga_pixel(x, y) >> plane) & 1; }

// A pixel as the picture has it, without the play cursor's exclusive-or.
bool drawn(int x, int y, int plane) {
    uint8_t p = vga_pixel(x, y);
    for (int i = 0; i < pane_count; ++i) {
        const int b = pane_base[i];
        if (measure_views[i].cursor_x != 0 && x == measure_views[i].cursor_x && y >= b + 11 && y <= b + 149) p ^= 7;
    }
    return (p >> plane) & 1;
}

// count rows of 8 pixels from (x, y) of one plane of the picture.
Rows image(int x, int y, int count, int plane) {
    Rows out;
    for (int r = 0; r < count; ++r) {
        uint8_t row = 0;
        for (int i = 0; i < 8; ++i) {
            if (drawn(x + i, y + r, plane)) row |= uint8_t(0x80 >> i);
        }
        out.push_back(row);
    }
    return out;
}

// Pixels of the picture's plane set in the box.
int count_set(int x1, int y1, int x2, int y2, int plane) {
    int n = 0;
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) n += drawn(x, y, plane);
    }
    return n;
}

std::string cells(int column, int row, int count) {
    std::string s;
    for (int c = column; c < column + count; ++c) s += char(vga_text_cell(c, row).byte);
    return s;
}

// The head of a note at x (its column x - 3 .. x + 4) with its top row at y,
// and nothing else of plane 0 in those columns of the staff area.
void expect_head_only(int pane, int x, int y) {
    const int b = base(pane);
    EXPECT_EQ(image(x - 3, y, 5, 0), filled_head) << "x " << x << " y " << y - b;
    EXPECT_EQ(count_set(x - 3, b + 8, x + 4, b + 116, 0), 22) << "x " << x;
}

class MeasureViews : public ::testing::Test {
protected:
    void SetUp() override { start_offline_world(); }
    void TearDown() override { machine_stop(); }

    void show(const SongBuilder& song) {
        load_song_image(song.build());
        init_play_state();
        screen_setup();
    }
    // The main loop's redraw after a key or a tick.
    void redraw(uint8_t key = 0) {
        refresh_keyboards();
        update_panes(key);
        refresh_measure_views();
        play.key_changed.store(0);
    }
    // The play state as the tick leaves it after dispatching the event before
    // next (the pane's current event).
    void play_to(int track, uint16_t next, uint16_t measure, bool finished = false) {
        play_state[track].event_pos = next;
        play_state[track].measure_number = measure;
        play_state[track].finished.store(finished);
    }
    // A plane-0 dot the next wipe of the pane's view removes.
    void mark(int pane) {
        set_draw_color(0xFE, 1);
        draw_hline(600, 600, base(pane) + 30);
    }
    bool marked(int pane) { return bit(600, base(pane) + 30, 0); }
};

TEST_F(MeasureViews, FirstRefreshDrawsBothThenOnlyWhatMoved) {
    SongBuilder song;
    TrackBuilder& t = song.tracks[0];
    t.add(note(64, 48, 40, 100));
    const uint16_t second = t.next_offset();
    t.add(note(67, 48, 40, 100)).add(measure_end());
    const uint16_t third = t.next_offset();
    t.add(note(60, 48, 40, 100));
    song.tracks[1].add(note(53, 96, 90, 80));
    show(song);
    redraw();

    for (int pane = 1; pane <= 2; ++pane) {
        const int b = base(pane);
        SCOPED_TRACE(pane);
        EXPECT_EQ(measure_views[pane - 1].cursor_x, origin);
        EXPECT_EQ(vga_pixel(origin, b + 20), 7);   // magenta on black
        EXPECT_EQ(vga_pixel(origin, b + 11), 7);
        EXPECT_EQ(vga_pixel(origin, b + 44), 3);   // green on a staff line
        EXPECT_EQ(vga_pixel(origin, b + 10), 4);   // the frame's top line is left alone
        EXPECT_EQ(cells(32, pane == 1 ? 7 : 19, 2), "C ");
        EXPECT_EQ(vga_text_cell(32, pane == 1 ? 7 : 19).attribute, text_attribute(0x21));
    }
    // E4 on the treble staff's bottom line, F3 on the bass staff's second line.
    expect_head_only(1, 369, base(1) + 58 - 4);   // G4 one line up
    EXPECT_EQ(image(origin - 3, base(1) + 58, 5, 0), filled_head);
    EXPECT_EQ(image(origin - 3, base(2) + 70, 5, 0), filled_head);
    // The bar: gate 40 wide, velocity 100 / 4 high, on the graph base line.
    const int g = base(1) + graph_base;
    EXPECT_EQ(count_set(origin + 1, g - 25, origin + 40, g - 25, 0), 40);
    EXPECT_EQ(count_set(origin + 40, g - 25, origin + 40, g, 0), 26);
    EXPECT_FALSE(bit(origin + 41, g - 25, 0));
    EXPECT_FALSE(bit(origin + 20, g - 26, 0));

    // Nothing moved: no wipe, no redraw.
    mark(1);
    mark(2);
    redraw();
    EXPECT_TRUE(marked(1));
    EXPECT_TRUE(marked(2));

    // The next event of the same measure: only the cursor moves.
    play_to(0, uint16_t(second + 4), 1);
    redraw();
    EXPECT_TRUE(marked(1));
    EXPECT_EQ(measure_views[0].cursor_x, 369);
    EXPECT_EQ(vga_pixel(origin, base(1) + 20), 0);
    EXPECT_EQ(vga_pixel(369, base(1) + 20), 7);

    // A new measure: that view alone is drawn again.
    play_to(0, uint16_t(third + 4), 2);
    redraw();
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(2));
    EXPECT_EQ(measure_views[0].cursor_x, origin);
    expect_head_only(1, origin, base(1) + 62);   // middle C between the staves
    EXPECT_EQ(count_set(370, base(1) + 8, 639, base(1) + 116, 0), 0);
}

TEST_F(MeasureViews, KeyChangesRedrawSyllablesAndKeyName) {
    SongBuilder song;
    song.tracks[0].add(note(67, 24, 20, 100)).add(note(66, 24, 20, 100));
    song.tracks[1].add(note(67, 24, 20, 100));
    show(song);
    redraw();

    struct Case {
        uint16_t key_shift;
        const char* name;
        int g4, f_sharp4;   // syllable classes of G4 and F#4
    };
    const Case cases[] = {{5, "G ", 0, 11}, {2, "Bb", 9, 8}, {11, "C#", 6, 5}, {0, "C ", 7, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark(1);
        mark(2);
        play.key_shift.store(c.key_shift);
        play.key_changed.store(1);
        redraw();
        for (int pane = 1; pane <= 2; ++pane) {
            EXPECT_FALSE(marked(pane));
            EXPECT_EQ(cells(32, pane == 1 ? 7 : 19, 2), c.name);
        }
        EXPECT_EQ(image(origin - 3, base(1) + 96, 8, 1), syllable_rows[c.g4]);
        EXPECT_EQ(image(origin + 24 - 3, base(1) + 96, 8, 1), syllable_rows[c.f_sharp4]);
    }
    // In G major G4 is do and F#4 is shi.
    play.key_shift.store(5);
    play.key_changed.store(1);
    redraw();
    EXPECT_EQ(image(origin - 3, base(1) + 96, 8, 1), do_rows);
    EXPECT_EQ(image(origin + 24 - 3, base(1) + 96, 8, 1), shi_rows);

    // The octave keys also set key_changed: both views are drawn again.
    for (uint8_t key : {octave_up_key, octave_down_key}) {
        mark(1);
        mark(2);
        redraw(key);
        EXPECT_FALSE(marked(1));
        EXPECT_FALSE(marked(2));
    }
}

TEST_F(MeasureViews, SyllablesWithTheirSmallAAndSharps) {
    SongBuilder song;
    show(song);
    const int b = base(2);
    for (int c = 0; c < 12; ++c) {
        SCOPED_TRACE(c);
        const int x = 330 + 24 * c;
        draw_syllable(2, x, 60 + c);
        EXPECT_EQ(image(x - 3, b + 96, 8, 1), syllable_rows[c]);
        const bool sharp = c == 1 || c == 3 || c == 6 || c == 8 || c == 10;
        const bool small_a = c == 5 || c == 6;
        if (small_a) {
            EXPECT_EQ(image(x + 5, b + 98, 6, 1), Rows(small_a_rows.begin() + 2, small_a_rows.end()));
        }
        if (sharp) {
            // A raised sharp after fa, so that it clears the small a.
            const int top = c == 6 ? b + 93 : b + 95;
            EXPECT_EQ(image(x + 6, top, 2, 1), (Rows{0x50, 0xF8}));
            EXPECT_FALSE(bit(x + 6, top - 1, 1));
        }
        if (!sharp && !small_a) {
            EXPECT_EQ(count_set(x + 5, b + 90, x + 14, b + 106, 1), 0);
        }
        // Only plane 1: the syllables are yellow.
        EXPECT_EQ(count_set(x - 3, b + 90, x + 14, b + 106, 0), 0);
    }
}

TEST_F(MeasureViews, LowNotesMoveTheirSyllableOffTheirHead) {
    SongBuilder song;
    show(song);
    const int b = base(1);
    // Rows by which the syllable moves from its usual row.
    const std::array<int, 14> moves = {0, -1, -1, -3, -3, -5, -7, -7, 6, 6, 4, 4, 2, 0};   // notes 23..36
    for (int i = 0; i < 14; ++i) {
        const int n = 23 + i;
        SCOPED_TRACE(n);
        const int x = 330 + 22 * i;
        const int y = b + 96 + moves[i];
        draw_syllable(1, x, n);
        EXPECT_EQ(image(x - 3, y, 8, 1), syllable_rows[n % 12]);
        EXPECT_EQ(image(x - 3, y - 1, 1, 1), Rows{0});
        EXPECT_EQ(image(x - 3, y + 8, 1, 1), Rows{0});
    }
}

TEST_F(MeasureViews, HeadsOnTheGrandStaff) {
    struct Case {
        uint8_t note;
        int top;   // head's first row below pane_base
    };
    const Case cases[] = {
        {64, 58},  {53, 70}, {60, 62}, {71, 50},  {17, 112}, {16, 112}, {0, 112},
        {106, 10}, {107, 10}, {127, 10}, {24, 104}, {35, 92},
    };
    SongBuilder song;
    for (const Case& c : cases) song.tracks[1].add(note(c.note, 24, 10, 60));
    show(song);
    redraw();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(int(cases[i].note));
        expect_head_only(2, origin + 24 * int(i), base(2) + cases[i].top);
    }
}

TEST_F(MeasureViews, AChordStacksAtOneX) {
    SongBuilder song;
    song.tracks[0].add(note(60, 0, 30, 40)).add(note(64, 0, 20, 80)).add(note(67, 48, 10, 120)).add(note(72, 48, 40, 100));
    show(song);
    redraw();
    const int b = base(1), g = b + graph_base;
    // G4, E4 and C4, each head's last row on the next one's first.
    EXPECT_EQ(image(origin - 3, b + 54, 13, 0),
              (Rows{0x1C, 0x3E, 0x7E, 0x7C, 0x3C, 0x3E, 0x7E, 0x7C, 0x3C, 0x3E, 0x7E, 0x7C, 0x38}));
    // Three bars from x 321: 30, 20 and 10 wide, 10, 20 and 30 high.
    for (int k = 0; k < 3; ++k) {
        const int width = 30 - 10 * k, height = 10 + 10 * k;
        EXPECT_TRUE(bit(origin + width, g - height, 0)) << k;
        EXPECT_TRUE(bit(origin + width, g, 0)) << k;
        EXPECT_FALSE(bit(origin + width + 1, g - height, 0)) << k;
    }
    EXPECT_EQ(count_set(origin, g - 30, origin, g, 0), 31);
    expect_head_only(1, origin + 48, b + 62 - 14);   // the next event 48 ticks on
}

TEST_F(MeasureViews, AHeadOverAnotherNotesSyllableLeavesItsYellow) {
    SongBuilder song;
    // B1's head reaches down to row 96, where middle C's syllable begins.
    song.tracks[1].add(note(60, 0, 10, 60)).add(note(35, 48, 10, 60));
    show(song);
    redraw();
    const int y = base(2) + 96;
    EXPECT_EQ(vga_pixel(origin - 1, y), 3);       // head (plane 0) on do (plane 1)
    EXPECT_EQ(vga_pixel(origin + 2, y), 2);       // do alone
    EXPECT_EQ(vga_pixel(origin - 1, y - 1), 1);   // head alone
}

// Events whose command takes no time (0xF0 and up) carry other things in
// their step byte: a key, a repeat count, exclusive data.
TEST_F(MeasureViews, EventsWithoutAStepTakeNoRoom) {
    SongBuilder song;
    TrackBuilder& t = song.tracks[0];
    t.add(note(60, 48, 40, 100)).add(music_key(0x05)).add(loop_start()).add(note(62, 24, 20, 100));
    t.add(loop_end(3)).add(track_exclusive(24)).add(raw(Continuation, 9, 0x41, 0x10));
    t.add(note(64, 24, 20, 100));
    const uint16_t after = t.next_offset();
    t.add(note(65, 24, 20, 100));
    show(song);
    play_to(0, after, 1);
    redraw();
    const int b = base(1);
    expect_head_only(1, origin, b + 62);
    expect_head_only(1, origin + 48, b + 60);
    expect_head_only(1, origin + 96, b + 58);
    expect_head_only(1, origin + 120, b + 56);
    EXPECT_EQ(measure_views[0].cursor_x, origin + 96);
}

TEST_F(MeasureViews, ATrackChangeRedrawsInTheSameMeasure) {
    SongBuilder song;
    song.tracks[0].add(note(64, 48, 40, 100));
    song.tracks[2].add(note(72, 48, 40, 100));
    show(song);
    redraw();
    expect_head_only(1, origin, base(1) + 58);
    key_reader.selected_track = 2;   // both tracks in measure 1
    redraw();
    ASSERT_EQ(browser.panes[0].track, 2);
    expect_head_only(1, origin, base(1) + 48);
}

// The wipe clears bits 0 and 1 of x 240..639, y B+8 .. B+150, and nothing
// around it.
TEST_F(MeasureViews, TheWipeTakesItsBoxOnly) {
    SongBuilder song;
    show(song);
    redraw();
    struct Dot {
        int x, dy;
        bool inside;
    };
    const Dot dots[] = {
        {240, 8, true},  {639, 8, true},  {240, 150, true}, {639, 150, true},
        {239, 8, false}, {240, 7, false}, {639, 7, false},  {639, 151, false},
    };
    for (int pane = 1; pane <= 2; ++pane) {
        set_draw_color(0xFC, 3);
        for (const Dot& d : dots) draw_hline(d.x, d.x, base(pane) + d.dy);
    }
    play.key_changed.store(1);
    refresh_measure_views();   // the views alone, not the event lists or headings beside them
    for (int pane = 1; pane <= 2; ++pane) {
        for (const Dot& d : dots) {
            EXPECT_EQ(vga_pixel(d.x, base(pane) + d.dy) & 3, d.inside ? 0 : 3)
                << "pane " << pane << " x " << d.x << " y B+" << d.dy;
        }
    }
}

TEST_F(MeasureViews, MeasuresFollowAfterTheirBarLineAndAGap) {
    SongBuilder song;
    TrackBuilder& t = song.tracks[0];
    const uint16_t first = t.next_offset();
    t.add(note(60, 48, 40, 100)).add(measure_end());
    t.add(same_measure(0, first));   // a bar line of its own; its measure is not drawn here
    t.add(note(62, 48, 40, 100));
    show(song);
    redraw();
    const int b = base(1);
    for (int x : {369, 379}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(count_set(x, b + 45, x, b + 83, 0), 39);
        EXPECT_EQ(count_set(x, b + 118, x, b + 149, 0), 32);
        EXPECT_EQ(count_set(x, b + 8, x, b + 44, 0) + count_set(x, b + 84, x, b + 117, 0), 0);
    }
    EXPECT_EQ(count_set(370, b + 8, 378, b + 149, 0), 0);
    expect_head_only(1, 389, b + 60);

    // The right edge: an event at x 632 is drawn, one at 633 is not.
    for (int last : {632, 633}) {
        SCOPED_TRACE(last);
        start_offline_world();
        SongBuilder edge;
        edge.tracks[1].add(rest(255)).add(rest(uint8_t(last - origin - 255))).add(note(60, 48, 40, 100));
        show(edge);
        redraw();
        EXPECT_EQ(bit(last, base(2) + 64, 0), last == 632);
        // Head, bar riser and the bar's top cut at the screen's edge.
        EXPECT_EQ(count_set(600, base(2) + 8, 639, base(2) + 149, 0), last == 632 ? 22 + 26 + 7 : 0);
    }
}

TEST_F(MeasureViews, GraphsStepFromTheirPreviousValue) {
    struct Case {
        const char* what;
        Event first, second;
        uint8_t colour;   // on black
        int v1, v2;       // the values drawn
    };
    const Case cases[] = {
        {"tempo", tempo(24, 64), tempo(24, 100), 2, 64, 100},
        {"modulation", control_change(24, 1, 20), control_change(24, 1, 127), 3, 20, 127},
        {"volume", control_change(24, 7, 100), control_change(24, 7, 40), 2, 100, 40},
        {"expression", control_change(24, 11, 64), control_change(24, 11, 0), 3, 64, 0},
        {"pitch bend", pitch_bend(24, 0), pitch_bend(24, 8191), 2, 64, 127},
        {"pan: no graph", control_change(24, 10, 64), control_change(24, 10, 0), 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_offline_world();
        SongBuilder song;
        song.tracks[0].add(c.first).add(c.second).add(rest(48));
        // Pane 2: a single value draws nothing at all.
        song.tracks[1].add(c.first).add(rest(48));
        show(song);
        redraw();
        const int g = base(1) + graph_base;
        const int y1 = g - c.v1 / 4, y2 = g - c.v2 / 4;
        // Bits 0 and 1 anywhere in the view right of the key name.
        auto content = [](int pane) {
            int n = 0;
            for (int plane = 0; plane < 2; ++plane) n += count_set(272, base(pane) + 8, 639, base(pane) + 150, plane);
            return n;
        };
        EXPECT_EQ(content(2), 0);
        if (c.colour == 0) {
            EXPECT_EQ(content(1), 0);
            continue;
        }
        // From x 321 to 345 at the first value, then up or down at 345 to the
        // second; nothing after it.
        const int hx = origin + 12, vy = (y1 + y2) / 2;
        EXPECT_EQ(vga_pixel(hx, y1) & 3, c.colour);
        EXPECT_EQ(vga_pixel(origin + 24, vy) & 3, c.colour);
        EXPECT_EQ(vga_pixel(origin + 24, y2) & 3, c.colour);
        EXPECT_EQ(vga_pixel(origin + 25, y2) & 3, 0);
        EXPECT_EQ(vga_pixel(origin + 24, y2 + (y2 < y1 ? -1 : 1)) & 3, 0);
        // Its planes: green is bits 0 and 1, magenta where it crosses the
        // dotted line; yellow is bit 1 alone and stays yellow there.
        if (y1 == g - 16) {
            EXPECT_EQ(vga_pixel(origin + 13, y1), c.colour == 3 ? 7 : 6);
        }
        const int pixels = 25 + (y1 > y2 ? y1 - y2 : y2 - y1);   // x 321 to 345, and the riser
        EXPECT_EQ(content(1), c.colour == 3 ? 2 * pixels : pixels);
    }
}

TEST_F(MeasureViews, AFinishedTrackShowsItsLastMeasure) {
    SongBuilder song;
    TrackBuilder& t = song.tracks[0];
    t.add(note(60, 48, 40, 100)).add(measure_end());
    t.add(note(62, 48, 40, 100)).add(note(64, 24, 20, 100));
    const uint16_t end = t.next_offset();
    show(song);
    play_to(0, end, 2, true);
    redraw();
    const int b = base(1);
    expect_head_only(1, origin, b + 62 - 2);
    expect_head_only(1, origin + 48, b + 58);
    EXPECT_EQ(measure_views[0].cursor_x, origin + 72);   // on the TrackEnd
    EXPECT_EQ(vga_pixel(origin + 72, b + 20), 7);
    EXPECT_EQ(count_set(origin + 73, b + 8, 639, b + 116, 0), 0);
}

TEST_F(MeasureViews, ASameMeasureExcursionStartsAtItsReference) {
    SongBuilder song;
    TrackBuilder& t = song.tracks[0];
    const uint16_t first = t.next_offset();
    t.add(note(60, 48, 40, 100)).add(note(64, 48, 40, 100)).add(measure_end());
    const uint16_t reference = t.next_offset();
    t.add(same_measure(0, first));
    t.add(note(67, 48, 40, 100)).add(measure_end());
    show(song);
    // Playing the second note of the referenced measure.
    play_to(0, uint16_t(first + 8), 2);
    play_state[0].same_measure_return = reference;
    redraw();
    const int b = base(1);
    EXPECT_EQ(measure_views[0].cursor_x, origin);
    EXPECT_EQ(count_set(origin, b + 45, origin, b + 83, 0), 39);   // the bar line at 321
    EXPECT_EQ(vga_pixel(origin, b + 20), 7);                      // the cursor over it
    EXPECT_EQ(vga_pixel(origin, b + 50), 1 ^ 7);
    EXPECT_EQ(count_set(origin + 1, b + 8, 327, b + 149, 0), 0);
    expect_head_only(1, origin + 10, b + 54);                     // G4 from x 331
    EXPECT_TRUE(bit(origin + 10 + 48, b + 45, 0));                // and its measure's bar line
}

TEST_F(MeasureViews, AStoppedPaneFollowsItsCursorWithItsMark) {
    SongBuilder song;
    TrackBuilder& t = song.tracks[0];
    t.add(note(60, 48, 40, 100)).add(measure_end());
    const uint16_t second_measure = t.next_offset();
    t.add(note(62, 24, 40, 100));
    const uint16_t later = t.next_offset();
    t.add(note(64, 24, 40, 100)).add(measure_end());
    t.add(note(65, 48, 40, 100));
    show(song);
    redraw();
    const int b = base(1);
    auto mark_pixels = [&](uint8_t colour) {
        int n = 0;
        for (int y = b + 92; y <= b + 99; ++y) {
            for (int x = 244; x <= 249; ++x) n += vga_pixel(x, y) == colour;
        }
        return n;
    };

    redraw(flow_stop_key);
    ASSERT_EQ(browser.panes[0].flow_stopped, 1);
    // The browser moves the stopped pane's cursor; playback goes on.
    browser.panes[0].cursor_event = later;
    browser.panes[0].cursor_measure = 2;
    play_to(0, uint16_t(second_measure + 16), 3);
    redraw();
    EXPECT_EQ(mark_pixels(3), 48);   // drawn again after the wipe
    expect_head_only(1, origin, b + 62 - 2);
    EXPECT_EQ(measure_views[0].cursor_x, origin + 24);
    EXPECT_EQ(vga_pixel(origin + 24, b + 20), 7);

    // Back to following: the measure playing, no mark.
    redraw(flow_stop_key);
    EXPECT_EQ(mark_pixels(0), 48);
    EXPECT_EQ(measure_views[0].cursor_x, origin);
    expect_head_only(1, origin, b + 58 - 2);   // F4
    EXPECT_EQ(mark_pixels(0), 48);
}

// Over a whole song played tick by tick, with key changes, flow stops and
// track changes between the ticks: after every redraw, bit 2 of every pixel of
// both views is the frame's, except on the cursor line, where the cursor's
// exclusive-or has turned it over.
TEST_F(MeasureViews, TheCursorNeverOutlivesAWipe) {
    start_offline_world();
    midi_open();
    SongBuilder song;
    for (int m = 0; m < 6; ++m) {
        for (int k = 0; k < 4; ++k) song.tracks[0].add(note(uint8_t(60 + m + k), 48, 40, 100));
        song.tracks[0].add(measure_end());
        song.tracks[1].add(note(48, 192, 180, 80)).add(measure_end());
    }
    // A measure longer than the view: the cursor stops at x 630.
    song.tracks[2].add(rest(255)).add(rest(100)).add(note(60, 200, 40, 100)).add(measure_end());
    show(song);

    std::array<std::array<uint8_t, 640>, 480> frame{};
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) frame[y][x] = vga_pixel(x, y) & 4;
    }
    auto check = [&](int tick) {
        for (int i = 0; i < pane_count; ++i) {
            const int b = pane_base[i], cx = measure_views[i].cursor_x;
            ASSERT_NE(cx, 0);
            for (int y = b + 8; y <= b + 150; ++y) {
                for (int x = 243; x < 640; ++x) {
                    const bool on_cursor = x == cx && y >= b + 11 && y <= b + 149;
                    if (y >= 112 + 192 * i && y < 128 + 192 * i && x >= 256 && x < 272) continue;   // key name
                    ASSERT_EQ(vga_pixel(x, y) & 4, on_cursor ? 4 - frame[y][x] : frame[y][x])
                        << "tick " << tick << " pane " << i + 1 << " x " << x << " y " << y;
                }
            }
        }
    };
    int steps = 0;
    while (!play_state[0].finished.load() && steps < 2000) {
        run_tick();
        uint8_t key = 0;
        if (steps == 100) key = flow_stop_key;
        if (steps == 130) browser.panes[0].cursor_event = 48;
        if (steps == 300) key = flow_stop_key;
        if (steps == 400) key = key_tab;
        if (steps == 420) key_reader.selected_track = 2;   // the long measure
        if (steps == 500) play.key_changed.store(1);
        if (steps == 700) key_reader.selected_track = 0;
        redraw(key);
        if (steps % 23 == 0 || key != 0) check(steps);
        if (steps == 480) {
            EXPECT_EQ(measure_views[1].cursor_x, 630);
        }
        ++steps;
    }
    check(steps);
}

// The player itself: the pictures as its screenshots show them while the song
// plays, and the key name after the key-shift keys.
using Rgb = std::array<int, 3>;

TEST(MeasureViewPlayer, FollowsTheSongAndTheKeyShift) {
    const std::filesystem::path dir = fresh_test_folder("kavel_measure_view");
    SongBuilder song;
    for (int m = 0; m < 3; ++m) {
        song.tracks[0].add(note(64, 192, 180, 100)).add(measure_end());
        song.tracks[0].add(note(67, 96, 90, 100)).add(note(60, 96, 90, 100)).add(measure_end());
        song.tracks[1].add(note(53, 192, 180, 80)).add(measure_end());
        if (m == 0) song.tracks[1].add(music_key(0x01));   // G major from measure 2 on
    }
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    // A tick is about 10.4 ms at tempo 120 and the song starts near 208 ms:
    // measure 1 until about 2.3 s, the second half of measure 2 from 3.3 s.
    const KavelResult r = run_kavel(
        "--offline --until=4000 --keys=\"1200:. 1600:, 1700:,\" --screenshot=1000:a.png --screenshot=3800:b.png "
        "--screen-text=1000:a.txt --screen-text=1400:b.txt --screen-text=1900:c.txt --screen-text=3800:d.txt "
        "song.rcp",
        KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;

    const Rgb white = {255, 255, 255}, magenta = {255, 0, 255}, black = {0, 0, 0};
    const RgbImage a = read_png(dir / "a.png");
    const RgbImage b = read_png(dir / "b.png");
    ASSERT_EQ(a.width, 640);
    ASSERT_EQ(b.width, 640);
    // Measure 1: E4 and F3 at x 321 under the cursor of both panes.
    EXPECT_EQ(a.at(319, 24 + 60), white);
    EXPECT_EQ(a.at(319, 216 + 72), white);
    EXPECT_EQ(a.at(origin, 24 + 20), magenta);
    EXPECT_EQ(a.at(origin, 216 + 20), magenta);
    // Measure 2, second half: the upper cursor on middle C at x 417.
    EXPECT_EQ(b.at(origin, 24 + 20), black);
    EXPECT_EQ(b.at(417, 24 + 20), magenta);
    EXPECT_EQ(b.at(415, 24 + 64), white);
    EXPECT_EQ(b.at(319, 24 + 56), white);   // G4

    struct Moment {
        const char* file;
        const char* name;
    };
    for (const Moment& m : {Moment{"a.txt", "C "}, Moment{"b.txt", "B "}, Moment{"c.txt", "C#"}, Moment{"d.txt", "G "}}) {
        const ScreenText t = read_screen_text(dir / m.file);
        ASSERT_EQ(t.rows.size(), 30u) << m.file;
        EXPECT_EQ(t.rows[7].substr(32, 2), m.name) << m.file;
        EXPECT_EQ(t.rows[19].substr(32, 2), m.name) << m.file;
        EXPECT_EQ(t.attributes[7].substr(64, 4), "2121") << m.file;
    }
}

TEST(MeasureViewPlayer, AStoppedPaneFollowsItsCursorKeys) {
    const std::filesystem::path dir = fresh_test_folder("kavel_measure_view");
    SongBuilder song;
    song.tracks[0].add(note(64, 192, 180, 100)).add(measure_end());
    song.tracks[0].add(note(67, 96, 90, 100)).add(note(60, 96, 90, 100)).add(measure_end());
    song.tracks[1].add(note(53, 192, 180, 80)).add(measure_end()).add(note(53, 192, 180, 80));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    // All within measure 1 of the song (until about 2.3 s).
    const KavelResult r = run_kavel(
        "--offline --until=2000 --keys=\"500:space 700:shift+down 1100:down 1500:space\" "
        "--screenshot=1000:a.png --screenshot=1400:b.png --screenshot=1800:c.png song.rcp",
        KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.err;
    const RgbImage a = read_png(dir / "a.png");
    const RgbImage b = read_png(dir / "b.png");
    const RgbImage c = read_png(dir / "c.png");
    ASSERT_TRUE(a.width == 640 && b.width == 640 && c.width == 640);
    const Rgb white = {255, 255, 255}, magenta = {255, 0, 255}, green = {0, 255, 0}, black = {0, 0, 0};

    // Stopped, the cursor a measure on: measure 2's G4 under the cursor, the
    // green mark beside the staff; the lower pane still follows measure 1.
    EXPECT_EQ(a.at(246, 24 + 95), green);
    EXPECT_EQ(a.at(319, 24 + 56), white);
    EXPECT_EQ(a.at(320, 24 + 61), black);   // no E4
    EXPECT_EQ(a.at(origin, 24 + 20), magenta);
    EXPECT_EQ(a.at(319, 216 + 72), white);
    EXPECT_EQ(a.at(246, 216 + 95), black);
    // A line down: the cursor on middle C, 96 ticks in.
    EXPECT_EQ(b.at(origin, 24 + 20), black);
    EXPECT_EQ(b.at(417, 24 + 20), magenta);
    EXPECT_EQ(b.at(246, 24 + 95), green);
    // Following again: the measure playing, no mark.
    EXPECT_EQ(c.at(246, 24 + 95), black);
    EXPECT_EQ(c.at(320, 24 + 61), white);   // E4
    EXPECT_EQ(c.at(origin, 24 + 20), magenta);
    EXPECT_EQ(c.at(417, 24 + 20), black);
}

}  // namespace
