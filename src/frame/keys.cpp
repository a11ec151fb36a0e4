// Placeholder until the key reader is written.
#include "frame/keys.h"
uint8_t shift_state = 0;
uint8_t selected_track = 0;
