// The script of a run: what the command line set to happen at given times
// from the run's start (--keys, --until, --screenshot, --screen-text), on the
// clock of whichever world runs it. The simulated world moves its virtual
// time to each of these in turn; the live one takes what has fallen due where
// its main thread comes by anyway (a key read, a pass of a busy wait). Main
// thread only.
#pragma once

#include <cstdint>

#include "machine/board_time.h"

struct HostSettings;

// A new run begins at time 0: the keys sorted by time, the dumps by time
// (pictures before texts at the same time). longest_run_ms: where a run
// without --until ends, with a line saying so (-1: it never does).
void script_start(const HostSettings& settings, int64_t longest_run_ms);
// When the next key is due, and the quit (time_never: none left).
BoardTime script_next_key();
BoardTime script_quit_time();
// When the next screen dump is due (time_never: none left).
BoardTime script_next_dump();
// Hands the keys and mouse actions due by now to the board, then the quit
// (as ESC with shift) once its time has come.
void script_take_due(BoardTime now);
// Writes the dumps due by now, with the screen as it stands; one that cannot
// be written is one line on standard error and an output that failed.
void script_write_dumps(BoardTime now);
// The song the program opened is fd: each dump still to come that names it
// is dropped, after a line saying so; true if there was one.
bool script_drop_dumps_of(int fd);
// Every output has been checked against the song: the dumps made before are
// written now, or, when the run is refused for its outputs, dropped with all
// those still to come. Until then a dump due is made and held.
void script_song_checked(bool refused);
// The run is over at now: the dumps due by then are written, and each one
// still to come is one line saying the run ended before it. A run that never
// came to a dump's chance (the song did not load) says nothing more.
void script_stop(BoardTime now);
