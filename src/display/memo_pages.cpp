// The track memo page and the song memo page with the key function list.
// Each is drawn once, when the browser switches it on; nothing on it changes
// while it is shown.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/memo_pages.h"
#include "display/panes.h"
#include "display/screen.h"
#include "display/small_font.h"
#include "machine/services.h"
#include "sequencer/play_state.h"
#include "song/control_files.h"
#include "song/song_image.h"

namespace {

constexpr int area_columns = 30;
constexpr uint8_t text_colour = 0x21;       // blue: white on black
constexpr uint8_t heading_colour = 0x65;    // magenta, reverse: black on green
constexpr uint8_t frame_colour = 3;         // green, on the erased area
constexpr int frame_x = 239, frame_bottom = 400;

constexpr int track_memo_first_row = 7;
constexpr size_t track_memo_bytes = 26;     // of the 36 comment bytes
constexpr int song_memo_first_row = 13;
constexpr int help_column = 4;

struct HelpLine {
    int row;
    const char* text;
};

constexpr HelpLine key_functions[] = {
    {7, "----- KEY FUNCTION ----"},
    {9, "  ESC    quit(+SHIFT)"},
    {10, "   A     start again"},
    {11, "   S     song stop"},
    {12, "   D     song memo"},
    {13, "   F     track memo"},
    {14, "   G     change font"},
    {15, "   N     rhythm name"},
    {16, "   P     point play"},
    {17, "  TAB    focus exchange"},
    {18, "  0-9    track change"},
    {19, "  , .    key shift"},
    {20, "  < >    keyboard shift"},
    {21, " SPACE   flow stop"},
    {22, " cursor  line up/down"},
};
// Only in a song of 36 tracks, below the others.
constexpr HelpLine half_help = {23, "   T     tracks 19-36"};

void blank_rows(int first, int last) {
    char blank[area_columns + 1];
    for (int c = 0; c < area_columns; ++c) blank[c] = ' ';
    blank[area_columns] = 0;
    for (int r = first; r <= last; ++r) put_text(0, r, blank, text_attribute(text_colour));
}

// The list's right and lower edges in green, planes 0 and 1 of the erased area.
void close_list(int top_y) {
    set_draw_color(planes_0_and_1, frame_colour);
    draw_vline(frame_x, top_y, frame_bottom);
    draw_hline(0, frame_x, frame_bottom);
}

// The control files the song names, above the track memo: their kind (and
// port, in a song with a GSD for each), their name, and whether they went
// out.
void show_control_files() {
    for (int i = 0; i < control_files.count; ++i) {
        const ControlFile& f = control_files.files[i];
        const char* kind = f.kind == ControlKind::cm6 ? "CM6"
                           : !song_is_rcp3()          ? "GSD"
                           : f.port == 0              ? "GSD A"
                                                      : "GSD B";
        char line[area_columns + 1];
        format_text_n(line, sizeof line, " %-5s %s%s", kind, f.name, f.data != nullptr ? "" : " (not sent)");
        repair_sjis_tail(line);
        put_text(0, 2 + i, line, text_attribute(text_colour));
    }
}

}  // namespace

void show_track_memo_page() {
    blank_rows(1, 5);
    show_control_files();
    put_text(0, 6, "  -------- TRACK MEMO ------- ", text_attribute(heading_colour));
    // A song of 36 tracks shows the 18 of the half the focused pane is in.
    const int first = browser.panes[browser.focus].track >= rcp2_track_count && song_track_count() > rcp2_track_count
                          ? rcp2_track_count
                          : 0;
    for (int k = 0; k < rcp2_track_count; ++k) {
        const int t = first + k;
        const int row = track_memo_first_row + k;
        // With two ports the track's port follows its number, and the
        // comment gives up its 26th byte for it; "off" for a track that
        // sends nothing takes two more.
        const bool ports = song_has_ports();
        char label[4] = "";
        if (ports) {
            play_state_lock();
            std::memcpy(label, track_port_label(t), 3);
            play_state_unlock();
            if (label[0] != 'o') label[1] = 0;
        }
        char number[8];
        format_text(number, "%2d%s", t + 1, label);
        put_text(0, row, number, text_attribute(heading_colour));
        // One space, the first 26 (25, 23) comment bytes, one space: up to column 29.
        const int column = 2 + int(std::strlen(label));
        const size_t shown = track_memo_bytes + 2 - size_t(column);
        char text[track_memo_bytes + 3];
        text[0] = ' ';
        copy_shown_text(text + 1, track_comment(t), shown);
        text[shown + 1] = ' ';
        text[shown + 2] = 0;
        put_text(column, row, text, text_attribute(text_colour));
    }
    close_list(112);
}

void show_song_memo_page() {
    blank_rows(1, 11);
    for (const HelpLine& h : key_functions) draw_help_line(h.row, h.text);
    if (song_track_count() > rcp2_track_count) draw_help_line(half_help.row, half_help.text);
    put_text(0, 12, " --------- SONG MEMO -------- ", text_attribute(heading_colour));
    for (size_t k = 0; k < memo_line_count; ++k) {
        const int row = song_memo_first_row + int(k);
        put_text(0, row, " ", text_attribute(heading_colour));   // the coloured margin
        char text[memo_line_size + 2];
        copy_shown_text(text, song_memo_line(k).bytes, memo_line_size);
        text[memo_line_size] = ' ';
        text[memo_line_size + 1] = 0;
        put_text(1, row, text, text_attribute(text_colour));
    }
    close_list(208);
}

void draw_help_line(int row, const char* text) { draw_small_text(help_column, 9 * row - 25, text, text_colour); }
