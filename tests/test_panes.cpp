// The browser panes: headings, focus, track choice, following the play
// position, flow stop, song stop, the octave keys, the event lines around the
// cursor, the cursor keys, the small font and the memo pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/keyboard_display.h"
#include "display/panes.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "machine/board.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

namespace {

// Offsets of the events of track 1 in the fixture.
struct Track1 {
    uint16_t first_note = 0, comment = 0, after_comment = 0, measure_end = 0, coda = 0, same_measure = 0,
             track_end = 0;
};

// Track 3 of the fixture: six measures of four quarter notes, key 60 + m in
// measure m, each measure closed by a MeasureEnd (i = 4).
uint16_t bar_event(int measure, int i) { return uint16_t(first_event_offset() + ((measure - 1) * 5 + i) * 4); }
constexpr int bars_track = 2;
const uint16_t bars_end = bar_event(7, 0);

class Panes : public ::testing::Test {
protected:
    Track1 track1;

    void SetUp() override {
        start_offline_world();

        SongBuilder song;
        song.title = "Panes";
        TrackBuilder& t1 = song.tracks[0];
        t1.comment = "Piano right hand";
        track1.first_note = t1.next_offset();
        t1.add(note(60, 48, 40, 100));
        track1.comment = t1.next_offset();
        t1.add(comment("Verse"));
        track1.after_comment = t1.next_offset();
        t1.add(note(64, 48, 40, 100));
        track1.measure_end = t1.next_offset();
        t1.add(measure_end());
        // A measure that repeats the first right after a comment.
        track1.coda = t1.next_offset();
        t1.add(comment("Coda"));
        track1.same_measure = t1.next_offset();
        t1.add(same_measure(0, track1.first_note));
        t1.add(measure_end());
        track1.track_end = t1.next_offset();
        song.tracks[1].comment = "Strings section A, a long name here";
        song.tracks[1].add(note(48, 96, 90, 80));
        // 0 bytes inside, and a two-byte character cut off by the field's end.
        std::array<uint8_t, 36> bass{};
        bass[0] = 'B';
        bass[1] = 's';
        bass[35] = 0x82;
        song.tracks[5].raw_comment = bass;
        // A bass drum by rhythm name, and a note that has no name.
        song.rhythm[0] = {"BassDrum 1", 36};
        song.tracks[5].add(note(36, 48, 40, 100)).add(note(38, 48, 40, 100));
        for (int m = 1; m <= 6; ++m) {
            for (int i = 0; i < 4; ++i) song.tracks[bars_track].add(note(uint8_t(60 + m), 48, 40, 100));
            song.tracks[bars_track].add(measure_end());
        }
        // The 26th byte of this comment begins a two-byte character.
        std::array<uint8_t, 36> cut{};
        std::memset(cut.data(), 'c', cut.size());
        cut[25] = 0x82;
        cut[26] = 0xA0;
        song.tracks[6].raw_comment = cut;
        song.memo[0] = "Memo line one";
        song.memo[1] = std::string(27, 'm') + "\x82";   // cut after its 28th byte
        load_song_image(song.build());
        init_play_state();
        screen_setup();
    }
    void TearDown() override { machine_stop(); }

    // The main loop's redraw after a key: panes, then key_changed cleared.
    void press(uint8_t key) {
        update_panes(key);
        play.key_changed.store(0);
    }
};

std::string cell_text(int column, int row, int count) {
    std::string s;
    for (int c = column; c < column + count; ++c) s += char(vga_text_cell(c, row).byte);
    return s;
}

// The attribute of every cell of an event line, or 0 when they differ.
uint8_t line_attribute(int row) {
    const uint8_t a = vga_text_cell(0, row).attribute;
    for (int c = 1; c < 30; ++c) {
        if (vga_text_cell(c, row).attribute != a) return 0;
    }
    return a;
}

// The rows of pane i's event area that are highlighted.
std::vector<int> highlighted_rows(int pane_index) {
    std::vector<int> rows;
    for (int r = heading_row[pane_index] + 1; r <= heading_row[pane_index] + 11; ++r) {
        if (line_attribute(r) == text_attribute(0x25)) rows.push_back(r);
        else EXPECT_EQ(line_attribute(r), text_attribute(0x21)) << "row " << r;
    }
    return rows;
}

std::string padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

void expect_heading(int row, const std::string& number, const std::string& comment) {
    EXPECT_EQ(cell_text(31, row, 3), number) << "row " << row;
    EXPECT_EQ(vga_text_cell(31, row).attribute, text_attribute(0x21));
    EXPECT_EQ(cell_text(44, row, 36), padded(comment, 36)) << "row " << row;
    EXPECT_EQ(vga_text_cell(44, row).attribute, text_attribute(0xC1));
    EXPECT_EQ(vga_text_cell(79, row).attribute, text_attribute(0xC1));
}

int lit_pixels(int x, int y) {
    int n = 0;
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 5; ++dx) n += vga_pixel(x + dx, y + dy) == 7;
    }
    return n;
}

constexpr int middle_c_lamp_x = 394;

TEST_F(Panes, FirstUpdateDrawsBothHeadingsAndStartsOnTheFirstEvents) {
    draw_key_down(60, 0);   // left over from before: the first drawing clears it
    draw_key_down(60, 1);
    keyboard_display.display_transpose[0] = 12;
    press(0);

    expect_heading(1, " 1 ", "Piano right hand");
    expect_heading(13, " 2 ", "Strings section A, a long name here");
    for (int p = 0; p < pane_count; ++p) {
        EXPECT_EQ(browser.panes[p].shown_track, p);
        EXPECT_EQ(browser.panes[p].cursor_event, first_event_offset());
        EXPECT_EQ(browser.panes[p].cursor_measure, 1);
        EXPECT_EQ(lit_pixels(middle_c_lamp_x, keys_top[p] + 18), 0) << "pane " << p + 1;
    }
    EXPECT_EQ(vga_pixel(464, keys_top[0] + 26), 0);   // one octave up: mark under white key 21
    EXPECT_EQ(vga_pixel(394, keys_top[0] + 26), 4);
    EXPECT_EQ(vga_pixel(394, keys_top[1] + 26), 0);

    // Nothing moved: the next update draws nothing, not even the keyboards.
    draw_key_down(60, 1);
    press(0);
    EXPECT_EQ(lit_pixels(middle_c_lamp_x, keys_top[1] + 18), 40);
}

TEST_F(Panes, TabMovesTheFocusLabelAndKeepsTheTracks) {
    press(0);
    struct Expect {
        uint16_t focus;
        uint8_t upper, lower;
    };
    const Expect steps[] = {{1, 0x21, 0x25}, {0, 0x25, 0x21}};
    for (const Expect& e : steps) {
        press(key_tab);
        EXPECT_EQ(browser.focus, e.focus);
        EXPECT_EQ(key_reader.selected_track, browser.panes[browser.focus].track);
        EXPECT_EQ(cell_text(37, 1, 6), " Memo ");
        EXPECT_EQ(cell_text(37, 13, 6), " Memo ");
        EXPECT_EQ(vga_text_cell(37, 1).attribute, text_attribute(e.upper));
        EXPECT_EQ(vga_text_cell(42, 1).attribute, text_attribute(e.upper));
        EXPECT_EQ(vga_text_cell(37, 13).attribute, text_attribute(e.lower));
        EXPECT_EQ(browser.panes[0].track, 0);
        EXPECT_EQ(browser.panes[1].track, 1);
        press(0);   // the next update keeps the focused pane's track
        EXPECT_EQ(browser.panes[0].track, 0);
        EXPECT_EQ(browser.panes[1].track, 1);
    }
}

TEST_F(Panes, TrackChoiceGoesToTheFocusedPaneEvenWhenItStandsStill) {
    press(0);
    press(key_tab);
    press(flow_stop_key);
    ASSERT_EQ(browser.panes[1].flow_stopped, 1);
    play_state[5].event_pos = 52;   // the second note played
    play_state[5].measure_number = 1;
    draw_key_down(60, 1);
    draw_key_down(60, 0);

    key_reader.selected_track = 5;
    press(0);
    EXPECT_EQ(browser.panes[1].track, 5);
    expect_heading(13, " 6 ", "Bs");   // no trace of the previous comment
    EXPECT_EQ(browser.panes[1].cursor_event, 48);
    EXPECT_EQ(highlighted_rows(1), std::vector<int>{15});
    EXPECT_EQ(lit_pixels(middle_c_lamp_x, keys_top[1] + 18), 0);
    // The upper pane is untouched.
    EXPECT_EQ(browser.panes[0].track, 0);
    expect_heading(1, " 1 ", "Piano right hand");
    EXPECT_EQ(lit_pixels(middle_c_lamp_x, keys_top[0] + 18), 40);
}

TEST_F(Panes, AFollowingPaneShowsTheEventPlayedLast) {
    press(0);
    struct Case {
        const char* what;
        uint16_t event_pos;
        uint16_t same_measure_return;
        bool finished;
        uint16_t measure;
        uint16_t cursor;
    };
    const Case cases[] = {
        {"after the first note", uint16_t(track1.first_note + 4), no_position, false, 1, track1.first_note},
        {"over the comment's continuations", track1.after_comment, no_position, false, 1, track1.comment},
        {"a new measure", track1.coda, no_position, false, 2, track1.measure_end},
        // One step back from a same-measure reference, without skipping the
        // continuations before it.
        {"before a same-measure reference", track1.same_measure, no_position, false, 2,
         uint16_t(track1.same_measure - 4)},
        {"in a same-measure excursion", track1.after_comment, track1.same_measure, false, 3, track1.same_measure},
        {"finished: stays on the end", track1.track_end, no_position, true, 2, track1.track_end},
        {"back at the start", first_event_offset(), no_position, false, 1, first_event_offset()},
    };
    for (const Case& c : cases) {
        TrackPlayState& s = play_state[0];
        s.event_pos = c.event_pos;
        s.same_measure_return = c.same_measure_return;
        s.finished.store(c.finished);
        s.measure_number = c.measure;
        press(0);
        EXPECT_EQ(browser.panes[0].cursor_event, c.cursor) << c.what;
        EXPECT_EQ(browser.panes[0].cursor_measure, c.measure) << c.what;
    }
}

TEST_F(Panes, FlowStopHoldsTheCursorAndShowsItsMark) {
    press(0);
    auto mark_pixels = [](uint8_t colour) {
        int n = 0;
        for (int y = 116; y <= 123; ++y) {
            for (int x = 244; x <= 249; ++x) n += vga_pixel(x, y) == colour;
        }
        return n;
    };
    press(flow_stop_key);
    EXPECT_EQ(browser.panes[0].flow_stopped, 1);
    EXPECT_EQ(mark_pixels(3), 48);
    EXPECT_EQ(vga_pixel(243, 116), 0);
    EXPECT_EQ(vga_pixel(250, 123), 0);
    EXPECT_EQ(vga_pixel(244, 308), 0);   // the lower pane has none

    play_state[0].event_pos = track1.after_comment;
    press(0);
    EXPECT_EQ(browser.panes[0].cursor_event, first_event_offset());

    press(flow_stop_key);
    EXPECT_EQ(browser.panes[0].flow_stopped, 0);
    EXPECT_EQ(mark_pixels(0), 48);
    EXPECT_EQ(browser.panes[0].cursor_event, track1.comment);
}

TEST_F(Panes, SongStopSilencesAndResumes) {
    midi_open();
    press(0);
    play_state[0].slots[3] = {60, 12};
    play_state[0].sounding_count = 1;
    board_clear_midi_bytes();

    press(song_stop_key);   // one press, one toggle: only the focused pane takes it
    EXPECT_EQ(play.song_stopped.load(), 1);
    EXPECT_EQ(cell_text(0, 0, 14), "     Stop     ");
    EXPECT_EQ(vga_text_cell(0, 0).attribute, text_attribute(0xC5));
    EXPECT_EQ(board_midi_bytes(), (std::vector<uint8_t>{0x90, 60, 0}));

    press(song_stop_key);
    EXPECT_EQ(play.song_stopped.load(), 0);
    EXPECT_EQ(cell_text(0, 0, 14), " KAVEL Ver1.0 ");
    EXPECT_EQ(vga_text_cell(13, 0).attribute, text_attribute(0xC5));
}

TEST_F(Panes, OctaveKeysMoveTheFocusedPanesKeyboard) {
    press(0);
    press(octave_up_key);
    EXPECT_EQ(keyboard_display.display_transpose[0], 12);
    EXPECT_EQ(keyboard_display.display_transpose[1], 0);
    EXPECT_EQ(vga_pixel(464, keys_top[0] + 26), 0);
    EXPECT_EQ(vga_pixel(394, keys_top[0] + 26), 4);
    EXPECT_EQ(vga_pixel(394, keys_top[1] + 26), 0);

    press(key_tab);
    press(octave_down_key);
    press(octave_down_key);
    EXPECT_EQ(keyboard_display.display_transpose[1], -24);
    EXPECT_EQ(keyboard_display.display_transpose[0], 12);
    EXPECT_EQ(vga_pixel(254, keys_top[1] + 26), 0);
    EXPECT_EQ(vga_pixel(394, keys_top[1] + 26), 4);
}

// A pane standing still keeps its cursor until its track changes or the key
// changes with "<" or ">"; "," and "." reach it with the key changed but, as
// any key but its own, find it up to date.
TEST_F(Panes, AKeyChangeBringsAStandingPaneToThePlayPosition) {
    press(0);
    press(flow_stop_key);
    play_state[0].event_pos = track1.after_comment;
    press(0);
    ASSERT_EQ(browser.panes[0].cursor_event, first_event_offset());

    play.key_changed.store(1);
    press(',');
    EXPECT_EQ(browser.panes[0].cursor_event, first_event_offset());

    put_text(44, 1, "stale", text_attribute(0x21));
    press(octave_up_key);
    EXPECT_EQ(browser.panes[0].cursor_event, track1.comment);
    EXPECT_EQ(browser.panes[0].flow_stopped, 1);
    expect_heading(1, " 1 ", "Piano right hand");
    EXPECT_EQ(highlighted_rows(0), std::vector<int>{3});
}

// "n" names the focused pane's notes by their rhythm definitions, and again
// gives the note names; a note without a definition keeps its name, and so
// does every line of a track without any.
TEST_F(Panes, RhythmNamesKeyTogglesTheFocusedTrack) {
    press(0);
    std::vector<std::string> before;
    for (int r = 2; r <= 24; ++r) before.push_back(cell_text(0, r, 30));
    press(rhythm_names_key);
    for (int r = 2; r <= 24; ++r) EXPECT_EQ(cell_text(0, r, 30), before[size_t(r - 2)]) << "row " << r;

    press(rhythm_names_key);   // track 1 back as it was
    key_reader.selected_track = 5;
    press(0);
    EXPECT_EQ(cell_text(0, 2, 30), "   1    1:C 2  36  48  40 100 ");
    press(rhythm_names_key);
    EXPECT_EQ(play_state[5].rhythm_flag & 0x80, 0x80);
    EXPECT_EQ(cell_text(0, 2, 30), "   1    1:BassDru  48  40 ..8 ");
    EXPECT_EQ(cell_text(0, 3, 30), "        2:D 2  38  48  40 100 ");
    press(rhythm_names_key);
    EXPECT_EQ(cell_text(0, 2, 30), "   1    1:C 2  36  48  40 100 ");
}

// A pane standing still: the cursor keys walk its cursor by lines and, with
// shift, to measure starts; the list keeps the cursor on line 5 once five
// events precede it.
TEST_F(Panes, CursorKeysWalkAStoppedPane) {
    key_reader.selected_track = bars_track;
    press(0);
    press(flow_stop_key);
    struct Case {
        const char* what;
        int from_measure, from_index;
        KeyCode key;
        uint8_t shift;
        int to_measure, to_index;
    };
    const Case cases[] = {
        {"a line up", 5, 2, code_up, 0, 5, 1},
        {"a line up onto a measure end", 5, 0, code_up, 0, 4, 4},
        {"a line down", 5, 3, code_down, 0, 5, 4},
        {"a line down over a measure end", 5, 4, code_down, 0, 6, 0},
        {"shift+up from inside a measure", 5, 2, code_up, 1, 4, 0},
        {"shift+up from a measure's first event", 5, 0, code_up, 1, 4, 0},
        {"shift+up in measure 1", 1, 2, code_up, 1, 1, 0},
        {"shift+down", 2, 1, code_down, 1, 3, 0},
        {"shift+down from the last measure", 6, 1, code_down, 1, 7, 0},
        {"down on the track end", 7, 0, code_down, 0, 7, 0},
        {"up on the first event", 1, 0, code_up, 0, 1, 0},
    };
    for (const Case& c : cases) {
        browser.panes[0].cursor_event = bar_event(c.from_measure, c.from_index);
        browser.panes[0].cursor_measure = int16_t(c.from_measure);
        key_reader.shift_state = c.shift;
        press(c.key);
        key_reader.shift_state = 0;
        EXPECT_EQ(browser.panes[0].cursor_event, bar_event(c.to_measure, c.to_index)) << c.what;
        EXPECT_EQ(browser.panes[0].cursor_measure, c.to_measure) << c.what;
        const int before = (c.to_measure - 1) * 5 + c.to_index;   // lines above the cursor
        if (bar_event(c.to_measure, c.to_index) == bars_end) {
            EXPECT_TRUE(highlighted_rows(0).empty()) << c.what << ": a TrackEnd is not highlighted";
            EXPECT_EQ(cell_text(0, 7, 30), std::string(30, ' ')) << c.what;
        } else {
            EXPECT_EQ(highlighted_rows(0), std::vector<int>{2 + std::min(before, 5)}) << c.what;
        }
    }
    // A following pane drops the moves at once.
    press(flow_stop_key);
    press(code_up);
    EXPECT_EQ(browser.panes[0].cursor_event, first_event_offset());
}

TEST_F(Panes, AFollowingPaneListsAroundTheEventPlayedLast) {
    key_reader.selected_track = bars_track;
    play_state[bars_track].event_pos = bar_event(3, 2);
    play_state[bars_track].measure_number = 3;
    press(0);
    EXPECT_EQ(browser.panes[0].cursor_event, bar_event(3, 1));
    EXPECT_EQ(highlighted_rows(0), std::vector<int>{7});
    EXPECT_EQ(cell_text(0, 7, 30), "        2:D#4  63  48  40 100 ");
    // The first line is five events back, in measure 2, with its measure and
    // step number counted from the measure's start.
    EXPECT_EQ(cell_text(0, 2, 10), "   2    2:");
    EXPECT_EQ(cell_text(0, 4, 10), "        4:");
    EXPECT_EQ(cell_text(0, 5, 10), "        5:");   // the MeasureEnd
    EXPECT_EQ(cell_text(0, 6, 10), "   3    1:");

    // Finished: the cursor is the TrackEnd, nothing is highlighted and the
    // lines from the TrackEnd on are blank.
    play_state[bars_track].event_pos = bars_end;
    play_state[bars_track].finished.store(1);
    press(0);
    EXPECT_EQ(browser.panes[0].cursor_event, bars_end);
    EXPECT_TRUE(highlighted_rows(0).empty());
    for (int r = 7; r <= 12; ++r) EXPECT_EQ(cell_text(0, r, 30), std::string(30, ' ')) << "row " << r;
    EXPECT_EQ(cell_text(0, 6, 30), "        5:------  192 ------- ");
}

// Pixels x 0..239 of row y that have colour c.
int area_pixels(int y, uint8_t c) {
    int n = 0;
    for (int x = 0; x < 240; ++x) n += vga_pixel(x, y) == c;
    return n;
}

TEST_F(Panes, SmallFontGivesNineteenLinesWithAWhiteBar) {
    key_reader.selected_track = bars_track;
    play_state[bars_track].event_pos = bar_event(4, 2);
    press(0);
    press(font_key);
    EXPECT_EQ(browser.small_font, 1);
    for (int r = 2; r <= 24; ++r) {
        if (r == 13) continue;
        EXPECT_EQ(cell_text(0, r, 30), std::string(30, ' ')) << "row " << r;
        EXPECT_EQ(line_attribute(r), text_attribute(0x21)) << "row " << r;
    }
    // Line k of pane 1 has its top pixel row at 35 + 9k; the cursor is line 9,
    // a bar of colour 4 with the characters in colour 0.
    const int bar = 35 + 9 * 9;
    EXPECT_EQ(area_pixels(bar, 4), 240);
    EXPECT_GT(area_pixels(bar + 2, 0), 0);
    EXPECT_EQ(area_pixels(bar + 2, 0) + area_pixels(bar + 2, 4), 240);   // plane 2 only
    for (int k = 0; k < 19; ++k) {
        if (k != 9) {
            EXPECT_EQ(area_pixels(35 + 9 * k, 0), 240) << "line " << k;
        }
    }
    EXPECT_GT(240 - area_pixels(35 + 9 * 18 + 3, 0), 0) << "line 18 is drawn";
    EXPECT_GT(240 - area_pixels(227 + 3, 0), 0) << "pane 2's first line is drawn";
    EXPECT_EQ(area_pixels(206, 0), 240);   // below the last line

    press(font_key);
    EXPECT_EQ(browser.small_font, 0);
    EXPECT_EQ(highlighted_rows(0), std::vector<int>{7});
    EXPECT_EQ(cell_text(0, 7, 30), "        2:E 4  64  48  40 100 ");
}

TEST_F(Panes, FontKeyDoesNothingWhileAPageIsShown) {
    press(0);
    press(track_memo_key);
    static uint8_t planes_before[plane_count][screen_height][plane_row_bytes];
    std::memcpy(planes_before, vga_planes, sizeof vga_planes);
    std::vector<uint8_t> cells_before;
    for (int r = 0; r < text_rows; ++r) {
        for (int c = 0; c < text_columns; ++c) cells_before.push_back(vga_text_cell(c, r).byte);
    }
    play_state[0].event_pos = track1.after_comment;   // the play position moved
    press(font_key);
    EXPECT_EQ(browser.small_font, 0);
    EXPECT_EQ(browser.page, page_track_memo);
    EXPECT_EQ(browser.panes[0].cursor_event, first_event_offset()) << "not even the usual update";
    EXPECT_EQ(std::memcmp(planes_before, vga_planes, sizeof vga_planes), 0);
    std::vector<uint8_t> cells_after;
    for (int r = 0; r < text_rows; ++r) {
        for (int c = 0; c < text_columns; ++c) cells_after.push_back(vga_text_cell(c, r).byte);
    }
    EXPECT_EQ(cells_before, cells_after);

    // Leaving the page keeps the font; a page left in the small font comes
    // back to 19 lines.
    press(track_memo_key);
    press(font_key);
    press(song_memo_key);
    press(song_memo_key);
    EXPECT_EQ(browser.page, page_lists);
    EXPECT_EQ(browser.small_font, 1);
    EXPECT_EQ(cell_text(0, 2, 30), std::string(30, ' '));
    EXPECT_EQ(area_pixels(35 + 9 * 1, 4), 240) << "the cursor on the comment, line 1";
    EXPECT_EQ(area_pixels(400, 0), 240) << "the page's frame is gone";
}

TEST_F(Panes, MemoPagesShowTheirRowsInTheirAttributes) {
    press(0);
    press(track_memo_key);
    EXPECT_EQ(browser.page, page_track_memo);
    for (int r = 1; r <= 5; ++r) {
        EXPECT_EQ(cell_text(0, r, 30), std::string(30, ' ')) << "row " << r;
        EXPECT_EQ(line_attribute(r), text_attribute(0x21)) << "row " << r;
    }
    EXPECT_EQ(cell_text(0, 6, 30), "  -------- TRACK MEMO ------- ");
    EXPECT_EQ(line_attribute(6), text_attribute(0x65));
    struct Row {
        int track;
        std::string number, text;
    };
    const Row rows[] = {
        {0, " 1", padded(" Piano right hand", 28)},
        {1, " 2", " Strings section A, a long  "},   // the first 26 bytes
        {5, " 6", padded(" Bs", 28)},                  // 0 bytes as spaces
        {6, " 7", " " + std::string(25, 'c') + "  "},  // a character cut at the 26th byte
        {9, "10", padded(" ", 28)},
        {17, "18", padded(" ", 28)},
    };
    for (const Row& r : rows) {
        const int row = 7 + r.track;
        EXPECT_EQ(cell_text(0, row, 2), r.number) << "track " << r.track + 1;
        EXPECT_EQ(vga_text_cell(0, row).attribute, text_attribute(0x65));
        EXPECT_EQ(vga_text_cell(1, row).attribute, text_attribute(0x65));
        EXPECT_EQ(cell_text(2, row, 28), r.text) << "track " << r.track + 1;
        EXPECT_EQ(vga_text_cell(2, row).attribute, text_attribute(0x21));
        EXPECT_EQ(vga_text_cell(29, row).attribute, text_attribute(0x21));
    }
    // Closed on the right and below in green.
    EXPECT_EQ(vga_pixel(239, 112), 3);
    EXPECT_EQ(vga_pixel(239, 400), 3);
    EXPECT_EQ(vga_pixel(0, 400), 3);
    EXPECT_EQ(vga_pixel(240, 400), 0);

    // "d" puts the song memo in its place at once.
    press(song_memo_key);
    EXPECT_EQ(browser.page, page_song_memo);
    for (int r = 1; r <= 11; ++r) EXPECT_EQ(cell_text(0, r, 30), std::string(30, ' ')) << "row " << r;
    EXPECT_EQ(cell_text(0, 12, 30), " --------- SONG MEMO -------- ");
    EXPECT_EQ(line_attribute(12), text_attribute(0x65));
    EXPECT_EQ(vga_text_cell(0, 13).attribute, text_attribute(0x65));
    EXPECT_EQ(cell_text(1, 13, 29), padded("Memo line one", 29));
    EXPECT_EQ(cell_text(1, 14, 29), std::string(27, 'm') + "  ");   // the cut character as a space
    EXPECT_EQ(vga_text_cell(1, 14).attribute, text_attribute(0x21));
    EXPECT_EQ(cell_text(1, 24, 29), std::string(29, ' '));
    EXPECT_EQ(vga_pixel(239, 208), 3);
    // The key function list in the small font, white on black: the dashes of
    // "----- KEY FUNCTION ----" at column 4 of text row 7 (top pixel row 38).
    EXPECT_EQ(area_pixels(38, 0), 240);
    for (int x = 33; x <= 38; ++x) EXPECT_EQ(vga_pixel(x, 42), 4) << x;
    EXPECT_EQ(vga_pixel(32, 42), 0);
    // One text on each row of the list but row 8.
    for (int row = 7; row <= 22; ++row) {
        int lit = 0;
        for (int y = 9 * row - 24; y <= 9 * row - 17; ++y) lit += 240 - area_pixels(y, 0);
        if (row == 8) EXPECT_EQ(lit, 0) << "row 8 stays empty";
        else EXPECT_GT(lit, 0) << "row " << row;
    }
    // The last text ends above the song memo's heading.
    EXPECT_GT(240 - area_pixels(9 * 22 - 25 + 2, 0), 0);
    for (int y = 182; y < 192; ++y) EXPECT_EQ(area_pixels(y, 0), 240) << y;

    // "d" again: the lists, in the font that was in use.
    press(song_memo_key);
    EXPECT_EQ(browser.page, page_lists);
    EXPECT_EQ(browser.small_font, 0);
    EXPECT_EQ(cell_text(0, 1, 30), "MEAS STEP:NOTE K#  ST  GT VEL ");
    EXPECT_EQ(line_attribute(1), text_attribute(0x65));
    EXPECT_EQ(cell_text(0, 13, 30), "MEAS STEP:NOTE K#  ST  GT VEL ");
    EXPECT_EQ(highlighted_rows(0), std::vector<int>{2});
    EXPECT_EQ(cell_text(0, 2, 30), "   1    1:C 4  60  48  40 100 ");
    EXPECT_EQ(vga_pixel(239, 400), 0);
}

}  // namespace
