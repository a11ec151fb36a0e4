// The host settings: what the "--" options of the command line ask of the
// machine. frame/ reads them and hands them over as plain values before the
// program proper starts; machine/ never looks at the command line itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/services.h"

// One scripted key press (or mouse action) of the offline world.
struct ScriptedKey {
    int64_t at_ms = 0;
    uint16_t bios_key = 0;   // scan code * 256 + character, as read_key gives it
    bool shift = false;      // the shift key is held with it
    MouseAction mouse = MouseAction::none;   // not none: a mouse action instead of a key
    int16_t mouse_y = 0;                     // the pixel row the pointer stands on
};

// A picture or text dump of the screen, taken after the redraws at at_ms.
struct ScreenDump {
    int64_t at_ms = 0;
    std::string path;
};

struct HostSettings {
    bool offline = false;              // simulated clock, no window, no sound
    int64_t until_ms = -1;             // offline: quit as ESC with shift at this time
    std::vector<ScriptedKey> keys;     // offline: taken in order of at_ms
    std::string capture_path;          // "" none, "-" standard output
    std::vector<ScreenDump> screenshots;
    std::vector<ScreenDump> screen_texts;
    std::string port_name;             // live: external MIDI port instead of the synth
    std::string soundfont;             // built-in synth's SoundFont ("" = system default)
    std::string serial_device;         // host device behind -IRSn ("" = /dev/ttyS0..3)
    int scale = 0;                     // window scale, 0 = the largest that fits
    bool fullscreen = false;
    bool wire_model = false;           // MPU-401: 320 us a byte on the MIDI wire

    // The sequencer's song time, for the capture lines. Set by the program;
    // machine/ knows nothing else of it.
    uint32_t (*read_tick_count)() = nullptr;
};

// Brings the virtual board up for the chosen world. Nothing is opened on the
// host yet: the window opens at graphics_start (a live run without a display
// ends there with one line and status 1, before the MIDI port or the timer is
// touched), a MIDI sink when the program first talks to the interface.
void machine_start(const HostSettings& settings);
// The settings machine_start was given.
const HostSettings& machine_settings();
// Closes whatever the host opened (window, sinks, capture file).
void machine_stop();
// An output the run was asked for (the capture, a screen dump) could not be
// written; its line has said why. Live this changes nothing (the player goes
// on); offline, where the files are the run's purpose, the run fails.
void machine_output_failed();
// Whether machine_output_failed was called since machine_start.
bool machine_outputs_failed();
// Offline: virtual microseconds since start; live: monotonic microseconds.
int64_t machine_time_us();
// Resets the whole board to power-on, for tests: the devices, the VGA with
// its text layer, the keyboard, the window's title, the simulated world.
void machine_reset();
// Lists the external MIDI ports the host sees, one a line (--list-ports).
void machine_list_midi_ports();
