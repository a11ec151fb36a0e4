// The tick: the MIDI clock, song time, gates and the dispatch of every due
// event of the 18 tracks.
#pragma once

// Called by the timer interrupt once per tick; never re-entered.
void run_tick();
