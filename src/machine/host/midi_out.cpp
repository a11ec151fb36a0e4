// Placeholder until the MIDI sinks are written.
#include "machine/host/midi_out.h"
void host_midi_start(const HostSettings&) {}
void host_midi_prepare() {}
void host_midi_stop() {}
void host_mpu_byte(uint8_t) {}
void host_serial_byte(uint16_t, uint8_t, uint32_t) {}
void host_list_midi_ports() {}
