// The BIOS keyboard: a small buffer of key words (scan code * 256 + character,
// 0xE0 for the grey keys) and the shift state. The host (window, signals,
// offline script) puts keys in; read_key() takes them out.
#pragma once

#include <cstdint>

constexpr int bios_key_buffer_size = 16;   // as the BIOS ring; a key that finds it full is dropped

// Host side: a key went down (with shift held or not).
void keyboard_push(uint16_t bios_key, bool shift);
// Host side: the state of the shift keys changed.
void keyboard_set_shift(bool held);
// Host side: quit as ESC with shift would (window closed, SIGINT, SIGTERM).
void keyboard_request_quit();
void keyboard_reset();
