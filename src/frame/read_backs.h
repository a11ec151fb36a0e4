// What the host reads back from the program while a run goes on (the song
// time, the run's time, the sending track, the tick's length, where the song
// ends, its texts and its timebase): every read-back of the settings filled
// in, as the program's entry and every other driver of the program give them.
#pragma once

#include "machine/settings.h"

void set_read_backs(HostSettings& settings);
