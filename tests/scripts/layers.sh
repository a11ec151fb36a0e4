#!/bin/sh
# The layers of src/, as the builds link them, held to their includes:
#   frame/ song/ sequencer/ midi/ display/   the program: of machine/, only
#       services.h and settings.h; nothing of host/; no platform library
#       (SDL, FluidSynth, RtMidi, libsndfile, libpng, zlib, Xlib)
#   machine/   the PC/AT: nothing of the program or of host/; no platform
#       library, no calls of the operating system. Its tables, host_world.h,
#       host_output.h and host_system.h, are what every host fills.
#   host/shared/   what every host has: nothing of another room of host/ and
#       no platform library, since every build links it
#   host/<room>/   one host (desktop/, web/, ...): of host/, only shared/ and
#       its own room. Only host/web/ tests __EMSCRIPTEN__.
# Upward, a host (any room) includes of machine/ only the headers named in
# host_may_include, and nothing of the program.
# Each include that breaks a rule is one line; any such line fails the test.
# Usage: layers.sh SRC_DIR
set -u
src=${1:?usage: layers.sh SRC_DIR}
cd "$src" || exit 2
platform='#include *<\(SDL\|sndfile\|fluidsynth\|rtmidi\|RtMidi\|png\.h\|zlib\.h\|X11/\)'
program='#include *"\(frame\|song\|sequencer\|midi\|display\)/'
# The board's headers a host may include: its two tables, the key words, the board's time,
# the bus lock and the interrupt point it serves, and the devices it feeds or
# shows (keyboard, mouse, VGA, the UARTs' speed), the code page of the text
# layer (a terminal shows its Shift-JIS as UTF-8), and the settings of a run.
host_may_include='host_world\|host_output\|host_system\|program_probe\|bios_keys\|board_time\|bus\|interrupts\|pi_mutex\|settings\|keyboard\|mouse\|vga\|vga_planes\|uart8250\|cp932'

report() {   # $1: the rule; stdin: grep -n lines of the offending includes
    sed "s|\$|: $1|; s|^|layers: |"
}

faults=$(
for folder in frame song sequencer midi display; do
    [ -d "$folder" ] || continue
    grep -rn '#include *"machine/' "$folder" \
        | grep -v '#include *"machine/\(services\|settings\)\.h"' \
        | report "the program reaches the machine only through services.h and settings.h"
    grep -rn '#include *"host/' "$folder" | report "the program includes nothing of a host"
    grep -rn "$platform" "$folder" | report "the program includes no platform library"
done
grep -rn '#include *"host/' machine | report "the machine reaches a host only through its tables"
grep -rn "$program" machine | report "the machine knows nothing of the program"
grep -rn "$platform" machine | report "the machine includes no platform library"
grep -rn '#include *<\(signal\.h\|spawn\.h\|poll\.h\|unistd\.h\|fcntl\.h\|dirent\.h\|langinfo\.h\|sys/[a-z]*\.h\)>' machine \
    | report "the machine leaves signals, processes, files and the console to its host (host_system.h)"
grep -rn '__EMSCRIPTEN__' . | grep -v '^\./host/web/' | sed 's|^\./||' \
    | report "only the page's host knows it is built for a page"
for room in host/*/; do
    room=${room%/}
    grep -rn '#include *"host/' "$room" \
        | grep -v "#include *\"\\(host/shared\\|$room\\)/" \
        | report "a host includes of host/ only shared/ and its own room"
    grep -rn '#include *"machine/' "$room" \
        | grep -v "#include *\"machine/\\($host_may_include\\)\\.h\"" \
        | report "a host includes of the machine only the headers layers.sh names"
    grep -rn "$program" "$room" | report "a host includes nothing of the program"
done
grep -rn "$platform" host/shared | report "what every host has includes no platform library"
)
if [ -n "$faults" ]; then
    echo "$faults"
    exit 1
fi
echo "layers: every include keeps to its layer"
