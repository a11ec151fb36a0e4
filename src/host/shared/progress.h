// The progress of an export or a render on standard error, when that is a
// terminal: one line redrawn in place a few times a second (progress.cpp).
#pragma once

struct HostSettings;

// A run that makes files begins (making_files) or one that makes none: the
// bar is drawn from then on when standard error is a terminal.
void progress_start(const HostSettings& settings, bool making_files);
// The main loop reads the keyboard (offline): the bar is drawn again when a
// period has passed.
void host_progress_point();
// The run is over: the bar's line is cleared.
void progress_clear();
