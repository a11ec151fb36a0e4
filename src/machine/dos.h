// The DOS of the machine, as the machine itself sees it: the program reaches
// files, memory and the console through services.h; this is the reset.
#pragma once

// Power-on: the song file closed, every memory block given back.
void dos_reset();
// The console's lines go to standard error instead of standard output: an
// output of the run (a capture, a MIDI file) is being written there.
void dos_console_on_stderr(bool on);
