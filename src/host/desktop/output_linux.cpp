// The Linux host's side of the board's output: the MIDI routing of
// midi_out.cpp and the SDL window.
#include <string>

#include "host/shared/midi_out.h"
#include "machine/host_output.h"
#include "host/shared/window.h"

const HostOutput platform_output = {
    "linux",
    host_midi_start,
    host_midi_silence,
    host_midi_stop,
    host_midi_prepare,
    host_midi_byte,
    host_list_midi_ports,
    host_timer_loaded,
    host_song_opened,
    window_open,
    window_close,
    window_set_title,
    host_midi_next_song,
};
