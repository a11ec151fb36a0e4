#!/usr/bin/env bash
# Sets KAVEL up on Debian from nothing: installs the packages that are
# missing, builds, and then
#   tools/setup.sh play [kavel options] [SONG...]   plays the songs (the demo
#                                         song when none is named) in a window
#   tools/setup.sh test                   runs the whole test suite, then again
#                                         with AddressSanitizer and UBSan, the
#                                         live-clock tests with TSan, and the
#                                         page's tests in headless Chromium
#   tools/setup.sh web [PORT]             builds the web page and serves it on
#                                         http://127.0.0.1:PORT/ (8080)
# Run as root, or as a user who may use sudo. The build goes to build/
# (KAVEL_BUILD_DIR names another folder), the sanitized ones and the page
# beside it (build-asan/, build-tsan/, build-web/page/).
set -euo pipefail

mode="${1:-}"
[ $# -gt 0 ] && shift
case "$mode" in
  play | test | web) ;;
  *)
    echo "usage: tools/setup.sh play [kavel options] | tools/setup.sh test | tools/setup.sh web [port]" >&2
    exit 2
    ;;
esac

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KAVEL_BUILD_DIR:-$source_dir/build}"

packages=(build-essential cmake pkg-config libgtest-dev libbenchmark-dev libsdl2-dev
          libfluidsynth-dev jackd2 libjack-jackd2-dev librtmidi-dev libsndfile1-dev libpng-dev libx11-dev xfonts-shinonome pcf2bdf librsvg2-bin
          timgm6mb-soundfont xvfb xauth x11-utils python3-mido tmux)
# The page: Debian's emscripten (offline, its own system libraries), Debian's
# Chromium for its tests, and node with npm for js-synthesizer and
# puppeteer-core (web/package-lock.json); a node already installed is used.
if [ "$mode" != play ]; then
  packages+=(emscripten chromium)
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi

installed() {
  dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

web_dir="$build_dir-web"
# The page, in build-web/page/: a static folder.
build_page() {
  (cd "$source_dir/web" && npm ci --no-audit --no-fund --loglevel=error)
  NODE_PATH=/usr/share/nodejs emcmake cmake -S "$source_dir/web" -B "$web_dir" >/dev/null
  NODE_PATH=/usr/share/nodejs cmake --build "$web_dir" -j"$(nproc)"
}

if [ "$mode" = web ]; then
  build_page
  port="${1:-8080}"
  echo "KAVEL's page: http://127.0.0.1:$port/ (Ctrl+C ends the server)"
  exec python3 -m http.server --bind 127.0.0.1 --directory "$web_dir/page" "$port"
fi

cmake -S "$source_dir" -B "$build_dir"
if [ "$mode" = play ]; then
  # The player alone: not the tests, the benchmarks and their tools.
  cmake --build "$build_dir" -j"$(nproc)" --target kavel
else
  cmake --build "$build_dir" -j"$(nproc)"
fi

# The tests that open a window get a virtual display where there is none.
on_a_display() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a "$@"
  fi
}

if [ "$mode" = play ]; then
  # Without a display the player says so in one line and ends with status 1.
  # Songs or folders named on the line play instead of the demo. The host
  # options that take a value (--help lists them as --name=...) may have it
  # as the next word, which is then no song; after -- every word is one.
  demo="$source_dir/examples/demo.rcp"
  with_value=" $("$build_dir/kavel" --help | sed -n 's/^  \(--[a-z-]*\)=.*/\1/p' | tr '\n' ' ')"
  value_next=false
  only_songs=false
  for word in "$@"; do
    if $value_next; then
      value_next=false
      continue
    fi
    if $only_songs; then
      demo=
      continue
    fi
    case $word in
      --) only_songs=true ;;
      --*=*) ;;
      --*) case $with_value in *" $word "*) value_next=true ;; esac ;;
      -*) ;;
      /*/*) demo= ;;
      /*) ;;
      *) demo= ;;
    esac
  done
  "$build_dir/kavel" "$@" ${demo:+"$demo"}
else
  # Every test waits for the events it needs, never for a time, so each runs
  # once: a test that fails has found a fault.
  on_a_display ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"

  # The suite again with AddressSanitizer and UndefinedBehaviorSanitizer: any
  # report ends the process that made it, and so fails its test. Leaks are
  # not looked for here: the window's libraries unload themselves before the
  # check and leave reports without a name (the fuzzer checks leaks).
  cmake -S "$source_dir" -B "$build_dir-asan" -DKAVEL_ASAN=ON
  cmake --build "$build_dir-asan" -j"$(nproc)" --target kavel kavel_tests kavel_fuzz_replay
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    on_a_display ctest --test-dir "$build_dir-asan" --output-on-failure -j"$(nproc)"

  # The tests where the timer thread runs beside the main loop, with
  # ThreadSanitizer; its suppressions cover third-party libraries only.
  cmake -S "$source_dir" -B "$build_dir-tsan" -DKAVEL_TSAN=ON
  cmake --build "$build_dir-tsan" -j"$(nproc)" --target kavel kavel_tests
  live_tests='LiveClock|TempoClockLive|Player\.(LiveRun|ClosingTheWindow|DisplayGoingAway)|RunFaults\.(ACaptureIntoAClosedPipe|QuitDoesNotWaitForASerialDevice)|SynthSink\.(PlaysThroughSdlAudio|AFloodedLiveOutput|MessagesGiven)|SynthLive|SongList\.LiveSongs|Terminal\.(Headless|ASixel)|TerminalPane\.(CtrlZ|EveryWayOut)'
  TSAN_OPTIONS="suppressions=$source_dir/tools/tsan.supp" \
    on_a_display ctest --test-dir "$build_dir-tsan" -R "$live_tests" --output-on-failure -j"$(nproc)"

  # The page, and its tests in headless Chromium against the desktop build.
  build_page
  KAVEL_PAGE_DIR="$web_dir/page" KAVEL_BINARY="$build_dir/kavel" node "$source_dir/web/tests/page.test.mjs"
fi
