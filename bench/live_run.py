#!/usr/bin/env python3
"""One live run of kavel in the window, a minute or the song's length, with the
clock_nanosleep yardstick beside it on the same machine at the same time.

    live_run.py KAVEL YARDSTICK SONG [--synth] [--seconds=N] [--cpu=LIST]

Plays SONG live (it must run under a display: figures.sh starts Xvfb), with
--capture, and the same song offline for the capture it should match. Prints
one line of key=value figures:

  late_p50_us late_p99_us late_max_us  how late each tick's first message was
                                       against the offline capture's grid
  drift_us        the song clock at the end against the start (live - offline)
  yard_p50_us yard_p99_us yard_max_us  the yardstick's wake lateness
  cpu_percent     kavel's user + system time over its wall time, of one core
  first_note_ms   machine start to the first note-on (add exec to main, the
                  --version figure, for exec to the first note)
  first_note_offline_ms  the same offline: the program's own start-up
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time

NOTE_ON_MASK = 0xF0


def read_capture(path):
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 3:
                continue
            rows.append((int(parts[0]), int(parts[1]), bytes.fromhex("".join(parts[2:]))))
    return rows


def percentile(sorted_values, p):
    if not sorted_values:
        return 0
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * p / 100))]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    kavel, yardstick, song = args
    synth = "--synth" in flags
    seconds = 60
    cpus = None
    for f in flags:
        if f.startswith("--seconds="):
            seconds = int(f.split("=", 1)[1])
        if f.startswith("--cpu="):
            cpus = f.split("=", 1)[1]
    work = tempfile.mkdtemp(prefix="kavel-live-")
    offline_path = os.path.join(work, "offline.txt")
    live_path = os.path.join(work, "live.txt")
    subprocess.run([kavel, "--offline", "--capture=" + offline_path, song], check=True,
                   stdout=subprocess.DEVNULL)

    pin = ["taskset", "-c", cpus] if cpus else []
    # Silent: no synthesizer, the song's bytes through the serial interface
    # into /dev/null (a SoundFont that does not load ends a live run). With
    # it: the built-in synthesizer's sound goes where the environment says
    # (SDL_AUDIODRIVER).
    sound = [] if synth else ["-IRS1", "--serial=/dev/null"]
    period_us = 10339   # the tick period at tempo 120
    yard = subprocess.Popen(pin + [yardstick, str(period_us), str(seconds)],
                            stdout=subprocess.PIPE, text=True)
    start = time.monotonic()
    player = subprocess.Popen(pin + [kavel, "--capture=" + live_path] + sound + [song],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    deadline = start + seconds + 15
    status = None
    usage = None
    while True:
        pid, status, usage = os.wait4(player.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            player.send_signal(signal.SIGTERM)
            pid, status, usage = os.wait4(player.pid, 0)
            break
        time.sleep(0.05)
    wall = time.monotonic() - start
    player.returncode = os.waitstatus_to_exitcode(status)
    stderr = player.stderr.read().strip()
    yard_out = yard.communicate()[0].split()

    offline = read_capture(offline_path)
    live = read_capture(live_path)
    n = 0
    while n < min(len(offline), len(live)) and offline[n][2] == live[n][2]:
        n += 1
    first_note = next((i for i in range(len(offline))
                       if offline[i][2][0] & NOTE_ON_MASK == 0x90 and len(offline[i][2]) > 2
                       and offline[i][2][2] > 0), 0)
    # The grid: live minus offline time of each tick's first message.
    delta = []
    last_tick = None
    for i in range(first_note, n):
        if live[i][1] != last_tick:
            delta.append((offline[i][0], live[i][0] - offline[i][0]))
            last_tick = live[i][1]
    t0 = delta[0][0] if delta else 0
    t1 = delta[-1][0] if delta else 0
    start_window = [d for t, d in delta if t - t0 < 2000000] or [0]
    end_window = [d for t, d in delta if t1 - t < 2000000] or [0]
    base = min(start_window)
    late = sorted(d - base for _, d in delta)
    drift = min(end_window) - base
    cpu = (usage.ru_utime + usage.ru_stime) / wall * 100 if usage else 0
    figures = {
        "status": player.returncode,
        "matched": f"{n}/{len(offline)}",
        "late_p50_us": percentile(late, 50),
        "late_p99_us": percentile(late, 99),
        "late_max_us": late[-1] if late else 0,
        "drift_us": drift,
        "yard_p50_us": yard_out[0] if yard_out else "-",
        "yard_p99_us": yard_out[1] if len(yard_out) > 1 else "-",
        "yard_max_us": yard_out[2] if len(yard_out) > 2 else "-",
        "cpu_percent": f"{cpu:.1f}",
        "first_note_ms": f"{live[first_note][0] / 1000:.1f}" if first_note < len(live) else "-",
        "first_note_offline_ms": f"{offline[first_note][0] / 1000:.1f}" if first_note < len(offline) else "-",
        "wall_s": f"{wall:.1f}",
    }
    print(" ".join(f"{k}={v}" for k, v in figures.items()))
    if stderr:
        print("kavel said: " + stderr.replace("\n", " | "), file=sys.stderr)


if __name__ == "__main__":
    main()
