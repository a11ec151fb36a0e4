// The live clock held still while the player is stopped (a terminal's Ctrl-Z
// stops the process): no tick runs from the hold on, and once it goes on the
// board's time goes on from where it stood, so that the song does too, not
// from where the host's clock has got to meanwhile. Main thread only.
#pragma once

// Returns once no tick runs.
void live_clock_hold();
void live_clock_go_on();
