// Placeholder until the keyboard display is written.
#include "display/keyboard_display.h"
void notify_key(int, uint8_t) {}
