// The measure views of the two panes.
#include "display/panes.h"

// The frames stay as screen_setup drew them; there is no measure picture to
// move yet.
void refresh_measure_views() {}
