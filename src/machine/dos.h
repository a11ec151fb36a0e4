// The DOS of the machine, as the machine itself sees it: the program reaches
// files, memory and the console through services.h; this is the reset.
#pragma once

// Power-on: the song file closed, every memory block given back.
void dos_reset();
