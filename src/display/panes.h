// The browser panes: key handling and the drawing of both panes.
#pragma once

#include <cstdint>

// Handles a browser key (0 for none) and redraws what has changed.
void update_panes(uint8_t key);
// Brings both measure views up to date.
void refresh_measure_views();
