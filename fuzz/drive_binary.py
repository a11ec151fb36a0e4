#!/usr/bin/env python3
"""Drives the whole kavel binary (an ASan build) on mutated songs of the
family, offline, for a bounded time: random keys, exports, renders, dumps,
song lists (several songs, a folder) and options. A finding is a sanitizer
report, a crash or an end by a signal nobody sent, a run that hangs, a
temporary file left behind, a capture that goes back in time or leaves a
note sounding. Each finding's song and command line go to the findings
folder.

    fuzz/drive_binary.py build-asan/kavel fuzz/corpus --minutes=30 --jobs=3 --findings=drive-findings
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KEYS = ["up", "down", "shift+up", "shift+down", "pgup", "pgdn", "home", "end", "g", "p", "a", "tab",
        "space", "s", "n", "f", "d", "t", "<", ">", ",", ".", "1", "2", "5", "9", "0", "shift+1",
        "shift+8", "esc", "y", "shift+esc", "wheelup", "wheeldown", "click1", "click2", "left", "right",
        "ins", "del", "f1", "enter"]
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"


def track_size_fields(data):
    """Where the track size fields of a family song lie, walking the tracks
    as the player does: (offset, width)."""
    rcp3 = data.startswith(b"COME ON MUSIC RECOMPOSER RCP3.0")
    at, width = (0xC98, 4) if rcp3 else (0x586, 2)
    fields = []
    while at + width <= len(data) and len(fields) < 36:
        fields.append((at, width))
        size = int.from_bytes(data[at:at + width], "little")
        if size == 0:
            break
        at += size
    return fields


def mutate(data, rng):
    data = bytearray(data)
    fields = track_size_fields(data)
    if fields and rng.random() < 0.3:
        # A track size that lies: 0, past the file, near 2^32, wrapping.
        at, width = rng.choice(fields)
        value = rng.choice([0, 1, 43, 44, 45, len(data) - at + 1, len(data) - at, 0xFFFF, 0xFFFC,
                            0xFFFFFFFF, 0xFFFFFFFC, 0x80000000, (1 << 32) - at, (1 << 32) - at + 16])
        data[at:at + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
    for _ in range(rng.randint(1, 12)):
        kind = rng.random()
        if not data:
            data = bytearray(rng.randbytes(rng.randint(1, 64)))
        at = rng.randrange(len(data))
        if kind < 0.4:
            data[at] = rng.randrange(256)
        elif kind < 0.55:
            data[at] ^= 1 << rng.randrange(8)
        elif kind < 0.65:
            # A size or count field made hostile: 0, all ones, near the end.
            width = rng.choice([1, 2, 4])
            value = rng.choice([0, 0xFF, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, len(data), rng.randrange(1 << 16)])
            data[at:at + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
        elif kind < 0.75:
            n = rng.randint(1, 48)
            start = rng.randrange(len(data))
            data[at:at] = data[start:start + n]
        elif kind < 0.85:
            del data[at:at + rng.randint(1, 64)]
        elif kind < 0.92:
            data = data[:rng.randint(0, len(data))]
        else:
            data[at:at] = rng.choice([b"\xf0\x41\x10", b"\xf7", b"\xf8", b"\x90\x3c", b"\xfe\xfe\xfe\xfe",
                                      b"RCFW", b"\x00" * 6])
    return bytes(data)


def command(rng, songs, several):
    """The arguments of one run and the outputs it makes."""
    until = rng.choice([300, 1500, 5000, 20000, 60000])
    render = rng.random() < 0.15 and os.path.exists(SOUNDFONT)
    if render:
        until = min(until, 3000)
    args = ["--offline", "--until=%d" % until]
    n = rng.randint(0, 10)
    times = sorted(rng.randrange(0, until + 500) for _ in range(n))
    if times:
        args.append("--keys=" + " ".join("%d:%s" % (t, rng.choice(KEYS)) for t in times))
    outputs = {}
    suffix = "/" if several else ""
    if rng.random() < 0.8:
        outputs["capture"] = "cap" + (suffix or ".txt")
        args.append("--capture=" + outputs["capture"])
    if rng.random() < 0.5:
        outputs["export"] = "out" + (suffix or ".mid")
        args.append("--export=" + outputs["export"])
    if render:
        outputs["render"] = "out" + (suffix or rng.choice([".wav", ".flac", ".ogg"]))
        args += ["--soundfont=" + SOUNDFONT, "--render=" + outputs["render"]]
    for _ in range(rng.randint(0, 2)):
        kind = rng.choice(["screenshot", "screen-text"])
        args.append("--%s=%d:%s" % (kind, rng.randrange(0, until + 500),
                                     "dump%d%s" % (len(args), suffix or (".png" if kind == "screenshot" else ".txt"))))
    if rng.random() < 0.2:
        args.append("--max-passes=%d" % rng.choice([1, 2, 3, 300]))
    if rng.random() < 0.15:
        args.append("--timebase=%d" % rng.choice([24, 48, 96, 480]))
    if rng.random() < 0.2:
        args.append(rng.choice(["-IRS1", "-IMPU", "-IRS2"]))
    return args + songs, outputs


def capture_problem(path):
    """What is wrong with a capture file: time going back, a note left sounding."""
    try:
        lines = open(path, "rb").read().decode("ascii", "replace").splitlines()
    except OSError:
        return ""
    last = -1
    sounding = {}
    status = 0
    for n, line in enumerate(lines):
        words = line.split()
        if len(words) < 3:
            return "line %d: %r" % (n + 1, line)
        t = int(words[0])
        if t < last:
            return "line %d goes back %d us: %r" % (n + 1, last - t, line)
        last = t
        data = [w for w in words[2:] if len(w) == 2]
        try:
            b = [int(w, 16) for w in data]
        except ValueError:
            continue
        port = "B" if words[2] == "B" else "A"
        if b and b[0] >= 0x80:
            if b[0] < 0xF0:
                status = b[0]
            elif b[0] < 0xF8:
                status = 0
        elif b and status:
            b = [status] + b
        if len(b) == 3 and 0x80 <= b[0] < 0xF0:
            kind, ch = b[0] & 0xF0, b[0] & 0x0F
            key = (port, ch, b[1])
            if kind == 0x90 and b[2] > 0:
                sounding[key] = sounding.get(key, 0) + 1
            elif kind == 0x80 or kind == 0x90:
                sounding.pop(key, None)
            elif kind == 0xB0 and b[1] in (0x78, 0x7B):
                for k in [k for k in sounding if k[0] == port and k[1] == ch]:
                    del sounding[k]
    if sounding:
        return "left sounding: %s" % sorted(sounding)[:4]
    return ""


def one_run(binary, seeds, seed, findings):
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="kavel_drive_")
    try:
        count = 1 if rng.random() < 0.75 else rng.randint(2, 4)
        songs = []
        for i in range(count):
            data = mutate(open(rng.choice(seeds), "rb").read(), rng)
            name = "song%d.%s" % (i, rng.choice(["rcp", "r36", "g36", "g18"]))
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            songs.append(name)
        if count > 1 and rng.random() < 0.5:
            os.mkdir(os.path.join(work, "folder"))
            for s in songs:
                shutil.move(os.path.join(work, s), os.path.join(work, "folder", s))
            songs = ["folder"]
            count = 2
        args, outputs = command(rng, songs, count > 1)
        if count > 1:
            for o in outputs.values():
                if o.endswith("/"):
                    os.makedirs(os.path.join(work, o), exist_ok=True)
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=0",
                   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        start = time.monotonic()
        try:
            p = subprocess.run([binary] + args, cwd=work, env=env, capture_output=True, timeout=120)
            status, err = p.returncode, p.stderr.decode("utf-8", "replace")
        except subprocess.TimeoutExpired as e:
            status, err = "hang", (e.stderr or b"").decode("utf-8", "replace")
        took = time.monotonic() - start
        problem = ""
        if status == "hang":
            problem = "hang (120 s)"
        elif "Sanitizer" in err or "runtime error:" in err:
            problem = "sanitizer: " + next((l for l in err.splitlines() if "ERROR" in l or "runtime error" in l), "")
        elif isinstance(status, int) and (status < 0 or status > 1):
            problem = "status %d" % status
        else:
            for root, _, files in os.walk(work):
                for f in files:
                    if ".kavel-" in f:
                        problem = problem or "temporary file left: " + f
            if not problem and "capture" in outputs and not outputs["capture"].endswith("/") and status == 0:
                problem = capture_problem(os.path.join(work, outputs["capture"]))
        if problem:
            keep = os.path.join(findings, "run-%d" % seed)
            shutil.rmtree(keep, ignore_errors=True)
            shutil.copytree(work, keep, ignore=shutil.ignore_patterns("*.wav", "*.flac", "*.ogg"))
            with open(os.path.join(keep, "finding.txt"), "w") as f:
                f.write("problem: %s\nstatus: %s\ncommand: kavel %s\n\n%s" % (problem, status, " ".join(args), err[-4000:]))
        return problem, status
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("seeds", nargs="+", help="seed songs or folders of them")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--findings", default="drive-findings")
    ap.add_argument("--seed", type=int, default=int(time.time()))
    a = ap.parse_args()
    seeds = []
    for s in a.seeds:
        seeds += [os.path.join(s, f) for f in sorted(os.listdir(s))] if os.path.isdir(s) else [s]
    binary = os.path.abspath(a.binary)
    os.makedirs(a.findings, exist_ok=True)
    deadline = time.monotonic() + a.minutes * 60
    runs = found = 0
    kinds = {}
    statuses = {}
    next_seed = a.seed
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        pending = set()
        while time.monotonic() < deadline or pending:
            while time.monotonic() < deadline and len(pending) < a.jobs:
                pending.add(pool.submit(one_run, binary, seeds, next_seed, a.findings))
                next_seed += 1
            done, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for d in done:
                problem, status = d.result()
                runs += 1
                statuses[status] = statuses.get(status, 0) + 1
                if problem:
                    found += 1
                    kind = problem.split(":")[0]
                    kinds[kind] = kinds.get(kind, 0) + 1
                    print("finding: %s" % problem, flush=True)
    print("runs: %d (by status: %s), findings: %d %s (seeds from %d)" % (runs, statuses, found, kinds, a.seed))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
