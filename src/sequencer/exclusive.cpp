// Placeholder until the exclusive messages are written.
#include "sequencer/exclusive.h"
void send_reset_message() {}
