// The key reader: a PC/AT key press turned into the program's KeyCode.
//
// The BIOS gives a key as scan code * 256 + character. Keys with a character
// are that character (letters folded to lower case); the grey cursor and edit
// keys, whose character byte is 0xE0, get small control codes of their own;
// keys without a character (function keys) count as no key.
#pragma once

#include <cstdint>

// An 8-bit key code, 0 = no key. The codes of the grey keys and ESC:
using KeyCode = uint8_t;

constexpr KeyCode code_none = 0;
constexpr KeyCode code_page_up = 1;
constexpr KeyCode code_page_down = 2;
constexpr KeyCode code_insert = 3;
constexpr KeyCode code_delete = 4;
constexpr KeyCode code_home = 5;
constexpr KeyCode code_end = 6;
constexpr KeyCode code_escape = 27;
constexpr KeyCode code_right = 28;
constexpr KeyCode code_left = 29;
constexpr KeyCode code_up = 30;
constexpr KeyCode code_down = 31;

// Bit 8 of normalise_key's result: a shift key was down at the read.
constexpr uint16_t shift_bit = 0x100;

struct KeyReader {
    uint8_t shift_state = 0;      // 1 if a shift key was down at the last read
    uint8_t selected_track = 0;   // the track 0..35 a digit key chose (in the focused pane's half)
};
extern KeyReader key_reader;

// First stage of the key reader: bits 0..7 the key code before the letters
// are folded, bit 8 set while a shift key is down (also when no key came).
uint16_t normalise_key();
// The key reader of the main loop and the quit question; never waits. Sets
// shift_state, and selected_track for the digit keys.
KeyCode read_command_key();

// The mouse as browser keys, one a call (code_none when there is none): a
// wheel turn over a pane gives TAB first when the other pane has the focus,
// SPACE when the pane follows playback (a following pane drops cursor moves),
// then cursor up or down, with shift by measures; a click on the pane without
// the focus gives TAB. Sets shift_state for the key it gives.
KeyCode read_mouse_key();

// Power-on state of the key reader, for tests.
void keys_reset();
