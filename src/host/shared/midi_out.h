// Where the bytes of the virtual MIDI interfaces go on the host.
//
// The virtual MPU-401 (in UART mode) and the virtual 8250 hand every byte they
// send to these calls. A MIDI stream parser turns the bytes into whole
// messages for the capture file and for the sinks that need whole messages
// (built-in synthesizer, external port); the serial sink takes the raw bytes.
// A sink that cannot start, or fails later, never stops the player: one line
// on standard error, and its bytes are dropped from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "machine/host_output.h"

struct HostSettings;

// A whole MIDI message as the interface sent it.
struct MidiMessage {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    int64_t time_us = 0;      // when its first byte went out
    // When the program meant it to go out (machine_due_us: the due time of
    // the tick that sent it, and the wire's time for the bytes before it).
    int64_t due_us = 0;
    uint32_t tick_count = 0;  // the sequencer's tick_count at that moment
    uint8_t port = 0;         // the interface it went out on: 0 port A, 1 port B
};

// One host backend for MIDI messages.
class MidiSink {
public:
    virtual ~MidiSink() = default;
    virtual void message(const MidiMessage& m) = 0;
};

// The routing every host has (platform_output.cpp puts these in the board's
// output table; the host's tests call them directly).
//
// Chooses the sinks once, at machine_start: capture file if asked for; in the
// live world the built-in synthesizer, or the external port (--port);
// offline the MIDI file (--export) and the WAV file (--render). False, after
// its one line, when one of those files cannot be made.
bool host_midi_start(const HostSettings& settings);
// The program has opened a MIDI interface (an MPU-401 went into UART mode,
// or a UART was programmed): the moment to start the output sink (load the
// SoundFont, open the audio or the port), on the main thread, before the timer
// runs. Called again on later opens; only the first of each MPU-401 and of
// the UARTs does anything. Offline it starts nothing, but an opened port B
// still gives the capture its port column.
void host_midi_prepare(MidiInterface which);
// The run is over (the program's quit sequence has run, or the process is
// ending under it): all notes off and all sound off on every channel of each
// interface that sent anything, through its stream as the program's bytes
// went, so that the capture shows them last.
void host_midi_silence();
// Between two songs of a list: each wire's stream ends (a message still open
// is kept as it is) and the next song's bytes start afresh; the sinks stay.
void host_midi_next_song();
// Flushes and closes every sink. The MIDI and WAV files are written out only
// with write_files (the run completed) and are otherwise left unmade; false
// when one that was to be written could not be.
bool host_midi_stop(bool write_files = false);

// PIT channel 0 was given a new count: the program has set a tempo.
void host_timer_loaded();
// Offline, at the main loop's key reads: a render that a WAV file cannot hold
// is refused (one line) as soon as the song's length is known.
void host_render_length_point();
// The program opened its song file (fd): a file to be made (or the capture)
// that is the song itself is refused, and the run is ended.
void host_song_opened(int fd);
// Whether the SoundFont loads (a synthesizer without audio output tries it).
bool host_soundfont_loads(const std::string& name, std::string& why);

// A byte that an interface sent, to the routing of its kind (below).
void host_midi_byte(const MidiByteOut& out);
// A byte that an MPU-401 sent on its MIDI out (UART mode): mpu 0 port A, 1
// port B; due at board time due (time_unstamped: the running code's due time).
void host_mpu_byte(uint8_t byte, int mpu = 0, BoardTime due = time_unstamped);
// A byte that the 8250 UART at base sent; bits_per_second as programmed.
void host_serial_byte(uint16_t base, uint8_t byte, uint32_t bits_per_second,
                      BoardTime due = time_unstamped);

// The external MIDI ports the host sees, one line each, for --list-ports.
void host_list_midi_ports();

// Tests: the clock the capture lines take their times from (machine_time_us
// unless set; nullptr restores it).
void host_midi_set_clock(int64_t (*now_us)());
