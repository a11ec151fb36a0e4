// The host MIDI backends behind midi_out.cpp, one file each:
//   midi_capture.cpp     the capture file, one line per message
//   synth_fluidsynth.cpp the built-in synthesizer (FluidSynth)
//   port_rtmidi.cpp      an external MIDI port (RtMidi)
//   serial_tty.cpp       a host serial device behind a virtual UART
//   smf_export.cpp       --export: a Standard MIDI File of the run
//   wav_render.cpp       --render: the run through the synthesizer into a WAV file
//   output_file.cpp      the files made offline: whole or not at all; progress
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
#include "machine/settings.h"

// One line on standard error, "kavel: " in front.
void host_midi_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keeps standard error quiet while it lives. The sound and MIDI libraries
// print their own complaints (the ALSA library above all) while a device is
// being tried; the backend says what failed in its one line instead. Used
// while a sink starts (the synthesizer's audio output on its starting thread),
// never by the tick.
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
// The program opened its song (song_fd): true, after its line, when the
// capture file is that very file, which is then closed untouched.
bool capture_is_the_song(int song_fd);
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
    std::string audio_driver;   // "" = the outputs a desktop may have, in turn
                                // (PipeWire, PulseAudio, ALSA, then SDL's own);
                                // a FluidSynth driver name or "sdl": that one;
                                // "none" = no audio output (rendered by the caller)
    int64_t (*now_us)() = nullptr;  // the clock of the messages' times (machine_time_us)
    // The library, the audio output and the SoundFont come up on a thread of
    // their own while the program goes on; its messages wait in the queue.
    bool in_background = false;
};

struct SynthParts;  // FluidSynth's settings, synth, audio output and message queue

// The tick never calls the synthesizer: message() puts the message with its
// time in a queue that the audio output drains, each message at the sample
// of its time (to FluidSynth's block of 64 frames), a constant latency later.
// A message that finds the queue full is given to the synthesizer at once.
class SynthSink final : public MidiSink {
public:
    // Nullptr, after its one line, when there is no SoundFont, it does not
    // load, or no audio output can be opened (in the background: the sink,
    // which goes silent after that line).
    static std::unique_ptr<SynthSink> create(const SynthOptions& options);
    ~SynthSink() override;
    void message(const MidiMessage& m) override;
    // Renders frames of interleaved 16-bit stereo at the synth's rate (for a
    // synth made without audio output). Sample n is time n / rate: a message
    // of time t starts at sample t * rate; one whose sample has passed, at
    // the next rendered.
    void render(int16_t* stereo, int frames);
    int sample_rate() const;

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
// A device named for the UARTs is a character device, a FIFO or a socket;
// false after its line for anything else (a file is never written into).
bool serial_device_usable(const std::string& device);
// Starts the writer thread; device "" = by the UART's base.
SerialTty* serial_tty_start(const std::string& device);
void serial_tty_byte(SerialTty* tty, uint16_t base, uint8_t byte, uint32_t bits_per_second);
// Sends what is still queued (for a moment at most), closes the device and
// frees tty.
void serial_tty_stop(SerialTty* tty);

// ---- Files made offline -----------------------------------------------------------
//
// An output file is written to a temporary file in the folder of the name
// asked for, which takes that name only when it is whole (a rename, so a
// reader never sees half of it, and an old file of that name stays until
// then). What fails says so in one line naming the file; nothing is left.
// A name that is not a regular file (a device, a FIFO, /dev/stdout) is
// written into in place instead. A file replaced keeps its mode and owner;
// one the user may not write is refused.

struct OutputFile {
    std::string path;        // as asked for
    std::string final_path;  // the name it takes: path, a symbolic link followed
    std::string temp_path;   // beside it, while it is being written
    int fd = -1;
    uint64_t end = 0;        // bytes appended so far
    bool failed = false;     // said once; nothing more is written
    bool in_place = false;   // a device, a FIFO or a descriptor, written into
                             // as it is, in order, never renamed or removed
};

// Makes the temporary file; false after its line.
bool output_file_open(OutputFile& file, const std::string& path);
// Appends / writes at offset; false (after its line, once) on a write error.
bool output_file_write(OutputFile& file, const void* bytes, size_t length);
bool output_file_write_at(OutputFile& file, uint64_t offset, const void* bytes, size_t length);
// The file gets its name (flushed to the disk first); false after its line,
// and then the temporary file is gone too.
bool output_file_commit(OutputFile& file);
// The temporary file is removed.
void output_file_discard(OutputFile& file);
// The file of the name asked for is the one that fd has open (the song).
bool output_file_is(const OutputFile& file, int fd);
// The two output names ("-": standard output) are one file, by different
// ways of writing it, or by a link; a character device is never one file.
bool output_names_one_file(const std::string& a, const std::string& b);

// A sink that makes a file from the run. It sees every piece of the
// interface's stream (also cut and stray ones, which a file keeps).
class FileSink {
public:
    virtual ~FileSink() = default;
    virtual void piece(const MidiStreamEvent& event) = 0;
    // The machine's all-notes-off of one channel at the way out, for a note
    // still sounding (the all-sound-off after it is not given: it would cut
    // the release short).
    virtual void all_notes_off(const MidiStreamEvent& event) = 0;
    // The program set a tempo: a tick now lasts tick_length PIT input clocks.
    virtual void tempo(uint32_t tick_count, uint32_t tick_length) { (void)tick_count, (void)tick_length; }
    // Writes the file out (the run ended at song time end_tick, end_us
    // microseconds after it began) or,
    // without write, leaves it unmade. False when it was to be written and
    // could not be. After it, `summary` tells what was written.
    virtual bool finish(bool write, uint32_t end_tick, int64_t end_us) = 0;
    virtual const OutputFile& file() const = 0;
    virtual std::string summary() const = 0;
};

// Nullptr, after its line, when the file cannot be made.
std::unique_ptr<FileSink> make_smf_export(const std::string& path, const HostSettings& settings);
std::unique_ptr<FileSink> make_wav_render(const std::string& path, const std::string& soundfont);

// The MIDI file's tempo of a tick of tick_length PIT input clocks:
// microseconds per quarter note, at 48 ticks a quarter note.
uint32_t smf_tempo_us(uint32_t tick_length);

// ---- Tests ------------------------------------------------------------------------

// The clock the capture lines take their times from (machine_time_us unless
// set; nullptr restores it).
void host_midi_set_clock(int64_t (*now_us)());
