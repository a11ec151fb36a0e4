// Placeholder until the window is written.
#include "machine/host/window.h"
bool window_open(const HostSettings&) { return false; }
void window_close() {}
void window_poll() {}
