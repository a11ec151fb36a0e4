// The mouse driver: the wheel and the left button over the screen, as a few
// events with the pixel row the pointer stood on. The host (window events
// live, the key script offline) puts them in; read_mouse() takes them out.
#pragma once

#include <cstdint>

#include "machine/services.h"

constexpr int mouse_buffer_size = 8;   // an event that finds it full is dropped

// Host side: the wheel turned or the button went down at pixel row y.
void mouse_push(MouseAction action, int y, bool shift);
void mouse_reset();
