#!/usr/bin/env python3
"""One live run of kavel in a terminal of this script's own making, for the
figures of the terminal's screen:

    terminal_run.py KAVEL SONG MODE [--seconds=N]

MODE is text (a terminal that draws no pictures: 80 x 31 cells), sixel (one
that answers the device-attributes query with sixel: 128 x 49 cells of
10 x 20 pixels, the picture at scale 2) or window (the SDL window; run it
under a display). The run plays SONG live for N seconds (default 60, --until)
through the serial interface into /dev/null (no synthesizer). Prints one line of key=value figures:

  bytes_per_s   what the player wrote to the terminal, a second (0: window)
  cpu_percent   kavel's user + system time over its wall time, of one core
"""
import os
import pty
import resource
import select
import signal
import struct
import sys
import termios
import fcntl
import time


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    seconds = 60
    for f in sys.argv[1:]:
        if f.startswith("--seconds="):
            seconds = int(f.split("=", 1)[1])
    kavel, song, mode = args
    # The MIDI bytes to a serial device that takes them all: no synthesizer.
    argv = [kavel, "--until=%d" % (seconds * 1000), "-IRS1", "--serial=/dev/null", song]
    if mode != "window":
        argv.insert(1, "--terminal")
    columns, rows, xpix, ypix = (128, 49, 1280, 980) if mode == "sixel" else (80, 31, 0, 0)
    answer = b"\033[?62;4;22c" if mode == "sixel" else b"\033[?62;22c"

    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        os.execv(kavel, argv)
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, xpix, ypix))
    written = 0
    tail = b""
    status = None
    while True:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:
                data = b""
            if data:
                written += len(data)
                tail = (tail + data)[-8:]
                if b"\033[c" in tail:
                    os.write(master, answer)
                    tail = b""
                continue
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            break
        if time.monotonic() - start > seconds + 30:
            os.kill(pid, signal.SIGKILL)
    wall = time.monotonic() - start
    cpu = usage.ru_utime + usage.ru_stime
    per_s = 0 if mode == "window" else written / wall
    print("bytes_per_s=%d cpu_percent=%.2f status=%d" % (per_s, 100 * cpu / wall, os.waitstatus_to_exitcode(status)))


if __name__ == "__main__":
    main()
