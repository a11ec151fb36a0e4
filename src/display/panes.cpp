// Placeholder until the panes are written.
#include "display/panes.h"
void update_panes(uint8_t) {}
void refresh_measure_views() {}
