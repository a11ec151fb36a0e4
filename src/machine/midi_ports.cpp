// The host's MIDI ports, as the command line lists them.
#include "machine/host_output.h"
#include "machine/settings.h"

#include <string>

void machine_list_midi_ports() { host_output().list_ports(); }

bool machine_soundfont_loads(const std::string& name, std::string& why) {
    return host_output().soundfont_loads == nullptr || host_output().soundfont_loads(name, why);
}
