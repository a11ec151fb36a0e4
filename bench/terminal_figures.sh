#!/usr/bin/env bash
# The terminal's figures on the demo song, each beside the window's:
#   bench/terminal_figures.sh [BUILD_DIR]      (default build/; build it first)
# Three live runs of KAVEL_BENCH_SECONDS (60) each, the MIDI bytes through
# the serial interface into /dev/null so that no synthesizer plays: in a
# terminal that draws no pictures (the text layer), in one that draws sixel
# (the picture at scale 2), and in the window under Xvfb. bench/terminal_run.py
# makes the terminals. Then the making of one frame (bench_terminal.cpp).
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$source_dir/build}" && pwd)"
seconds="${KAVEL_BENCH_SECONDS:-60}"
demo="$source_dir/examples/demo.rcp"
run="$source_dir/bench/terminal_run.py"

row() { printf '%-44s %-16s %s\n' "$1" "$2" "$3"; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

echo "live runs of ${seconds} s each..." >&2
text="$(env -u DISPLAY -u WAYLAND_DISPLAY python3 "$run" "$build/kavel" "$demo" text "--seconds=$seconds")"
sixel="$(env -u DISPLAY -u WAYLAND_DISPLAY python3 "$run" "$build/kavel" "$demo" sixel "--seconds=$seconds")"
if [ -n "${DISPLAY:-}" ]; then
  window="$(python3 "$run" "$build/kavel" "$demo" window "--seconds=$seconds")"
else
  window="$(xvfb-run -a -s "-screen 0 1920x1080x24" python3 "$run" "$build/kavel" "$demo" window "--seconds=$seconds")"
fi

# A frame's making on the main loop (Google Benchmark, median of 5, us).
frame_us() {
  "$build/kavel_bench" --benchmark_filter="$1\$" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median/ {printf "%.1f", $4}'   # the benchmarks count in us
}

row "Figure, demo song" "Measured" "Beside"
row "bytes to the terminal a second, text" "$(field bytes_per_s "$text")" ""
row "bytes to the terminal a second, sixel x2" "$(field bytes_per_s "$sixel")" ""
row "CPU live, terminal text / sixel x2" "$(field cpu_percent "$text") % / $(field cpu_percent "$sixel") %" \
  "the window: $(field cpu_percent "$window") % of one core"
row "a frame made, text: whole / one line" "$(frame_us BM_TerminalTextWhole) / $(frame_us BM_TerminalTextOneLine) us" \
  "a display refresh: 16667 us"
row "a frame made, sixel x2: whole / one line" "$(frame_us BM_TerminalSixelWhole) / $(frame_us BM_TerminalSixelOneLine) us" ""
