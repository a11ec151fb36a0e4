// An external MIDI port: through RtMidi on the desktop (host/desktop/port_rtmidi.cpp),
// the page's Web MIDI port (host/web/web_sinks.cpp).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/shared/midi_out.h"

// Opens the output port named by number or by a part of its name (any case).
// Nullptr, after one line listing the ports there are, when it is not found.
std::unique_ptr<MidiSink> make_port_sink(const std::string& name_or_number);
// Prints "N: name" for each output port, or that there is none.
void port_list(std::FILE* out);
