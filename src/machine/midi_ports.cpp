// The host's MIDI ports, as the command line lists them.
#include "machine/host_output.h"
#include "machine/settings.h"

void machine_list_midi_ports() { host_output().list_ports(); }
