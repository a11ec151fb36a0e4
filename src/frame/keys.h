// The key reader: a PC/AT key press turned into the program's KeyCode.
#pragma once

#include <cstdint>

extern uint8_t shift_state;      // 1 if a shift key was down at the last read
extern uint8_t selected_track;   // the track 0..17 a digit key chose
