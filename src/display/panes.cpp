// The browser panes: the command handler of the browser keys and the drawing
// of one pane with its heading and its event lines.
//
// A pane follows playback (its cursor is the event its track dispatched last)
// or stands still, and then the cursor keys walk its cursor through the
// track. Each drawing lays out 11 text lines (19 in the small font) around
// the cursor, which stands on line 5 (9) once enough events precede it.
#include <atomic>

#include "display/panes.h"

#include "display/event_line.h"
#include "display/keyboard_display.h"
#include "display/memo_pages.h"
#include "display/screen.h"
#include "display/small_font.h"
#include "frame/keys.h"
#include "machine/services.h"
#include "sequencer/play_state.h"
#include "song/song_image.h"

BrowserState browser;

namespace {

constexpr int track_number_column = 31;
constexpr uint8_t track_number_attribute = 0x21;   // blue
constexpr int port_column = 34;
constexpr int comment_column = 44;
constexpr uint8_t comment_attribute = 0xC1;        // yellow
constexpr uint8_t line_attribute = 0x21;           // blue
constexpr uint8_t cursor_attribute = 0x25;         // blue, reverse
constexpr int text_lines = 11;
constexpr int small_font_lines = 19;
constexpr int small_line_height = 9;
constexpr int small_first_line = 11;   // pixel rows below pane_base

// The event areas, x 0..239 (text columns 0..29).
constexpr int area_last_column = 29;

// The flow-stop mark beside the staff: green while the pane stands still.
constexpr uint8_t flow_stop_colour = 3;

// The port cell of a pane's heading: "A", "B" or "off" (a two-port song only).
void draw_port_label(int pane_index, const char* label) {
    browser.panes[pane_index].shown_port = label[0];
    put_text(port_column, heading_row[pane_index], label, text_attribute(track_number_attribute));
}

// The track number and the track's comment on the pane's heading row. The
// comment is 36 bytes of Shift-JIS; 0 bytes show as spaces so that nothing of
// the previous track's comment stays, and a first byte of a two-byte character
// cut off at the end shows as a space.
void draw_heading(int pane_index, int track, const char* port_label) {
    const int row = heading_row[pane_index];
    char number[8];
    format_text(number, "%2d ", track + 1);
    put_text(track_number_column, row, number, text_attribute(track_number_attribute));
    // A song with two ports names the track's port beside its number, or
    // "off" for a track that sends nothing.
    if (port_label != nullptr) draw_port_label(pane_index, port_label);

    char comment[track_comment_size + 1];
    copy_shown_text(comment, track_comment(track), track_comment_size);
    put_text(comment_column, row, comment, text_attribute(comment_attribute));
}

void draw_flow_stop_mark(int pane_index, bool stopped) {
    const int b = pane_base[pane_index];
    set_draw_color(planes_0_to_2, stopped ? flow_stop_colour : 0);
    fill_box(244, b + 92, 249, b + 99);
}

void set_track(int pane_index, int track) {
    // The timer interrupt reads the pane's track in notify_key under this lock.
    play_state_lock();
    browser.panes[pane_index].track = int16_t(track);
    play_state_unlock();
}

void erase_event_areas(int y1, int y2) {
    set_draw_color(all_planes, 0);
    fill_box_columns(0, y1, area_last_column, y2);
}

uint8_t command_at(const EventWalk& w) { return track_event(w.track, w.position).command; }

// The cursor keys of a pane that stands still: a line up or down, or with
// shift to the first event of the previous or next measure.
void move_cursor(BrowserPane& p, uint8_t key) {
    EventWalk w{p.track, p.cursor_event, p.cursor_measure, 1, 0};
    if (key == code_up) {
        if (key_reader.shift_state == 1) {
            walk_to_measure_start(w);
            walk_back(w);
            walk_to_measure_start(w);
        } else {
            walk_back(w);
        }
    } else if (key_reader.shift_state == 1) {
        for (;;) {
            if (command_at(w) >= TrackEnd) break;
            walk_next(w);
            if (w.measure != p.cursor_measure) break;
        }
    } else {
        walk_next(w);
    }
    p.cursor_event = w.position;
    p.cursor_measure = w.measure;
}

void toggle_song_stop() {
    if (play.song_stopped.load() == 0) {
        play.song_stopped.store(1);
        wait_tick_idle();      // no tick may send while the note-offs go out
        release_all_notes();
        put_text(0, 0, stop_text, text_attribute(title_attribute));
    } else {
        play.song_stopped.store(0);
        put_text(0, 0, title_text, text_attribute(title_attribute));
    }
}

// The lines of pane i around its cursor.
void draw_lines(int i, const BrowserPane& p) {
    const int n = browser.small_font ? small_font_lines : text_lines;
    EventWalk w = walk_to_first_line(p.track, p.cursor_event, p.cursor_measure, n);

    PreviousLine previous;
    for (int k = 0; k < n; ++k) {
        const EventLine line = format_event_line(w, previous);
        const bool on_cursor = w.position == p.cursor_event && command_at(w) != TrackEnd;
        const uint8_t attribute = on_cursor ? cursor_attribute : line_attribute;
        if (browser.small_font) {
            draw_small_text(0, pane_base[i] + small_first_line + small_line_height * k, line.text, attribute);
        } else {
            put_text(0, heading_row[i] + 1 + k, line.text, text_attribute(attribute));
        }
        walk_next(w);
    }
}

}  // namespace

uint16_t play_position(int track) {
    const TrackPlayState& s = play_state[track];
    // Playing a referenced measure: the cursor stays on the reference.
    if (s.same_measure_return != no_position) return s.same_measure_return;
    if (s.finished.load(std::memory_order_relaxed)) return s.event_pos;   // stays on its TrackEnd
    EventWalk w{int16_t(track), s.event_pos, 0, 1, 0};
    walk_back(w);
    return w.position;
}

void update_panes(uint8_t key) {
    // The panes' cursors follow the song for the eye and for the keys that
    // move them or play from them: with neither, nothing reads them.
    if (!screen_watched() && !keys_expected()) return;
    uint8_t pane_keys[pane_count] = {0, 0};
    if (key == key_tab) {
        browser.focus = uint16_t(1 - browser.focus);
        key_reader.selected_track = uint8_t(browser.panes[browser.focus].track);   // so that the next update keeps it
        for (int i = 0; i < pane_count; ++i) {
            const uint8_t attribute = i == browser.focus ? focused_label_attribute : unfocused_label_attribute;
            put_text(memo_label_column, heading_row[i], memo_label, text_attribute(attribute));
        }
    } else {
        if (key == track_half_key && song_track_count() > tracks_per_half) {
            key_reader.selected_track = uint8_t((key_reader.selected_track + tracks_per_half) % (2 * tracks_per_half));
        }
        if (browser.panes[browser.focus].track != key_reader.selected_track) set_track(browser.focus, key_reader.selected_track);
        pane_keys[browser.focus] = key;
        // The track memo page shows the half of the focused pane's track.
        if (key == track_half_key && browser.page == page_track_memo) {
            erase_event_areas(32, 400);
            show_track_memo_page();
        }
    }

    if (key == track_memo_key || key == song_memo_key) {
        erase_event_areas(32, 400);
        if (key == track_memo_key && browser.page != page_track_memo) {
            show_track_memo_page();
            browser.page = page_track_memo;
        } else if (key == song_memo_key && browser.page != page_song_memo) {
            show_song_memo_page();
            browser.page = page_song_memo;
        } else {
            // Back to the lists: the change of font below, done twice over,
            // prepares the areas for the font in use.
            for (int i = 0; i < pane_count; ++i) {
                put_text(0, heading_row[i], column_heading, text_attribute(column_heading_attribute));
            }
            browser.small_font = uint16_t(1 - browser.small_font);
            browser.page = page_lists;
            key = font_key;
        }
    }
    browser.force_redraw = 0;

    if (key == font_key) {
        if (browser.page != page_lists) return;
        browser.force_redraw = 1;
        if (browser.small_font == 0) {
            // Text lines on screen, the small font next: a blank text layer.
            char blank[area_last_column + 2];
            for (int c = 0; c <= area_last_column; ++c) blank[c] = ' ';
            blank[area_last_column + 1] = 0;
            for (int i = 0; i < pane_count; ++i) {
                for (int r = 1; r <= text_lines; ++r) {
                    put_text(0, heading_row[i] + r, blank, text_attribute(line_attribute));
                }
            }
        } else {
            erase_event_areas(32, 207);
            erase_event_areas(224, 399);
        }
        browser.small_font = uint16_t(1 - browser.small_font);
    }

    draw_pane(1, pane_keys[0]);
    draw_pane(2, pane_keys[1]);
}

void draw_pane(int pane, uint8_t key) {
    const int i = pane - 1;
    BrowserPane& p = browser.panes[i];
    const int t = p.track;

    // One state of the track: the tick must not fall between these reads,
    // and nothing is drawn while the tick is held off.
    play_state_lock();
    const uint16_t position = play_position(t);
    const int16_t measure = int16_t(play_state[t].measure_number);
    const char* port_label = song_has_ports() ? track_port_label(t) : nullptr;
    play_state_unlock();
    // A MidiChannel event moves a track to the other port or gives it a channel.
    if (port_label != nullptr && p.shown_track == t && p.shown_port != port_label[0]) draw_port_label(i, port_label);

    switch (key) {
    case code_up:
    case code_down:
        if (p.cursor_event != 0) move_cursor(p, key);   // nothing to move before the first drawing
        break;
    case flow_stop_key:
        p.flow_stopped = uint8_t(1 - p.flow_stopped);
        draw_flow_stop_mark(i, p.flow_stopped != 0);
        break;
    case octave_down_key:
        transpose_display(t, TransposeDirection::down);
        break;
    case octave_up_key:
        transpose_display(t, TransposeDirection::up);
        break;
    case rhythm_names_key:
        play_state[t].rhythm_flag ^= 0x80;
        break;
    case song_stop_key:
        toggle_song_stop();
        break;
    default:
        if (p.shown_track == t && browser.force_redraw == 0 && (position == p.cursor_event || p.flow_stopped)) {
            return;   // up to date
        }
        break;
    }

    if (p.shown_track != t || play.key_changed.load() != 0) {
        p.shown_track = int16_t(t);
        draw_heading(i, t, port_label);
        clear_keyboard(i);
        mark_middle_c(i);
        p.cursor_event = position;
        p.cursor_measure = measure;
    } else if (!p.flow_stopped) {
        // A following pane drops any cursor move at once.
        p.cursor_event = position;
        p.cursor_measure = measure;
    }

    if (browser.page != page_lists) return;   // the event areas belong to the page
    // The lines are only a picture of the track and its cursor.
    if (!screen_watched()) return;
    draw_lines(i, p);
}

void browser_reset() { browser = BrowserState{}; }

const char* track_port_label(int track) {
    const TrackPlayState& ts = play_state[track];
    if (ts.no_output != 0) return "off";
    return ts.port != 0 ? "B  " : "A  ";
}
