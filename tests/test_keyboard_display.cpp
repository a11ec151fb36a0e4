// The keyboards of the panes: where a note lights, the middle-C mark, the
// queue from the tick to the main loop, the transposition limits and the
// all-notes-off.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/keyboard_display.h"
#include "display/screen.h"
#include "machine/board.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"
#include "testing/offline_world.h"

namespace {

class Keyboards : public ::testing::Test {
protected:
    void SetUp() override {
        start_offline_world();
        screen_setup();
    }
    void TearDown() override { machine_stop(); }
};

// How many pixels of the 5 x 8 lamp at (x, y) have the colour.
int lamp_pixels(int x, int y, uint8_t colour) {
    int n = 0;
    for (int dy = 0; dy < 8; ++dy) {
        for (int dx = 0; dx < 5; ++dx) n += vga_pixel(x + dx, y + dy) == colour;
    }
    return n;
}

constexpr int lamp_size = 40;
constexpr int white_row = 18;   // lamp rows below keys_top
constexpr int black_row = 6;

struct LampCase {
    int note;
    int8_t transpose;
    int keyboard;
    int x;
    int row;
    uint8_t unlit;
};

TEST_F(Keyboards, NotesLightTheirLamps) {
    const LampCase cases[] = {
        {36, 0, 0, 254, white_row, 4},    // white key 0, the lowest C
        {35, 0, 0, 244, white_row, 0},    // left mark
        {0, 0, 1, 244, white_row, 0},
        {60, 0, 0, 394, white_row, 4},    // white key 14
        {61, 0, 1, 399, black_row, 0},    // the black key after it
        {100, 0, 0, 624, white_row, 4},   // white key 37, an E
        {101, 0, 0, 634, white_row, 0},   // right mark
        {127, 0, 1, 634, white_row, 0},
        {127, 36, 0, 634, white_row, 0},  // position 163
        {60, -24, 1, 254, white_row, 4},
        {60, 36, 0, 604, white_row, 4},   // white key 35
        {36, -12, 0, 244, white_row, 0},
        {35, 12, 1, 314, white_row, 4},   // B on white key 6
        {35, 36, 0, 454, white_row, 4},   // B on white key 20
        {100, 12, 0, 634, white_row, 0},
        {100, -24, 1, 484, white_row, 4}, // E on white key 23
        {101, -24, 0, 494, white_row, 4}, // F on white key 24
        {127, -24, 0, 634, white_row, 0},
        {70, -12, 1, 379, black_row, 0},  // A# between white keys 12 and 13
    };
    const int track = 5;
    for (const LampCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "note " << c.note << " transpose " << int(c.transpose)
                                          << " keyboard " << c.keyboard);
        browser.panes[c.keyboard].track = track;
        browser.panes[1 - c.keyboard].track = track + 1;
        keyboard_display.display_transpose[track] = c.transpose;
        const int y = keys_top[c.keyboard] + c.row;
        const int other_y = keys_top[1 - c.keyboard] + c.row;

        draw_key_down(c.note, c.keyboard);
        EXPECT_EQ(lamp_pixels(c.x, y, 7), lamp_size);
        EXPECT_NE(vga_pixel(c.x - 1, y + 3), 7);
        EXPECT_NE(vga_pixel(c.x + 5, y + 3), 7);
        EXPECT_NE(vga_pixel(c.x, y - 1), 7);
        EXPECT_NE(vga_pixel(c.x, y + 8), 7);
        EXPECT_EQ(lamp_pixels(c.x, other_y, 7), 0);

        draw_key_up(c.note, c.keyboard);
        EXPECT_EQ(lamp_pixels(c.x, y, c.unlit), lamp_size);
    }
}

TEST_F(Keyboards, MiddleCMarkHasSixPlaces) {
    const int places[] = {254, 324, 394, 464, 534, 604};
    const int8_t transposes[] = {-24, -12, 0, 12, 24, 36};
    for (int keyboard = 0; keyboard < 2; ++keyboard) {
        const int y = keys_top[keyboard] + 26;
        for (int i = 0; i < 6; ++i) {
            keyboard_display.display_transpose[browser.panes[keyboard].track] = transposes[i];
            mark_middle_c(keyboard);
            for (int j = 0; j < 6; ++j) {
                for (int dx = 0; dx < 5; ++dx) {
                    EXPECT_EQ(vga_pixel(places[j] + dx, y), i == j ? 0 : 4)
                        << "keyboard " << keyboard << " transpose " << int(transposes[i]) << " x "
                        << places[j] + dx;
                }
            }
            EXPECT_EQ(vga_pixel(places[i] - 1, y), 4);
            EXPECT_EQ(vga_pixel(places[i] + 5, y), 4);
        }
    }
    // Each keyboard's mark follows its own pane's track.
    keyboard_display.display_transpose[browser.panes[0].track] = 0;
    keyboard_display.display_transpose[browser.panes[1].track] = 36;
    mark_middle_c(0);
    mark_middle_c(1);
    EXPECT_EQ(vga_pixel(394, keys_top[0] + 26), 0);
    EXPECT_EQ(vga_pixel(604, keys_top[1] + 26), 0);
}

std::vector<uint16_t> queued() {
    std::vector<uint16_t> v;
    for (int i = 0; i < keyboard_display.queue_count.load(); ++i) v.push_back(keyboard_display.key_queue[(keyboard_display.queue_read.load() + i) % key_queue_size]);
    return v;
}

TEST_F(Keyboards, ChangesGoToTheKeyboardsThatShowTheTrack) {
    struct Case {
        const char* what;
        int16_t upper, lower;
        std::vector<uint16_t> entries;
    };
    const Case cases[] = {
        {"both panes: lower keyboard first", 4, 4, {0x1BC, 0x0BC}},
        {"upper pane only", 4, 7, {0x0BC}},
        {"lower pane only", 7, 4, {0x1BC}},
        {"neither pane", 7, 8, {}},
    };
    for (const Case& c : cases) {
        keyboard_display_reset();
        browser.panes[0].track = c.upper;
        browser.panes[1].track = c.lower;
        notify_key(4, 60 | 0x80);
        EXPECT_EQ(queued(), c.entries) << c.what;
        refresh_keyboards();
        EXPECT_EQ(keyboard_display.queue_count.load(), 0) << c.what;
        EXPECT_EQ(lamp_pixels(394, keys_top[0] + white_row, 7), c.upper == 4 ? lamp_size : 0) << c.what;
        EXPECT_EQ(lamp_pixels(394, keys_top[1] + white_row, 7), c.lower == 4 ? lamp_size : 0) << c.what;
        clear_keyboard(0);
        clear_keyboard(1);
    }
}

TEST_F(Keyboards, AFullQueueDropsTheNewChangeAndDrawsTheRestInOrder) {
    browser.panes[0].track = 2;
    browser.panes[1].track = 9;
    // 49 keys down then the same 49 up (98 entries), then two keys down: the
    // queue is full, and the release of 90 that follows is dropped.
    for (int n = 36; n <= 84; ++n) notify_key(2, uint8_t(n | 0x80));
    for (int n = 36; n <= 84; ++n) notify_key(2, uint8_t(n));
    notify_key(2, 90 | 0x80);
    notify_key(2, 91 | 0x80);
    EXPECT_EQ(keyboard_display.queue_count.load(), 100);
    notify_key(2, 90);
    EXPECT_EQ(keyboard_display.queue_count.load(), 100);
    EXPECT_EQ(keyboard_display.queue_write.load(), 0);   // wrapped from 100

    refresh_keyboards();
    EXPECT_EQ(keyboard_display.queue_count.load(), 0);
    EXPECT_EQ(keyboard_display.queue_read.load(), 0);
    // Drawn oldest first: every key that went down and up is unlit again.
    EXPECT_EQ(lamp_pixels(254, keys_top[0] + white_row, 7), 0);   // 36
    EXPECT_EQ(lamp_pixels(399, keys_top[0] + black_row, 7), 0);   // 61
    EXPECT_EQ(lamp_pixels(534, keys_top[0] + white_row, 7), 0);   // 84
    EXPECT_EQ(lamp_pixels(569, keys_top[0] + black_row, 7), lamp_size);   // 90, F#, still lit
    EXPECT_EQ(lamp_pixels(574, keys_top[0] + white_row, 7), lamp_size);   // 91, G

    // The ring goes on across its end.
    notify_key(2, 90);
    refresh_keyboards();
    EXPECT_EQ(lamp_pixels(569, keys_top[0] + black_row, 0), lamp_size);
    EXPECT_EQ(keyboard_display.queue_write.load(), 1);
    EXPECT_EQ(keyboard_display.queue_read.load(), 1);
}

TEST_F(Keyboards, TransposeStaysWithinTwoOctavesDownAndThreeUp) {
    struct Step {
        TransposeDirection direction;
        int8_t result;
    };
    const Step steps[] = {
        {TransposeDirection::down, -12}, {TransposeDirection::down, -24}, {TransposeDirection::down, -24},
        {TransposeDirection::up, -12},   {TransposeDirection::up, 0},     {TransposeDirection::up, 12},
        {TransposeDirection::up, 24},    {TransposeDirection::up, 36},    {TransposeDirection::up, 36},
    };
    for (const Step& s : steps) {
        play.key_changed.store(0);
        transpose_display(3, s.direction);
        EXPECT_EQ(keyboard_display.display_transpose[3], s.result);
        EXPECT_EQ(play.key_changed.load(), 1);   // set even when the limit holds it
    }
    EXPECT_EQ(keyboard_display.display_transpose[2], 0);
    EXPECT_EQ(keyboard_display.display_transpose[4], 0);
}

TEST_F(Keyboards, ReleaseAllNotesEndsEverySoundingNoteOnce) {
    midi_open();
    browser.panes[0].track = 2;
    browser.panes[1].track = 9;
    TrackPlayState& a = play_state[2];
    a.channel = 3;
    a.slots[0] = {60, 5};
    a.slots[4] = {64, 0};   // free: it keeps its last note and is not sounding
    a.slots[15] = {67, 1};
    a.sounding_count = 2;
    TrackPlayState& b = play_state[9];
    b.channel = 9;
    b.slots[1] = {36, 200};
    b.sounding_count = 1;
    notify_key(2, 60 | 0x80);
    notify_key(2, 67 | 0x80);
    notify_key(9, 36 | 0x80);
    refresh_keyboards();
    ASSERT_EQ(lamp_pixels(394, keys_top[0] + white_row, 7), lamp_size);

    play.song_stopped.store(1);   // the tick held off, as every caller does
    board_clear_midi_bytes();
    release_all_notes();

    EXPECT_EQ(board_midi_bytes(), (std::vector<uint8_t>{0x93, 60, 0, 0x93, 67, 0, 0x99, 36, 0}));
    EXPECT_EQ(keyboard_display.queue_count.load(), 0);
    EXPECT_EQ(lamp_pixels(394, keys_top[0] + white_row, 4), lamp_size);   // 60
    EXPECT_EQ(lamp_pixels(434, keys_top[0] + white_row, 4), lamp_size);   // 67
    EXPECT_EQ(lamp_pixels(254, keys_top[1] + white_row, 4), lamp_size);   // 36
    // The sequencer's gates go on counting these notes.
    EXPECT_EQ(a.slots[0].gate_left, 5);
    EXPECT_EQ(a.slots[15].gate_left, 1);
    EXPECT_EQ(a.sounding_count, 2);
    EXPECT_EQ(b.slots[1].gate_left, 200);
    EXPECT_EQ(b.sounding_count, 1);
}

}  // namespace
