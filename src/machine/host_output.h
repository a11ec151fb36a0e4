// What the board tells its host: the bytes its MIDI interfaces send, the
// moments the host acts on (an interface opened, the timer loaded, the song
// opened), the end of the run, and the window that shows the VGA. One table,
// beside HostWorld (host_world.h), which is the other way round: the time and the
// keys the host gives the board. Every host fills both tables:
//
//   platform_output  (host/shared/platform_output.cpp) the routing of
//                    midi_out.cpp to the sinks (the synthesizer, a port, a
//                    serial device, the capture and the files) and the window
//                    (host/shared/window.h), each host's own
//
// The slots are called from the main thread, but midi_byte, which the tick
// calls too. Those marked [bus lock] are called with the board's bus lock
// held, so that bytes reach the host in wire order and one at a time: they
// must be quick and must not take it again. The others are called without it;
// what they share with the former they change under bus_lock (machine/bus.h),
// and what is slow (loading a SoundFont, closing a device) they do outside it.
//
// Only machine/ calls through this table; tests may install their own.
#pragma once

#include <cstdint>
#include <string>

#include "machine/board_time.h"

struct HostSettings;

// One of the board's MIDI interfaces, named by what it is and where it sits,
// so that the host never asks the device back.
enum class MidiInterfaceKind : uint8_t {
    mpu401,   // an MPU-401 in UART mode: number 0 is port A, 1 port B
    uart,     // an 8250 UART: number 0..3 is COM1..COM4
};
struct MidiInterface {
    MidiInterfaceKind kind = MidiInterfaceKind::mpu401;
    uint8_t number = 0;
    uint16_t base = 0;   // its I/O base: 0x330; 0x3F8, 0x2F8, ...
    bool operator==(const MidiInterface&) const = default;
};

// The board time of a byte that nobody has stamped: the host takes the
// time of the message's first byte from its own clock (machine_time_us).
constexpr BoardTime time_unstamped = -1;

// One byte that an interface sent on its MIDI out.
struct MidiByteOut {
    MidiInterface from;
    uint8_t byte = 0;
    uint32_t bits_per_second = 31250;   // the wire's speed (a UART's as programmed)
    // When the byte is due on the board: the board stamps the time the
    // code that sent it was meant to run at (a tick's due time, however late
    // it ran; HostWorld::due) and, on a modelled wire, the wire's time for
    // the bytes before it. time_unstamped from a sender that does not know.
    BoardTime due = time_unstamped;
};

struct HostOutput {
    const char* name;

    // ---- The run ----
    // machine_start: choose the sinks (files to make, capture); false, after
    // its one line, when one of them cannot be made.
    bool (*start)(const HostSettings& settings);
    // The run is over: all notes off and all sound off on every channel of
    // each interface that sent anything, through the same way as its bytes.
    void (*silence)();
    // Flush and close every sink; the files are written only with
    // write_files. False when one that was to be written could not be.
    bool (*stop)(bool write_files);

    // ---- MIDI ----
    // The program opened an interface (the MPU-401 went into UART mode, a
    // UART was programmed): the moment to start what sits behind it, before
    // the timer runs. Called on every open; the host acts on the first.
    void (*interface_opened)(MidiInterface which);
    // [bus lock] A byte an interface sent; from the tick or the main loop.
    void (*midi_byte)(const MidiByteOut& out);
    // The host's MIDI ports, one line each on standard output (--list-ports).
    void (*list_ports)();

    // ---- What the program did ----
    // [bus lock] PIT channel 0 was given a new count: a new tempo.
    void (*timer_loaded)();
    // The program opened its song file (fd): a file to be made that is the
    // song itself is refused, and the run is ended.
    void (*song_opened)(int fd);

    // ---- The window ----
    // Opens it at the chosen scale; false when there is no display, with the
    // line that says why.
    bool (*window_open)(const HostSettings& settings, std::string& why);
    void (*window_close)();
    // "KAVEL - " and the text (UTF-8), "KAVEL" for an empty one; kept for a
    // window not open yet.
    void (*window_set_title)(const char* utf8);

    // ---- Several songs ----
    // Between two songs of one run of the player (after silence): each
    // interface's stream ends and the next song's bytes start afresh, while
    // the sinks, the capture and the window stay. May be null: nothing to do.
    void (*next_song)();
    // Whether the SoundFont a run asks for ("" = the host's own) loads, why
    // not in words (a folder of renders asks once, before any song). May be
    // null: the host has no SoundFont to load.
    bool (*soundfont_loads)(const std::string& name, std::string& why) = nullptr;
};

// The host this build links.
extern const HostOutput platform_output;

// The output the board calls (platform_output unless a test installed one).
const HostOutput& host_output();
// Tests: the board calls output from now on; null goes back to the
// platform's.
void install_host_output(const HostOutput* output);
