// Placeholder until the MIDI port is written.
#include "midi/midi_port.h"
uint16_t port_kind = 0;
uint16_t serial_base = 0x3F8;
void midi_open() {}
void midi_send_byte(uint16_t) {}
void midi_close() {}
