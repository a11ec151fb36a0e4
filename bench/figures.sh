#!/usr/bin/env bash
# Measures the player's speed figures and prints each beside its goal:
#   bench/figures.sh [BUILD_DIR]        (default build/; build it first)
# The live figures come from one-minute runs in the window (under Xvfb when
# there is no display) with a clock_nanosleep yardstick beside each; see
# bench/live_run.py. KAVEL_BENCH_SECONDS shortens them; KAVEL_BENCH_CPUS
# (a taskset list) pins the player and the yardstick.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$source_dir/build}" && pwd)"
seconds="${KAVEL_BENCH_SECONDS:-60}"
cpus="${KAVEL_BENCH_CPUS:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/make_bench_song" "$work/dense.rcp"
demo="$source_dir/examples/demo.rcp"

row() { printf '%-58s %-24s %s\n' "$1" "$2" "$3"; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# run_tick with 18 busy tracks (Google Benchmark, median of 5, us a tick): every
# track a note on every tick (108 note bytes a tick, far past what a MIDI wire
# carries), and 18 parts of sixteenth notes a tick apart.
tick_us() {
  "$build/kavel_bench" --benchmark_filter="$1" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median/ {printf "%.2f", $4 / 1000}'
}
tick_all="$(tick_us 'BM_RunTickEighteenBusyTracks/mode:0$')"
tick_parts="$(tick_us 'BM_RunTickEighteenSixteenthNoteTracks$')"
tick_parts36="$(tick_us 'BM_RunTickThirtySixSixteenthNoteTracks/g36:1$')"
# --export of a 4-minute song of 18 busy tracks: the run's processor time
# (Google Benchmark, median of 5).
export_ms() {
  "$build/kavel_bench" --benchmark_filter="$1" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '/_median/ {printf "%.1f", $3}'   # the manual time: the child's processor time
}
export_ms_busy="$(export_ms 'BM_ExportFourMinuteSong/')"
export_ms_halves="$(export_ms 'BM_ExportFourMinuteHalfNoteSong/')"

# kavel --version: median wall time of 51 runs, beside /bin/true's.
version_ms="$(python3 - "$build/kavel" <<'PY'
import os, sys, time
def median_ms(argv):
    times = []
    for _ in range(51):
        t = time.perf_counter_ns()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
        os.waitpid(pid, 0)
        times.append(time.perf_counter_ns() - t)
    times.sort()
    return times[len(times) // 2] / 1e6
print(f"{median_ms([sys.argv[1], '--version']):.2f} (/bin/true {median_ms(['/bin/true']):.2f})")
PY
)"

# The live runs need a display.
live() {
  local pin=()
  [ -n "$cpus" ] && pin=("--cpu=$cpus")
  if [ -n "${DISPLAY:-}" ]; then
    python3 "$source_dir/bench/live_run.py" "$build/kavel" "$build/kavel_yardstick" "$@" "--seconds=$seconds" "${pin[@]}"
  else
    xvfb-run -a -s "-screen 0 1920x1080x24" \
      python3 "$source_dir/bench/live_run.py" "$build/kavel" "$build/kavel_yardstick" "$@" "--seconds=$seconds" "${pin[@]}"
  fi
}
# Without a sound device the synthesizer still renders, in real time, to
# SDL's dummy output.
if [ -z "${SDL_AUDIODRIVER:-}" ] && [ ! -e /dev/snd ] && [ -z "${PULSE_SERVER:-}" ] &&
   [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]; then
  export SDL_AUDIODRIVER=dummy
fi
echo "live runs of ${seconds} s each..." >&2
dense="$(live "$work/dense.rcp")"
echo "dense, silent: $dense" >&2
demo_silent="$(live "$demo")"
echo "demo, silent: $demo_silent" >&2
demo_synth="$(live "$demo" --synth)"
echo "demo, synthesizer: $demo_synth" >&2
# Exec to main is about what --version takes; the program's own start-up
# (20 ticks at tempo 120, the GS reset's wait) is the offline first note.
first_note="$(python3 -c "import sys; print(f'{float(sys.argv[1]) + float(sys.argv[2]):.0f}')" \
  "$(field first_note_ms "$demo_synth")" "${version_ms%% *}" 2>/dev/null || echo -)"
own_start="$(field first_note_offline_ms "$demo_synth")"

echo
row "Figure" "Measured" "Goal"
row "live tick lateness p99 / max, dense song, tempo every beat" \
  "$(( $(field late_p99_us "$dense") )) / $(field late_max_us "$dense") us" \
  "p99 <= 1000 us; max below the yardstick's $(field yard_max_us "$dense") us (p99 $(field yard_p99_us "$dense"))"
row "live drift over the song against the offline capture" "$(field drift_us "$dense") us" \
  "<= one tick period (10339 us at tempo 120)"
row "CPU live in the window, demo, silent / synthesizer" \
  "$(field cpu_percent "$demo_silent") % / $(field cpu_percent "$demo_synth") %" "<= 2 % / <= 5 % of one core"
row "CPU live in the window, dense song, silent" "$(field cpu_percent "$dense") %" "<= 3 % of one core"
row "exec to the first note, demo with the synthesizer" "$first_note ms (offline $own_start)" "<= 200 ms"
row "kavel --version wall time" "$version_ms ms" "<= 3 ms"
row "run_tick with 18 busy tracks: sixteenths / every tick" "$tick_parts / $tick_all us" "<= 2 us"
row "run_tick with 36 busy tracks (G36): sixteenths" "$tick_parts36 us" "<= 3 us"
row "--export, 4 minutes of 18 busy tracks: sixteenths / half notes" "$export_ms_busy / $export_ms_halves ms" "<= 21 ms (1/20 of 0.42 s)"
