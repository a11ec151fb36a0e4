// The main routine: start-up in its fixed order, the play loop with the
// global commands, and the quit sequence.
#pragma once

// Returns the exit status: 0 after a normal quit, 1 when loading failed.
int run_player(int argc, char** argv);

// Whether the last run_player ended by ESC with shift (no question asked).
bool quit_with_shift();

// Asks "End? [Y/N]" on the title line unless shift was down with the ESC that
// led here; 1 = end, 0 = go on.
int confirm_quit();
