// Placeholder until the keyboard is written.
#include "machine/keyboard.h"
#include "machine/services.h"
uint16_t read_key() { return 0; }
bool shift_held() { return false; }
void keyboard_push(uint16_t, bool) {}
void keyboard_set_shift(bool) {}
void keyboard_request_quit() {}
void keyboard_reset() {}
