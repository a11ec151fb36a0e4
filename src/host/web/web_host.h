// The page behind the board: what the web host asks of the page's script
// (web/kavel.js), which fills Module.kavelHost. Under node, offline, none of
// it is called but the clock.
#pragma once

#include <cstddef>
#include <cstdint>

// The page's audio clock as virtual microseconds: how far the sound the page
// plays has come in the run's own time (below 0 before the run's time 0 is
// heard). False when there is no page to pace the run (node).
bool web_audio_now_us(int64_t& us);
// How far virtual time may run ahead of the audio clock, microseconds (more
// while the tab is hidden, where the page's timers come a second late).
int64_t web_lead_us();
// A whole MIDI message for the page's synthesizer or its Web MIDI ports, with
// the virtual time it is due at, the interface it went out on (0 port A, 1
// port B) and the sequencer's tick_count when it went.
void web_midi_message(const uint8_t* bytes, size_t length, int64_t time_us, uint8_t port, uint32_t tick_count);
// The main loop reads the keyboard at virtual_ms (the moment the offline
// world writes its screen dumps).
void web_key_read(int64_t virtual_ms);
