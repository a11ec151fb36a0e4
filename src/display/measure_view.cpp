// The measure views of the two panes.
//
// One pixel across is one tick of song time from x 321, where the frame's time
// ticks start. A picture runs from the start of the shown measure on through
// the measures after it, each after its bar line and a gap of 10 pixels, until
// the right edge (x 632) or the track's end. Below the staves, each note's gate
// and velocity stand as a bar over the graph base line, and the tempo and four
// controllers as step graphs on the same base line.
#include "display/measure_view.h"

#include "display/event_line.h"
#include "display/panes.h"
#include "display/screen.h"
#include "machine/services.h"
#include "sequencer/play_state.h"
#include "song/song_image.h"

MeasureView measure_views[pane_count];

namespace {

constexpr int time_origin_x = 321;   // the measure's first tick
constexpr int last_event_x = 632;    // events are drawn while x is at most this
constexpr int last_cursor_x = 630;
constexpr int bar_gap = 10;          // pixels after a bar line

// Rows below pane_base.
constexpr int graph_base = 149;      // a value v stands at graph_base - v / 4
constexpr int head_base = 132;       // head row of octave 0's C, 14 up an octave
constexpr int syllable_row = 96;
constexpr int staff_top = 45, staff_bottom = 83;    // bar lines across both staves
constexpr int graph_top = 118;                      // ... and across the graph area
constexpr int cursor_top = 11;
constexpr int wipe_top = 8, wipe_bottom = 150;
constexpr int wipe_first_column = 30, wipe_last_column = 79;

constexpr int key_name_column = 32;
constexpr int key_name_row[pane_count] = {7, 19};
constexpr uint8_t key_name_attribute = 0x21;   // blue

// Colours, and draw_pattern_layer colour selects (colour in bits 8..11 over a
// plane select of set_draw_color).
constexpr uint8_t note_colour = 1;       // white: bars, heads, bar lines
constexpr uint8_t yellow_graph = 2;      // tempo, volume, pitch bend
constexpr uint8_t green_graph = 3;       // modulation, expression
constexpr uint8_t flow_stop_colour = 3;  // green
constexpr uint8_t cursor_colour = 7;     // magenta on black, green on a frame line
constexpr uint16_t head_select = uint16_t(note_colour << 8 | plane_0);
constexpr uint16_t syllable_select = uint16_t(2 << 8 | plane_1);   // bit 1: yellow

// Layers of the glyph patterns.
constexpr int filled_head = 2, small_sharp = 3, small_a = 1;

// The lowest and highest notes the staff places; others sit on these.
constexpr int lowest_staff_note = 17, highest_staff_note = 106;

struct Syllable {
    uint8_t pattern;
    uint8_t layer;
    bool small_a;   // fa: fu and a small a
    bool sharp;
};

// By pitch class relative to the key's tonic: do, do#, re, re#, mi, fa, fa#,
// so, so#, ra, ra#, shi.
constexpr Syllable syllable_table[12] = {
    {syllable_glyphs_a, 1, false, false}, {syllable_glyphs_a, 1, false, true},
    {syllable_glyphs_a, 2, false, false}, {syllable_glyphs_a, 2, false, true},
    {syllable_glyphs_a, 3, false, false}, {syllable_glyphs_a, 4, true, false},
    {syllable_glyphs_a, 4, true, true},   {syllable_glyphs_b, 2, false, false},
    {syllable_glyphs_b, 2, false, true},  {syllable_glyphs_b, 3, false, false},
    {syllable_glyphs_b, 3, false, true},  {syllable_glyphs_b, 4, false, false},
};

// The graphs of one picture, each drawn as steps from its previous point.
enum Series { tempo_series, modulation_series, volume_series, expression_series, bend_series, series_count };

constexpr uint16_t series_planes[series_count] = {plane_1, planes_0_and_1, plane_1, planes_0_and_1, plane_1};
constexpr uint8_t series_colour[series_count] = {yellow_graph, green_graph, yellow_graph, green_graph,
                                                 yellow_graph};

struct GraphPoint {
    bool set = false;
    int x = 0, y = 0;
};

int base_of(int pane) { return pane_base[pane - 1]; }

// The drawing colour of the picture being drawn: set_draw_color programs the
// VGA through its ports, so a picture sets it only when it changes.
int picture_colour = -1;

void use_colour(uint16_t planes, uint8_t colour) {
    const int c = planes << 8 | colour;
    if (c == picture_colour) return;
    picture_colour = c;
    set_draw_color(planes, colour);
}

// Octave and white-key step (0 = C ... 6 = B) of a note on the staff.
struct StaffPlace {
    int octave;
    int step;
};

StaffPlace staff_place(int n) {
    const int p = n < lowest_staff_note ? lowest_staff_note : n > highest_staff_note ? highest_staff_note : n;
    int r = p % 12;
    if (r > 4) ++r;   // F..B count from 6, so that r / 2 is the white key
    return {p / 12, r / 2};
}

// The first event of the measure holding position q (a SameMeasure is a
// measure of its own), as the event list finds it.
uint16_t measure_start(int track, uint16_t q) {
    EventWalk walk;
    walk.track = int16_t(track);
    walk.position = q;
    walk_to_measure_start(walk);
    return walk.position;
}

// Pixels for a number of ticks: one a tick at 48 ticks a quarter note, so
// that a song of another timebase keeps the layout.
int tick_pixels(int32_t ticks) {
    const int32_t timebase = song_valid_timebase();
    return timebase == standard_timebase ? int(ticks) : int(ticks * standard_timebase / timebase);
}

// Pixels from the measure start to the event at q.
int step_in_measure(int track, uint16_t start, uint16_t q) {
    int32_t step = 0;
    for (uint16_t p = start; p < q; p = uint16_t(p + event_size())) {
        step += event_delay(track_event(track, p));
    }
    return tick_pixels(step);
}

void add_graph_point(int b, GraphPoint& previous, Series s, int x, int value) {
    const int y = b + graph_base - value / 4;
    if (previous.set) {
        use_colour(series_planes[s], series_colour[s]);
        draw_hline(previous.x, x, previous.y);
        draw_vline(x, previous.y, y);
    }
    previous = {true, x, y};
}

void draw_bar_line(int b, int x) {
    use_colour(plane_0, note_colour);
    draw_vline(x, b + staff_top, b + staff_bottom);
    draw_vline(x, b + graph_top, b + graph_base);
}

void draw_note(int pane, int x, const RcpEvent& e) {
    const int b = base_of(pane);
    const int g = b + graph_base;
    const int h = e.velocity / 4;
    const int w = tick_pixels(e.gate);
    use_colour(plane_0, note_colour);
    draw_vline(x, g - h, g);
    draw_hline(x, x + w, g - h);
    draw_vline(x + w, g - h, g);
    const StaffPlace place = staff_place(e.command);
    draw_pattern_layer(x - 3, b + head_base - 14 * place.octave - 2 * place.step, head_glyphs, filled_head,
                       head_select);
    draw_syllable(pane, x, e.command);
}

// The track state a following pane shows, read in one piece: the tick must
// not fall between these reads.
struct PlaySnapshot {
    uint16_t position;
    int32_t measure;
};

PlaySnapshot take_play_snapshot(int track) {
    play_state_lock();
    const PlaySnapshot s{play_position(track), play_state[track].measure_number};
    play_state_unlock();
    return s;
}

}  // namespace

void refresh_measure_views() {
    draw_measure_view(1);
    draw_measure_view(2);
}

void draw_measure_view(int pane) {
    // The view is a picture and nothing else: its record serves the drawing.
    if (!screen_watched()) return;
    const int i = pane - 1;
    const BrowserPane& p = browser.panes[i];
    MeasureView& view = measure_views[i];
    const int t = p.track;
    const int b = base_of(pane);

    // The event under the cursor: the one playing, or the pane's own.
    uint16_t current;
    int32_t m;
    if (p.flow_stopped == 0) {
        const PlaySnapshot s = take_play_snapshot(t);
        current = s.position;
        m = s.measure;
    } else {
        current = p.cursor_event;
        m = p.cursor_measure;
    }
    const uint16_t start = measure_start(t, current);
    const int measure_step = step_in_measure(t, start, current);

    if (m != view.last_measure || t != view.last_track || play.key_changed.load() != 0) {
        view.last_measure = m;
        view.last_track = int16_t(t);
        // The cursor goes first: its exclusive-or in bit 2 would outlive the wipe.
        if (view.cursor_x != 0) {
            toggle_play_cursor(pane);
            view.cursor_x = 0;
        }
        set_draw_color(planes_0_and_1, 0);
        fill_box_columns(wipe_first_column, b + wipe_top, wipe_last_column, b + wipe_bottom);
        if (p.flow_stopped != 0) {
            set_draw_color(planes_0_to_2, flow_stop_colour);
            fill_box(244, b + 92, 249, b + 99);
        }
        draw_measure(pane, start);

        char name[3] = {};
        const int index = (12 - play.key_shift.load() % 12) % 12;
        name[0] = note_names[2 * index];
        name[1] = note_names[2 * index + 1];
        put_text(key_name_column, key_name_row[i], name, text_attribute(key_name_attribute));
    }
    move_play_cursor(pane, measure_step);
}

void draw_measure(int pane, uint16_t start) {
    const int b = base_of(pane);
    const int t = browser.panes[pane - 1].track;
    GraphPoint graphs[series_count] = {};
    picture_colour = -1;
    // x is the ticks walked, in pixels, plus the gaps of the bar lines.
    int32_t ticks = 0;
    int gaps = 0;
    int x = time_origin_x;
    // Every read past the track's bytes is a TrackEnd, so the walk ends there
    // at the latest.
    for (uint16_t pos = start; x <= last_event_x; pos = uint16_t(pos + event_size())) {
        const RcpEvent e = track_event(t, pos);
        ticks += event_delay(e);
        const uint8_t controller = uint8_t(e.gate);
        switch (e.command) {
        case Tempo:
            // A 3.0 rate can pass 255; the graph stays in its band.
            add_graph_point(b, graphs[tempo_series], tempo_series, x, e.gate > 255 ? 255 : e.gate);
            break;
        case ControlChange:
            if (controller == 1) add_graph_point(b, graphs[modulation_series], modulation_series, x, e.velocity);
            if (controller == 7) add_graph_point(b, graphs[volume_series], volume_series, x, e.velocity);
            if (controller == 11) add_graph_point(b, graphs[expression_series], expression_series, x, e.velocity);
            break;
        case PitchBend:
            add_graph_point(b, graphs[bend_series], bend_series, x, e.velocity);   // the high 7 bits
            break;
        case SameMeasure:
        case MeasureEnd:
            draw_bar_line(b, x);
            gaps += bar_gap;
            break;
        case TrackEnd:
            return;
        default:
            if (is_sounding_note(e)) draw_note(pane, x, e);
            break;
        }
        x = time_origin_x + tick_pixels(ticks) + gaps;
    }
}

void draw_syllable(int pane, int x, int n) {
    const int w = staff_place(n).step;
    // The lowest notes' heads stand on the syllable row: theirs go above
    // (24..30) or below (31..35) the head.
    int f = 0;
    if (n >= 24 && n <= 30) f = -1 - 2 * w;
    if (n >= 31 && n <= 35) f = 14 - 2 * w;
    const int y = base_of(pane) + syllable_row + f;
    const int c = (n + play.key_shift.load()) % 12;
    const Syllable& s = syllable_table[c];
    draw_pattern_layer(x - 3, y, s.pattern, s.layer, syllable_select);
    if (s.small_a) draw_pattern_layer(x + 5, y, syllable_glyphs_b, small_a, syllable_select);
    if (s.sharp) draw_pattern_layer(x + 6, c == 6 ? y - 3 : y - 1, head_glyphs, small_sharp, syllable_select);
}

void move_play_cursor(int pane, int step) {
    MeasureView& view = measure_views[pane - 1];
    const int nx = time_origin_x + step;
    if (view.cursor_x == nx) return;
    if (view.cursor_x != 0) toggle_play_cursor(pane);
    view.cursor_x = uint16_t(nx < last_cursor_x ? nx : last_cursor_x);
    toggle_play_cursor(pane);
}

void toggle_play_cursor(int pane) {
    const int b = base_of(pane);
    set_draw_color(exclusive_or_draw | planes_0_to_2, cursor_colour);
    draw_vline(measure_views[pane - 1].cursor_x, b + cursor_top, b + graph_base);
}

void measure_views_reset() {
    for (MeasureView& v : measure_views) v = MeasureView{};
}
