// The browser panes as far as they go without the event lists: headings,
// focus, track choice, following the play position, flow stop, song stop and
// the octave keys.
#include <gtest/gtest.h>

#include <array>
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
        song.tracks[5].add(note(36, 48, 40, 100));
        load_song_image(song.build());
        init_play_state();
        screen_setup();
    }
    void TearDown() override { machine_stop(); }

    // The main loop's redraw after a key: panes, then key_changed cleared.
    void press(uint8_t key) {
        update_panes(key);
        key_changed.store(0);
    }
};

std::string cell_text(int column, int row, int count) {
    std::string s;
    for (int c = column; c < column + count; ++c) s += char(vga_text_cell(c, row).byte);
    return s;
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
    display_transpose[0] = 12;
    press(0);

    expect_heading(1, " 1 ", "Piano right hand");
    expect_heading(13, " 2 ", "Strings section A, a long name here");
    for (int p = 0; p < pane_count; ++p) {
        EXPECT_EQ(panes[p].shown_track, p);
        EXPECT_EQ(panes[p].cursor_event, first_event_offset);
        EXPECT_EQ(panes[p].cursor_measure, 1);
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
        EXPECT_EQ(focus, e.focus);
        EXPECT_EQ(selected_track, panes[focus].track);
        EXPECT_EQ(cell_text(37, 1, 6), " Memo ");
        EXPECT_EQ(cell_text(37, 13, 6), " Memo ");
        EXPECT_EQ(vga_text_cell(37, 1).attribute, text_attribute(e.upper));
        EXPECT_EQ(vga_text_cell(42, 1).attribute, text_attribute(e.upper));
        EXPECT_EQ(vga_text_cell(37, 13).attribute, text_attribute(e.lower));
        EXPECT_EQ(panes[0].track, 0);
        EXPECT_EQ(panes[1].track, 1);
        press(0);   // the next update keeps the focused pane's track
        EXPECT_EQ(panes[0].track, 0);
        EXPECT_EQ(panes[1].track, 1);
    }
}

TEST_F(Panes, TrackChoiceGoesToTheFocusedPaneEvenWhenItStandsStill) {
    press(0);
    press(key_tab);
    press(flow_stop_key);
    ASSERT_EQ(panes[1].flow_stopped, 1);
    play_state[5].event_pos = 48;
    draw_key_down(60, 1);
    draw_key_down(60, 0);

    selected_track = 5;
    press(0);
    EXPECT_EQ(panes[1].track, 5);
    expect_heading(13, " 6 ", "Bs");   // no trace of the previous comment
    EXPECT_EQ(panes[1].cursor_event, 44);
    EXPECT_EQ(lit_pixels(middle_c_lamp_x, keys_top[1] + 18), 0);
    // The upper pane is untouched.
    EXPECT_EQ(panes[0].track, 0);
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
        {"in a same-measure excursion", track1.after_comment, 60, false, 3, 60},
        {"finished: stays on the end", track1.track_end, no_position, true, 2, track1.track_end},
        {"back at the start", first_event_offset, no_position, false, 1, first_event_offset},
    };
    for (const Case& c : cases) {
        TrackPlayState& s = play_state[0];
        s.event_pos = c.event_pos;
        s.same_measure_return = c.same_measure_return;
        s.finished.store(c.finished);
        s.measure_number = c.measure;
        press(0);
        EXPECT_EQ(panes[0].cursor_event, c.cursor) << c.what;
        EXPECT_EQ(panes[0].cursor_measure, c.measure) << c.what;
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
    EXPECT_EQ(panes[0].flow_stopped, 1);
    EXPECT_EQ(mark_pixels(3), 48);
    EXPECT_EQ(vga_pixel(243, 116), 0);
    EXPECT_EQ(vga_pixel(250, 123), 0);
    EXPECT_EQ(vga_pixel(244, 308), 0);   // the lower pane has none

    play_state[0].event_pos = track1.after_comment;
    press(0);
    EXPECT_EQ(panes[0].cursor_event, first_event_offset);

    press(flow_stop_key);
    EXPECT_EQ(panes[0].flow_stopped, 0);
    EXPECT_EQ(mark_pixels(0), 48);
    EXPECT_EQ(panes[0].cursor_event, track1.comment);
}

TEST_F(Panes, SongStopSilencesAndResumes) {
    midi_open();
    press(0);
    play_state[0].slots[3] = {60, 12};
    play_state[0].sounding_count = 1;
    board_clear_midi_bytes();

    press(song_stop_key);   // one press, one toggle: only the focused pane takes it
    EXPECT_EQ(song_stopped.load(), 1);
    EXPECT_EQ(cell_text(0, 0, 14), "     Stop     ");
    EXPECT_EQ(vga_text_cell(0, 0).attribute, text_attribute(0xC5));
    EXPECT_EQ(board_midi_bytes(), (std::vector<uint8_t>{0x90, 60, 0}));

    press(song_stop_key);
    EXPECT_EQ(song_stopped.load(), 0);
    EXPECT_EQ(cell_text(0, 0, 14), " KAVEL Ver1.0 ");
    EXPECT_EQ(vga_text_cell(13, 0).attribute, text_attribute(0xC5));
}

TEST_F(Panes, OctaveKeysMoveTheFocusedPanesKeyboard) {
    press(0);
    press(octave_up_key);
    EXPECT_EQ(display_transpose[0], 12);
    EXPECT_EQ(display_transpose[1], 0);
    EXPECT_EQ(vga_pixel(464, keys_top[0] + 26), 0);
    EXPECT_EQ(vga_pixel(394, keys_top[0] + 26), 4);
    EXPECT_EQ(vga_pixel(394, keys_top[1] + 26), 0);

    press(key_tab);
    press(octave_down_key);
    press(octave_down_key);
    EXPECT_EQ(display_transpose[1], -24);
    EXPECT_EQ(display_transpose[0], 12);
    EXPECT_EQ(vga_pixel(254, keys_top[1] + 26), 0);
    EXPECT_EQ(vga_pixel(394, keys_top[1] + 26), 4);
}

}  // namespace
