#!/bin/sh
# The layers of src/, as the build links them, held to their includes:
#   frame/ song/ sequencer/ midi/ display/  of machine/, only services.h and
#       settings.h; no platform library (SDL, FluidSynth, RtMidi, libpng)
#   machine/*.cpp  of machine/host/, only the two tables (world.h, output.h)
#   machine/*.h    nothing of machine/host/; no platform library
# Each include that breaks a rule is one line; any such line fails the test.
# Usage: layers.sh SRC_DIR
set -u
src=${1:?usage: layers.sh SRC_DIR}
cd "$src" || exit 2
platform='#include *<\(SDL\|fluidsynth\|rtmidi\|RtMidi\|png\.h\|zlib\.h\|X11/\)'

report() {   # $1: the rule; stdin: grep -n lines of the offending includes
    sed "s|\$|: $1|; s|^|layers: |"
}

faults=$(
for folder in frame song sequencer midi display; do
    [ -d "$folder" ] || continue
    grep -rn '#include *"machine/' "$folder" \
        | grep -v '#include *"machine/\(services\|settings\)\.h"' \
        | report "the program reaches the machine only through services.h and settings.h"
    grep -rn "$platform" "$folder" | report "the program includes no platform library"
done
grep -n '#include *"machine/host/' machine/*.cpp \
    | grep -v '#include *"machine/host/\(world\|output\)\.h"' \
    | report "the machine reaches the host only through its tables, world.h and output.h"
grep -n '#include *"machine/host/' machine/*.h | report "a machine header includes nothing of the host"
grep -n "$platform" machine/*.cpp machine/*.h | report "the machine includes no platform library"
)
if [ -n "$faults" ]; then
    echo "$faults"
    exit 1
fi
echo "layers: every include keeps to its layer"
