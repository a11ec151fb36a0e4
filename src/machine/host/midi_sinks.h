// The host MIDI backends behind midi_out.cpp, one file each:
//   midi_capture.cpp     the capture file, one line per message
//   synth_fluidsynth.cpp the built-in synthesizer (FluidSynth)
//   port_rtmidi.cpp      an external MIDI port (RtMidi)
//   serial_tty.cpp       a host serial device behind a virtual UART
// None of them ever stops the player: what cannot start or fails says so in
// one line on standard error and drops its bytes from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "machine/host/midi_out.h"
#include "machine/host/midi_stream.h"

// One line on standard error, "kavel: " in front.
void host_midi_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keeps standard error quiet while it lives. The sound and MIDI libraries
// print their own complaints (the ALSA library above all) while a device is
// being tried; the backend says what failed in its one line instead. Used on
// the main thread only, before the timer runs.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// ---- Capture ----------------------------------------------------------------
//
// A line is `<time_us> <tick_count> <bytes>`, the bytes in upper-case hex as
// they went over the wire (a running status that was not sent is not shown).
// A real-time byte that falls inside another message is held back until that
// message's line is written, so the lines stay in the order of their first
// bytes; past capture_hold_max held bytes a real-time line is written at once.

constexpr size_t capture_hold_max = 256;

struct CaptureHold {
    struct Held {
        int64_t time_us = 0;
        uint32_t tick_count = 0;
        uint8_t byte = 0;
    };
    Held held[capture_hold_max] = {};
    size_t count = 0;
};

// "-" is standard output. False (after its line) when the file cannot be made.
bool capture_open(const std::string& path);
bool capture_is_open();
// A piece of one interface's stream; message_open: that stream has a message
// in progress after this piece.
void capture_piece(CaptureHold& hold, const MidiStreamEvent& event, bool message_open);
// Writes the real-time bytes still held back (the stream has ended).
void capture_release_held(CaptureHold& hold);
// Flushes and closes (standard output is flushed only).
void capture_close();

// ---- Built-in synthesizer -----------------------------------------------------

struct SynthOptions {
    std::string soundfont;      // "" = the first of the system's usual places
    std::string audio_driver;   // "" = FluidSynth's default, then the others;
                                // "none" = no audio output (rendered by the caller)
    std::string audio_file;     // with audio_driver "file": the file it writes
};

struct SynthParts;  // FluidSynth's settings, synth and audio driver

class SynthSink final : public MidiSink {
public:
    // Nullptr, after its one line, when there is no SoundFont, it does not
    // load, or no audio output can be opened.
    static std::unique_ptr<SynthSink> create(const SynthOptions& options);
    ~SynthSink() override;
    void message(const MidiMessage& m) override;
    // Renders frames of interleaved 16-bit stereo at the synth's rate (for a
    // synth made without audio output).
    void render(int16_t* stereo, int frames);

private:
    explicit SynthSink(std::unique_ptr<SynthParts> parts);
    std::unique_ptr<SynthParts> parts_;
};

// ---- External MIDI port ---------------------------------------------------------

// Opens the output port named by number or by a part of its name (any case).
// Nullptr, after one line listing the ports there are, when it is not found.
std::unique_ptr<MidiSink> make_port_sink(const std::string& name_or_number);
// Prints "N: name" for each output port, or that there is none.
void port_list(std::FILE* out);

// ---- Serial device --------------------------------------------------------------
//
// The bytes go to a writer thread through a ring, so the tick never waits for
// the device. The device is opened there when the first byte arrives (its
// UART base chooses /dev/ttyS0..3 unless a device was named), set raw 8N1 at
// the speed the UART was programmed for, and set again when that changes.

struct SerialTty;
// Starts the writer thread; device "" = by the UART's base.
SerialTty* serial_tty_start(const std::string& device);
void serial_tty_byte(SerialTty* tty, uint16_t base, uint8_t byte, uint32_t bits_per_second);
// Sends what is still queued (for a moment at most), closes the device and
// frees tty.
void serial_tty_stop(SerialTty* tty);

// ---- Tests ------------------------------------------------------------------------

// The clock the capture lines take their times from (machine_time_us unless
// set; nullptr restores it).
void host_midi_set_clock(int64_t (*now_us)());
