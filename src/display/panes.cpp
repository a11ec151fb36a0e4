// The browser panes: the command handler of the browser keys and the drawing
// of one pane with its heading.
#include "display/panes.h"


#include "display/keyboard_display.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "machine/services.h"
#include "sequencer/play_state.h"
#include "song/song_image.h"

uint16_t force_redraw = 0;

namespace {

constexpr int track_number_column = 31;
constexpr uint8_t track_number_attribute = 0x21;   // blue
constexpr int comment_column = 44;
constexpr uint8_t comment_attribute = 0xC1;        // yellow

// The flow-stop mark beside the staff: green while the pane stands still.
constexpr uint8_t flow_stop_colour = 3;

// The track number and the track's comment on the pane's heading row. The
// comment is 36 bytes of Shift-JIS; 0 bytes show as spaces so that nothing of
// the previous track's comment stays, and a first byte of a two-byte character
// cut off at the end shows as a space.
void draw_heading(int pane_index, int track) {
    const int row = heading_row[pane_index];
    char number[8];
    format_text(number, "%2d ", track + 1);
    put_text(track_number_column, row, number, text_attribute(track_number_attribute));

    char comment[track_comment_size + 1];
    copy_shown_text(comment, track_header(track).comment, track_comment_size);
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
    panes[pane_index].track = int16_t(track);
    play_state_unlock();
}

}  // namespace

uint16_t play_position(int track) {
    const TrackPlayState& s = play_state[track];
    // Playing a referenced measure: the cursor stays on the reference.
    if (s.same_measure_return != no_position) return s.same_measure_return;
    uint16_t pos = s.event_pos;
    if (s.finished.load(std::memory_order_relaxed)) return pos;   // stays on its TrackEnd
    // One event back, over the Continuation events that carry the data of the
    // event before them. Stepping back off a SameMeasure reference is one step
    // into the measure before it, wherever that lands, as the list walks do.
    if (pos > first_event_offset && track_event(track, pos).command == SameMeasure) {
        return uint16_t(pos - event_size);
    }
    while (pos > first_event_offset) {
        pos = uint16_t(pos - event_size);
        if (track_event(track, pos).command != Continuation) break;
    }
    return pos;
}

void update_panes(uint8_t key) {
    uint8_t pane_keys[pane_count] = {0, 0};
    if (key == key_tab) {
        focus = uint16_t(1 - focus);
        selected_track = uint8_t(panes[focus].track);   // so that the next update keeps it
        for (int i = 0; i < pane_count; ++i) {
            const uint8_t attribute = i == focus ? focused_label_attribute : unfocused_label_attribute;
            put_text(memo_label_column, heading_row[i], memo_label, text_attribute(attribute));
        }
    } else {
        if (panes[focus].track != selected_track) set_track(focus, selected_track);
        pane_keys[focus] = key;
    }
    force_redraw = 0;
    draw_pane(1, pane_keys[0]);
    draw_pane(2, pane_keys[1]);
}

void draw_pane(int pane, uint8_t key) {
    const int i = pane - 1;
    BrowserPane& p = panes[i];
    const int t = p.track;

    // One state of the track: the tick must not fall between these reads.
    play_state_lock();
    const uint16_t position = play_position(t);
    const int16_t measure = int16_t(play_state[t].measure_number);
    play_state_unlock();

    switch (key) {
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
        if (song_stopped.load() == 0) {
            song_stopped.store(1);
            wait_tick_idle();      // no tick may send while the note-offs go out
            release_all_notes();
            put_text(0, 0, stop_text, text_attribute(title_attribute));
        } else {
            song_stopped.store(0);
            put_text(0, 0, title_text, text_attribute(title_attribute));
        }
        break;
    default:
        if (p.shown_track == t && force_redraw == 0 && (position == p.cursor_event || p.flow_stopped)) {
            return;   // up to date
        }
        break;
    }

    if (p.shown_track != t || key_changed.load() != 0) {
        p.shown_track = int16_t(t);
        draw_heading(i, t);
        clear_keyboard(i);
        mark_middle_c(i);
        p.cursor_event = position;
        p.cursor_measure = measure;
    } else if (!p.flow_stopped) {
        p.cursor_event = position;
        p.cursor_measure = measure;
    }
}
