// The key reader.
#include "frame/keys.h"

#include "display/panes.h"
#include "display/screen.h"
#include "machine/services.h"

KeyReader key_reader;

namespace {

// The BIOS marks the grey keys (the cursor block apart from the number pad)
// with 0xE0 in the character byte; the scan code tells them apart.
constexpr uint8_t grey_key_marker = 0xE0;

struct GreyKey {
    uint8_t scan_code;
    KeyCode code;
};

constexpr GreyKey grey_keys[] = {
    {0x47, code_home},   {0x48, code_up},        {0x49, code_page_up}, {0x4B, code_left},
    {0x4D, code_right},  {0x4F, code_end},       {0x50, code_down},    {0x51, code_page_down},
    {0x52, code_insert}, {0x53, code_delete},
};

KeyCode grey_key_code(uint8_t scan_code) {
    for (const GreyKey& g : grey_keys) {
        if (g.scan_code == scan_code) return g.code;
    }
    return code_none;
}

// Tracks chosen by "9", "0" and by the characters that shift with 1..8 gives
// on the Japanese layout (! " # $ % & ' ( for tracks 11..18).
constexpr uint8_t shifted_digit_first = 0x21;
constexpr uint8_t shifted_digit_last = 0x28;
constexpr uint8_t upper_track_first = 10;   // shift+1 chooses track index 10 (track 11)

// The keys of one mouse event, given out one a call.
struct MouseKeys {
    KeyCode code[3] = {};
    uint8_t shift[3] = {};
    int count = 0;
    int next = 0;

    void add(KeyCode c, bool with_shift) {
        code[count] = c;
        shift[count] = with_shift ? 1 : 0;
        ++count;
    }
};
MouseKeys mouse_keys;

int pane_at(int y) {
    for (int i = 0; i < pane_count; ++i) {
        if (y >= pane_top[i] && y < pane_top[i] + pane_height) return i;
    }
    return -1;
}

}  // namespace

KeyCode read_mouse_key() {
    if (mouse_keys.next == mouse_keys.count) {
        mouse_keys = MouseKeys{};
        const MouseEvent e = read_mouse();
        const int pane = pane_at(e.y);
        if (e.action == MouseAction::none || pane < 0) return code_none;
        if (pane != browser.focus) mouse_keys.add(key_tab, false);
        if (e.action != MouseAction::click) {
            if (browser.panes[pane].flow_stopped == 0) mouse_keys.add(flow_stop_key, false);
            mouse_keys.add(e.action == MouseAction::wheel_up ? code_up : code_down, e.shift);
        }
        if (mouse_keys.count == 0) return code_none;
    }
    key_reader.shift_state = mouse_keys.shift[mouse_keys.next];
    return mouse_keys.code[mouse_keys.next++];
}

uint16_t normalise_key() {
    uint16_t key = read_key();
    uint16_t v = 0;
    if (key != 0) {
        uint8_t character = uint8_t(key & 0xFF);
        uint8_t scan_code = uint8_t(key >> 8);
        v = character == grey_key_marker ? grey_key_code(scan_code) : character;
    }
    if (shift_held()) v |= shift_bit;
    return v;
}

KeyCode read_command_key() {
    uint16_t v = normalise_key();
    key_reader.shift_state = (v & shift_bit) ? 1 : 0;
    KeyCode c = KeyCode(v & 0xFF);
    if (c >= '1' && c <= '8') {
        key_reader.selected_track = uint8_t(c - '1' + (key_reader.shift_state ? upper_track_first : 0));
    } else if (c >= 'A' && c <= 'Z') {
        c = KeyCode(c + ('a' - 'A'));
    }
    if (c == '9') {
        key_reader.selected_track = 8;
    } else if (c == '0') {
        key_reader.selected_track = 9;
    } else if (c >= shifted_digit_first && c <= shifted_digit_last) {
        key_reader.selected_track = uint8_t(c - shifted_digit_first + upper_track_first);
    }
    return c;
}

void keys_reset() {
    key_reader = {};
    mouse_keys = MouseKeys{};
}
