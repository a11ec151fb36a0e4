// Placeholder until the tick is written.
#include "sequencer/tick.h"
void run_tick() {}
