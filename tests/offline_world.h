// A fresh simulated machine for a test: every module back at power-on, the
// board started in the offline world with the options given.
#pragma once

#include "display/keyboard_display.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "sequencer/play_state.h"

inline void start_offline_world(HostSettings settings = HostSettings{}) {
    machine_reset();
    vga_reset();
    reset_sequencer();
    reset_screen_state();
    reset_keyboard_display();
    reset_keys();
    settings.offline = true;
    machine_start(settings);
}
