#!/usr/bin/env bash
# The built-in synthesizer's figures, each beside its goal:
#   bench/synth_figures.sh [BUILD_DIR]        (default build/; build it first)
# The demo played live through SDL's disk output beside its --render (the
# offset, its wander, the correlation of every 3-second window), on an idle
# machine and beside KAVEL_BENCH_BUSY (default 4) spinning processes; then the
# processor share of the synthesizer against Debian's fluidsynth playing the
# --export of the same song through the same output with the same SoundFont.
# KAVEL_BENCH_SECONDS (default 60) sets the length of each run. Installs
# fluidsynth and python3-numpy when they are missing (apt-get, as root or
# through sudo).
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$source_dir/build}" && pwd)"
seconds="${KAVEL_BENCH_SECONDS:-60}"
busy="${KAVEL_BENCH_BUSY:-4}"
soundfont="${KAVEL_BENCH_SOUNDFONT:-/usr/share/sounds/sf2/TimGM6mb.sf2}"
python=/usr/bin/python3

missing=()
command -v fluidsynth >/dev/null || missing+=(fluidsynth)
"$python" -c "import numpy" 2>/dev/null || missing+=(python3-numpy)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

run() {
  if [ -n "${DISPLAY:-}" ]; then "$python" "$source_dir/bench/synth_live.py" "$@"
  else xvfb-run -a -s "-screen 0 1920x1080x24" "$python" "$source_dir/bench/synth_live.py" "$@"; fi
}
song="$source_dir/examples/demo.rcp"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== sound, no busy processes"
run "$build/kavel" "$song" "$soundfont" "--seconds=$seconds" --sound-only
echo "== sound, $busy busy processes"
run "$build/kavel" "$song" "$soundfont" "--seconds=$seconds" "--busy=$busy" --sound-only
echo "== processor share"
run "$build/kavel" "$song" "$soundfont" "--seconds=$seconds" --cpu-only
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "goals: wander_samples <= 1, every window after the first >= 0.999; ratio_to_fluidsynth <= 1.0"
