#!/usr/bin/env python3
"""Interleaved timing of x86bench on the translating core (build/bin/x86bench, the bare
machine) beside qemu-system-i386 (TCG), both pinned to one host core.

  tools/x86bench_rounds.py BUILD [--rounds 5] [--core 3] [--no-qemu]

Builds the 8086 and 386 images with ../shared/bench/x86bench/build.sh, their N = 0 twins, and
times in every round, one after the other: our core on kind 16 (8086 image) and kind 19 (386
image), each with chaining on and off, and qemu booting the same images. Net time = median
time of the image less the median of its N = 0 twin (start-up, boot, the prints); guest MIPS =
(instructions of N less those of N = 0, from model.py) / net time.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "bench", "x86bench"))


def counts(img):
    out = subprocess.run([sys.executable, os.path.join(BENCH, "model.py"), "--image", img, "--json"],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["exec"]


def timed(cmd, expect):
    t = time.perf_counter()
    r = subprocess.run(cmd, capture_output=True, text=True)
    t = time.perf_counter() - t
    lines = [l for l in r.stdout.replace("\r", "").splitlines()
             if l.split(" ")[0] in ("SIEVE", "CRC16", "COPY", "CMPS", "TOTAL", "DONE")]
    if lines != expect:
        sys.exit("%s: checksum lines differ (%s)" % (" ".join(cmd), lines))
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--core", type=int, default=3)
    ap.add_argument("--no-qemu", action="store_true")
    a = ap.parse_args()
    ours = os.path.join(os.path.abspath(a.build), "bin", "x86bench")
    work = tempfile.mkdtemp(prefix="x86bench-")
    subprocess.run(["sh", os.path.join(BENCH, "build.sh"), work], check=True, capture_output=True)
    pin = ["taskset", "-c", str(a.core)]
    configs = []
    for v, kind in (("86", 16), ("386", 19)):
        img = os.path.join(work, "bench%s.img" % v)
        zero = os.path.join(work, "zero%s.img" % v)
        subprocess.run([sys.executable, os.path.join(BENCH, "params.py"), img, "-o", zero, "--n", "0"],
                       check=True, capture_output=True)
        expect = {}
        for i in (img, zero):
            out = subprocess.run([sys.executable, os.path.join(BENCH, "model.py"), "--image", i],
                                 capture_output=True, text=True, check=True).stdout
            expect[i] = out.splitlines()[:6]
        for chain in ("on", "off"):
            name = "quorvane-%s-chain-%s" % (v, chain)
            extra = [] if chain == "on" else ["--no-chain"]
            configs.append((name, img, zero, expect, lambda i, e=extra, k=kind: pin + [ours, i, "--kind", str(k)] + e))
        if not a.no_qemu:
            qemu = lambda i: pin + ["qemu-system-i386", "-accel", "tcg", "-display", "none", "-monitor", "none",
                                    "-serial", "none", "-parallel", "none", "-net", "none", "-debugcon", "stdio",
                                    "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                                    "-drive", "if=floppy,format=raw,file=" + i, "-boot", "a"]
            configs.append(("qemu-tcg-%s" % v, img, zero, expect, qemu))
    times = {c[0]: ([], []) for c in configs}
    for r in range(a.rounds):
        for name, img, zero, expect, cmd in configs:
            times[name][0].append(timed(cmd(img), expect[img]))
            times[name][1].append(timed(cmd(zero), expect[zero]))
        print("round %d done" % (r + 1), file=sys.stderr)
    print("%-26s %10s %10s %10s %10s" % ("runner", "median s", "N=0 s", "net s", "guest MIPS"))
    for name, img, zero, _, _ in configs:
        t, t0 = statistics.median(times[name][0]), statistics.median(times[name][1])
        n = counts(img) - counts(zero)
        print("%-26s %10.3f %10.3f %10.3f %10.0f" % (name, t, t0, t - t0, n / (t - t0) / 1e6))
    print("rounds, in the order they ran (s, image / N=0):")
    for name, _, _, _, _ in configs:
        print("%-26s %s" % (name, "  ".join("%.2f/%.2f" % p for p in zip(*times[name]))))


if __name__ == "__main__":
    main()
