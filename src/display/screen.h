// The screen: set-up and restore, the palette, the pane geometry, the static
// frame of both panes and the state of the two panes.
//
// The 640 x 480 picture keeps its parts apart by bit plane: the frame lines,
// staves and clef are colour 4 in all four planes, the keyboards colour 4 and
// 0 in planes 0..2, the measure drawings live in planes 0 and 1 only. So a
// measure view is wiped by clearing bits 0 and 1 of its area without touching
// the frame, and the palette makes content look alike on and off a frame line.
#pragma once

#include <cstdint>

// Each pane: its heading's text row, the pixel row its drawings count from
// and its keyboard's top; the pixel rows from its heading to its keyboard's
// bottom are the pane's (where the mouse finds it).
constexpr int pane_count = 2;
constexpr int heading_row[pane_count] = {1, 13};
constexpr int pane_base[pane_count] = {24, 216};
constexpr int keys_top[pane_count] = {24 + 153, 216 + 153};
constexpr int text_row_height = 16;
constexpr int pane_top[pane_count] = {heading_row[0] * text_row_height, heading_row[1] * text_row_height};
constexpr int pane_height = pane_base[1] - pane_base[0];
// The pixel row in the middle of a pane (0 or 1).
constexpr int pane_middle(int pane) { return pane_top[pane] + pane_height / 2; }

struct BrowserPane {
    // The track shown, 0..35 (0..17 in a song of 18 tracks). The timer interrupt reads it (notify_key) while
    // it holds play_state_lock(), so the browser changes it only under that lock.
    int16_t track = 0;
    uint8_t flow_stopped = 0;     // 1: stands still, the cursor keys move its cursor
    uint16_t cursor_event = 0;    // offset in the track's block; 0 until first drawn
    int16_t cursor_measure = 1;
    int16_t shown_track = -1;     // the track whose heading is on screen; -1 = none
    char shown_port = 0;          // first letter of the port label on screen ('A', 'B', 'o')
};

// What the event areas show: the event lists, or a page in their place.
constexpr uint16_t page_lists = 0;
constexpr uint16_t page_track_memo = 1;
constexpr uint16_t page_song_memo = 2;

// The browser: its two panes, which of them has the focus, and what the
// event areas show, in which font.
struct BrowserState {
    BrowserPane panes[pane_count] = {{0, 0, 0, 1, -1}, {1, 0, 0, 1, -1}};   // [0] = pane 1 (upper)
    uint16_t focus = 0;              // 0: pane 1 has the focus, 1: pane 2
    uint16_t page = page_lists;
    uint16_t small_font = 0;         // 0: 11 lines of text a pane; 1: 19 lines in the small font
    // Set for the one update that follows a change of font, so that both
    // panes redraw whether they moved or not.
    uint16_t force_redraw = 0;
};
extern BrowserState browser;

// 16 entries of red, green, blue (8 bits each): entries 1, 4, 5 and 15 white,
// 2 and 6 yellow, 3 green, 7 magenta, so that a frame line (bit 2) under
// measure content (bits 0, 1) changes only green into magenta.
extern const uint8_t program_palette[16][3];

// Glyph patterns registered at set-up, in this order, so that the measure view
// draws with their numbers.
constexpr int head_glyphs = 0;         // 8 x 5: hollow head, filled head, sharp
constexpr int syllable_glyphs_a = 1;   // 8 x 8: katakana do, re, mi, fa
constexpr int syllable_glyphs_b = 2;   // 8 x 8: small a, so, ra, shi

// The texts of the first 14 columns of the title line, all in attribute 0xC5.
constexpr const char* title_text = " KAVEL Ver1.0 ";
constexpr const char* stop_text = "     Stop     ";
constexpr uint8_t title_attribute = 0xC5;      // yellow, reverse
constexpr const char* memo_label = " Memo ";
constexpr int memo_label_column = 37;
constexpr uint8_t focused_label_attribute = 0x25;   // blue, reverse
constexpr uint8_t unfocused_label_attribute = 0x21; // blue
constexpr const char* column_heading = "MEAS STEP:NOTE K#  ST  GT VEL ";
constexpr uint8_t column_heading_attribute = 0x65;  // magenta, reverse

void screen_setup();
void screen_restore();
void draw_pane_frame(int pane);   // pane 1 or 2
void draw_titles();
// Initial pane state, for tests.
void screen_reset();
