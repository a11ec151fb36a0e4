// Placeholder until the screen is written.
#include "display/screen.h"
BrowserPane panes[pane_count] = {{0, 0, 0, 1, -1}, {1, 0, 0, 1, -1}};
uint16_t focus = 0;
void screen_setup() {}
void screen_restore() {}
void draw_pane_frame(int) {}
void draw_titles() {}
void reset_screen_state() {}
