#include "frame/power_on.h"

#include "display/keyboard_display.h"
#include "display/measure_view.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "sequencer/play_state.h"
#include "song/control_files.h"

void program_power_on() {
    sequencer_reset();   // the play state, the tick, the exclusives, the tempo clock, the MIDI port
    screen_reset();      // the browser's panes
    keyboard_display_reset();
    measure_views_reset();
    keys_reset();
    control_files_reset();   // no file named; whether to send them stays as the options chose
}
