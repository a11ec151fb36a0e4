// The keyboard display: the lamps of the keys sounding on each pane's track.
//
// The tick reports keys from the timer interrupt; drawing there is out of the
// question, so the reports wait in a small ring until the main loop draws
// them after the tick.
#include "display/keyboard_display.h"

#include "display/screen.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"

KeyboardDisplay keyboard_display;

namespace {

constexpr uint8_t lit_colour = 7;
constexpr uint8_t white_key_colour = 4;
constexpr uint8_t black_key_colour = 0;

// Positions 36..100 are the 65 keys, C on white key 0 to E on white key 37;
// everything below shows on the left mark (35), above on the right one (101).
constexpr int lowest_key = 36;
constexpr int highest_key = 100;

struct KeyLamp {
    int x = 0;                 // left edge; the lamp is 5 x 8 pixels
    int y = 0;                 // top edge
    uint8_t unlit_colour = 0;
};

KeyLamp key_lamp(int note, int keyboard) {
    const int track = browser.panes[keyboard].track;
    int p = note + keyboard_display.display_transpose[track];
    bool mark = false;
    if (p < lowest_key) { p = lowest_key - 1; mark = true; }
    if (p > highest_key) { p = highest_key + 1; mark = true; }
    const int octave = p / 12;
    int r = p % 12;
    if (r > 4) ++r;           // F..B count from 6, so that r / 2 is the white key
    const int white = r / 2;
    const int black = r % 2;
    KeyLamp lamp;
    lamp.x = 70 * octave + 10 * white + 5 * black + 44;
    lamp.y = keys_top[keyboard] + 18 - 12 * black;   // below the black keys, or on one
    lamp.unlit_colour = (mark || black) ? black_key_colour : white_key_colour;
    return lamp;
}

void draw_lamp(const KeyLamp& lamp, uint8_t colour) {
    set_draw_color(planes_0_to_2, colour);
    fill_box(lamp.x, lamp.y, lamp.x + 4, lamp.y + 7);
}

// The C key under which note 60 of the track shows: white key 0, 7, ... 35.
int middle_c_offset(int track) { return (keyboard_display.display_transpose[track] + 24) / 12 * 70; }

bool queue_entry(uint16_t entry) {
    if (keyboard_display.queue_count.load(std::memory_order_acquire) == key_queue_size) return false;
    const uint8_t w = keyboard_display.queue_write.load(std::memory_order_relaxed);
    keyboard_display.key_queue[w] = entry;
    keyboard_display.queue_write.store(uint8_t(w + 1 == key_queue_size ? 0 : w + 1), std::memory_order_relaxed);
    keyboard_display.queue_count.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

}  // namespace

void notify_key(int track, uint8_t value) {
    if (!screen_watched()) return;   // the lamps are only seen
    const uint16_t entry = value;
    if (track == browser.panes[1].track) {
        // The lower keyboard first, then the upper one if it shows the track too.
        if (!queue_entry(entry | key_entry_lower)) return;
        if (track == browser.panes[0].track) queue_entry(entry);
    } else if (track == browser.panes[0].track) {
        queue_entry(entry);
    }
}

void refresh_keyboards() {
    while (keyboard_display.queue_count.load(std::memory_order_acquire) != 0) {
        const uint8_t r = keyboard_display.queue_read.load(std::memory_order_relaxed);
        const uint16_t entry = keyboard_display.key_queue[r];
        keyboard_display.queue_read.store(uint8_t(r + 1 == key_queue_size ? 0 : r + 1), std::memory_order_relaxed);
        // Only now may the producer reuse the slot.
        keyboard_display.queue_count.fetch_sub(1, std::memory_order_acq_rel);
        const int note = entry & 0x7F;
        const int keyboard = entry >> 8;
        if (entry & key_entry_down) {
            draw_key_down(note, keyboard);
        } else {
            draw_key_up(note, keyboard);
        }
    }
}

void draw_key_down(int note, int keyboard) { draw_lamp(key_lamp(note, keyboard), lit_colour); }

void draw_key_up(int note, int keyboard) {
    const KeyLamp lamp = key_lamp(note, keyboard);
    draw_lamp(lamp, lamp.unlit_colour);
}

void clear_keyboard(int keyboard) {
    if (!screen_watched()) return;
    for (int note = 0; note <= 126; ++note) draw_key_up(note, keyboard);
}

void mark_middle_c(int keyboard) {
    if (!screen_watched()) return;
    const int y = keys_top[keyboard] + 26;   // the bottom row of the keyboard
    set_draw_color(planes_0_to_2, white_key_colour);
    for (int i = 0; i < 6; ++i) draw_hline(254 + 70 * i, 258 + 70 * i, y);
    const int m = middle_c_offset(browser.panes[keyboard].track);
    set_draw_color(planes_0_to_2, black_key_colour);
    draw_hline(254 + m, 258 + m, y);
}

void transpose_display(int track, TransposeDirection direction) {
    int8_t& t = keyboard_display.display_transpose[track];
    if (direction == TransposeDirection::down) {
        if (t >= -12) t = int8_t(t - 12);
    } else {
        if (t <= 24) t = int8_t(t + 12);
    }
    play.key_changed.store(1);
}

void release_all_notes() {
    for (int t = 0; t < song_track_count(); ++t) {
        const TrackPlayState& track = play_state[t];
        for (int s = 0; s < slot_count; ++s) {
            const NoteSlot& slot = track.slots[s];
            if (slot.gate_left == 0) continue;
            // A note-on with velocity 0 ends the note.
            midi_send_port_byte(track.port, uint16_t(0x90 + track.channel));
            midi_send_port_byte(track.port, slot.note);
            midi_send_port_byte(track.port, 0);
            notify_key(t, slot.note);
            refresh_keyboards();
        }
    }
}

void keyboard_display_reset() {
    keyboard_display.queue_count.store(0);
    keyboard_display.queue_write.store(0);
    keyboard_display.queue_read.store(0);
    for (uint16_t& e : keyboard_display.key_queue) e = 0;
    for (int8_t& t : keyboard_display.display_transpose) t = 0;
}
