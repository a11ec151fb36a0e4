// SDL's key and text events to BIOS key words (scan code * 256 + character),
// one event at a time: a pure step with its state, which the window feeds
// and a test can drive with events of its own making.
//
// Keys without a character (ESC, TAB, Enter, the grey keys with character
// 0xE0, the function keys with character 0, the number pad without num lock)
// come from the key events; printable characters come from the text events,
// as typed on the user's layout, with the scan code that key has on a US
// keyboard (a number pad key keeps its own). Shift with the digit keys 1..8
// gives the digit with shift held on any layout, since the program picks
// tracks 11..18 with them; control with a letter gives the control character.
#pragma once

#include <SDL.h>

#include <cstdint>

// Between a key event and the text event SDL makes of it.
struct KeyState {
    uint8_t pending_scan = 0;   // scan code of a number pad key whose character follows as text
    bool swallow_text = false;  // the key already went in; drop the text SDL makes of it
    bool text_pending = false;  // a key went down whose character follows as text
    bool text_shift = false;    // shift as it was when that key went down
};

struct BiosKey {
    uint16_t word = 0;
    bool shift = false;         // shift held with it
};

// What one event gives.
struct KeyStep {
    BiosKey keys[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    int count = 0;
    bool toggle_fullscreen = false;   // F11, not repeated
};

// An SDL_KEYDOWN or SDL_TEXTINPUT event (others give nothing). shift_now:
// shift as SDL holds it now, for text that no key event announced.
KeyStep key_step(KeyState& state, const SDL_Event& event, bool shift_now);
