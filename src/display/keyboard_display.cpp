// Placeholder until the keyboard display is written.
#include "display/keyboard_display.h"
void notify_key(int, uint8_t) {}
void refresh_keyboards() {}
void clear_keyboard(int) {}
void mark_middle_c(int) {}
void release_all_notes() {}
