// The BIOS keyboard: a small buffer of key words (scan code * 256 + character,
// 0xE0 for the grey keys) and the shift state. The host (window, signals,
// offline script) puts keys in; read_key() takes them out.
#pragma once

#include <cstdint>

// As the BIOS ring at 0040:001E: 16 words, head == tail meaning empty, so it
// holds 15 keys; a key that finds it full is dropped (the BIOS beeps).
constexpr int bios_key_buffer_size = 16;

// Host side: a key went down (with shift held or not).
void keyboard_push(uint16_t bios_key, bool shift);
// Host side: the state of the shift keys changed.
void keyboard_set_shift(bool held);
// Host side: quit as ESC with shift would (window closed, --until, the
// signals that quit).
// From then on every read_key gives ESC (0x011B) with shift held, so that no
// question the program asks can swallow it.
void keyboard_request_quit();
// The same from a signal handler: only sets a flag (async-signal-safe), which
// the next read_key turns into keyboard_request_quit().
void keyboard_signal_quit();
// Whether the host has asked for the quit since the last reset.
bool keyboard_quit_requested();
// Whether a key of this word waits in the buffer (the host's own waits
// give way to ESC).
bool keyboard_holds(uint16_t bios_key);
void keyboard_reset();
