// What the host reads back from the program while a run goes on (the song
// time, the run's time, the sending track, the tick's length, where the song
// ends, its texts and its timebase): the machine's program probe set, once,
// as the program's entry and every other driver of the program set it.
#pragma once

#include "machine/settings.h"

void set_read_backs();
