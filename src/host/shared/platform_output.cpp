// The hosts' side of the board's output, the same in every host: the MIDI
// routing of midi_out.cpp, with each host's sinks behind it, and the window
// of window.h, which each host opens its own way (the desktop's SDL window,
// the page's canvas).
#include <string>

#include "host/shared/midi_out.h"
#include "host/shared/window.h"
#include "machine/host_output.h"

const HostOutput platform_output = {
    "host",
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
    host_soundfont_loads,
};
