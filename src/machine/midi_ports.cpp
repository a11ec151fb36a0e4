// The host's MIDI ports, as the command line lists them.
#include "machine/host/midi_out.h"
#include "machine/settings.h"

void machine_list_midi_ports() { host_list_midi_ports(); }
