#!/usr/bin/python3
"""The built-in synthesizer live against the render, and its cost against
FluidSynth's own player.

    synth_live.py KAVEL SONG SOUNDFONT [--seconds=N] [--busy=N] [--repeat=N] [--cpu-only] [--sound-only]

Runs under a display (synth_figures.sh starts Xvfb). Three things:

  sound   SONG played live for N seconds with SDL's disk output
          (SDL_AUDIODRIVER=disk), beside --render of the same song offline.
          The live file is matched against the render: the offset (live
          sample - render sample) found over the whole run, then in every
          3-second window the best offset near it and the correlation there.
  cpu     processor time over wall time (user + system, % of one core) of
          kavel live with the synthesizer, kavel live silent (no synthesizer: serial to /dev/null),
          and Debian's fluidsynth playing the --export of SONG through the
          same SDL disk output with the same SoundFont, the three at the same
          time (so that they meet the same load), --repeat times. The
          synthesizer's share is the first less the second.
  busy    N processes spinning beside every live run (a loaded machine).

Prints key=value lines.
"""
import array
import os
import signal
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

RATE = 44100
WINDOW_S = 3
SEARCH = 400    # samples either side of the run's offset, per window


def spin_processes(n):
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(n)]


def start_run(argv, env):
    return time.monotonic(), subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.PIPE, text=True)


def finish_run(started, p, seconds):
    """Waits for p, SIGTERM after `seconds`; (cpu %, wall s, stderr)."""
    start = started
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - start > seconds:
            p.send_signal(signal.SIGTERM)
            pid, status, usage = os.wait4(p.pid, 0)
            break
        time.sleep(0.02)
    wall = time.monotonic() - start
    err = p.stderr.read().strip()
    return (usage.ru_utime + usage.ru_stime) / wall * 100, wall, err


def timed_run(argv, env, seconds):
    """Runs argv for at most `seconds` (then SIGTERM); (cpu %, wall s, stderr)."""
    started, p = start_run(argv, env)
    return finish_run(started, p, seconds)


def read_render(path):
    with wave.open(path) as w:
        frames = w.readframes(w.getnframes())
    s = np.frombuffer(frames, dtype="<i2").astype(np.float64) / 32768.0
    return s[0::2]


def read_disk(path):
    s = np.fromfile(path, dtype=np.float32).astype(np.float64)
    return s[0::2]


def best_lag(live, render, at, n, centre, search):
    """The lag in centre +- search where live[at+lag:] best matches render[at:at+n]."""
    seg = render[at:at + n]
    lo = at + centre - search
    if lo < 0 or lo + 2 * search + n > len(live) or at + n > len(render):
        return None, None
    piece = live[lo:lo + 2 * search + n]
    dots = np.correlate(piece, seg, mode="valid")
    energy = np.cumsum(np.concatenate(([0.0], piece * piece)))
    norms = np.sqrt(energy[n:] - energy[:-n]) * np.sqrt(np.dot(seg, seg))
    with np.errstate(invalid="ignore", divide="ignore"):
        corr = np.where(norms > 0, dots / norms, 0)
    i = int(np.argmax(corr))
    return centre - search + i, float(corr[i])


def global_lag(live, render, seconds):
    """The offset over the run, by FFT cross-correlation of the middle of the render."""
    a = RATE * 3
    b = min(len(render), RATE * max(6, seconds - 2))
    seg = render[a:b]
    size = 1
    while size < len(live) + len(seg):
        size *= 2
    spec = np.fft.rfft(live, size) * np.conj(np.fft.rfft(seg, size))
    cc = np.fft.irfft(spec, size)
    i = int(np.argmax(cc))
    if i > size // 2:
        i -= size
    return i - a


def sound(kavel, song, soundfont, seconds, busy, work):
    render = os.path.join(work, "render.wav")
    subprocess.run([kavel, f"--render={render}", f"--until={(seconds + 2) * 1000}",
                    f"--soundfont={soundfont}", song], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    disk = os.path.join(work, "live.raw")
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=disk)
    spinners = spin_processes(busy)
    try:
        cpu, wall, err = timed_run([kavel, f"--soundfont={soundfont}", song], env, seconds)
    finally:
        for s in spinners:
            s.kill()
    if err:
        print("kavel said: " + err.replace("\n", " | "), file=sys.stderr)
    r = read_render(render)
    live = read_disk(disk)
    g = global_lag(live, r, seconds)
    lags, corrs = [], []
    n = RATE * WINDOW_S
    at = 0
    while at + n <= len(r) and at + g + n + SEARCH <= len(live):
        lag, c = best_lag(live, r, at, n, g, SEARCH)
        if lag is not None:
            lags.append(lag)
            corrs.append(c)
        at += n
    later = lags[1:] or lags
    print(f"sound_offset_samples={g} wander_samples={max(later) - min(later) if later else '-'} "
          f"windows_after_first_min_corr={min(corrs[1:]) if len(corrs) > 1 else 0:.6f} "
          f"live_s={len(live) / RATE:.1f} load={os.getloadavg()[0]:.1f}")
    print("window_lags=" + ",".join(str(x) for x in lags))
    print("window_corr=" + ",".join(f"{c:.6f}" for c in corrs))
    print(f"sound_run_cpu_percent={cpu:.2f}")


def cpu(kavel, song, soundfont, seconds, busy, work, repeat):
    """The three runs side by side, at the same time, so that they meet the same
    load; `repeat` times, and the median of the ratios."""
    mid = os.path.join(work, "song.mid")
    subprocess.run([kavel, f"--export={mid}", song], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    runs = {
        "kavel_synth": [kavel, f"--soundfont={soundfont}", song],
        "kavel_silent": [kavel, "-IRS1", "--serial=/dev/null", song],
        "fluidsynth": ["fluidsynth", "-a", "sdl2", "-i", "-n", "-q", soundfont, mid],
    }
    spinners = spin_processes(busy)
    ratios = []
    try:
        for r in range(repeat):
            started = {}
            for name, argv in runs.items():
                env = dict(os.environ, SDL_AUDIODRIVER="disk",
                           SDL_DISKAUDIOFILE=os.path.join(work, name + ".raw"))
                started[name] = start_run(argv, env)
            figures = {name: finish_run(*started[name], seconds)[0] for name in runs}
            synth_path = figures["kavel_synth"] - figures["kavel_silent"]
            ratio = synth_path / figures["fluidsynth"] if figures["fluidsynth"] > 0 else float("nan")
            ratios.append(ratio)
            print(" ".join(f"{n}_cpu_percent={c:.2f}" for n, c in figures.items()) +
                  f" kavel_synth_path_cpu_percent={synth_path:.2f} ratio_to_fluidsynth={ratio:.2f}"
                  f" load={os.getloadavg()[0]:.1f}")
    finally:
        for s in spinners:
            s.kill()
    ratios.sort()
    print(f"median_ratio_to_fluidsynth={ratios[len(ratios) // 2]:.2f} of {len(ratios)} runs")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    kavel, song, soundfont = args
    seconds, busy, repeat = 60, 0, 3
    for f in flags:
        if f.startswith("--repeat="):
            repeat = int(f.split("=", 1)[1])
        if f.startswith("--seconds="):
            seconds = int(f.split("=", 1)[1])
        if f.startswith("--busy="):
            busy = int(f.split("=", 1)[1])
    work = tempfile.mkdtemp(prefix="kavel-synth-")
    if "--cpu-only" not in flags:
        sound(kavel, song, soundfont, seconds, busy, work)
    if "--sound-only" not in flags:
        cpu(kavel, song, soundfont, seconds, busy, work, repeat)
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
