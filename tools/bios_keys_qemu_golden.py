#!/usr/bin/env python3
"""Makes the keyboard peer's golden data, tests/golden/bios/qemu_keys.txt.

The boot sector tests/machine/peer/bios_keys.asm runs from a 1.44 MB diskette on
qemu-system-i386 with Debian's SeaBIOS: it writes every key word that INT 16h AH=00h gives to
the debug port E9h. The qemu monitor's sendkey presses the keys of KEYS one at a time; each
line of the golden file holds the key's name and the words it gave (none for a shift or
toggle key). The peer test (tests/machine/PCBios_Keys_peer_test.cpp) presses the same keys on
the keyboard model of our PC/XT and PC/AT and compares the words.

CI never runs this. Run it again after changing the boot sector or the key list and commit
the result. Needs nasm and qemu-system-i386 (apt-get install qemu-system-x86 seabios).

Usage: tools/bios_keys_qemu_golden.py [--keep DIR]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "tests", "machine", "peer", "bios_keys.asm")
GOLDEN = os.path.join(ROOT, "tests", "golden", "bios", "qemu_keys.txt")

# In the order pressed; the Num Lock presses turn the keypad's digits on and off again.
KEYS = ["a", "shift-a", "ctrl-a", "alt-a", "f1", "shift-f1", "f12", "kp_7", "num_lock", "kp_7",
        "num_lock", "up", "down", "left", "right", "home", "backspace", "ret", "esc", "tab",
        "shift-tab"]


def lines_of(log):
    return open(log, "rb").read().decode("ascii", "replace").split("\n") if os.path.exists(log) else []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--keep", help="keep the diskette and qemu's raw output here")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="keys-qemu-")
    os.makedirs(work, exist_ok=True)
    boot, image, log = (os.path.join(work, n) for n in ("bios_keys.bin", "bios_keys.img", "bios_keys.log"))
    if os.path.exists(log):
        os.remove(log)
    subprocess.check_call(["nasm", "-f", "bin", "-o", boot, SOURCE])
    with open(image, "wb") as f:
        f.write(open(boot, "rb").read().ljust(1474560, b"\0"))
    qemu = subprocess.Popen(
        ["qemu-system-i386", "-nodefaults", "-machine", "pc", "-m", "16", "-vga", "std",
         "-display", "none", "-monitor", "stdio", "-no-reboot",
         "-bios", "/usr/share/seabios/bios-256k.bin",
         "-drive", "file=%s,format=raw,if=floppy,index=0" % image, "-boot", "a",
         "-debugcon", "file:" + log],
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    words = []
    try:
        deadline = time.time() + 30
        while "R" not in lines_of(log):
            if time.time() > deadline or qemu.poll() is not None:
                raise RuntimeError("the boot sector did not start")
            time.sleep(0.1)
        for key in KEYS:
            before = len(lines_of(log))
            qemu.stdin.write(("sendkey %s\n" % key).encode())
            qemu.stdin.flush()
            # A key that gives a word gives it within a moment; a shift key gives none.
            deadline = time.time() + 1.5
            while time.time() < deadline and len(lines_of(log)) == before:
                time.sleep(0.05)
            time.sleep(0.4)
            got = [w for w in lines_of(log)[before - 1:-1] if w]
            words.append((key, got))
        qemu.stdin.write(b"quit\n")
        qemu.stdin.flush()
        qemu.wait(timeout=10)
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()
    os.makedirs(os.path.dirname(GOLDEN), exist_ok=True)
    with open(GOLDEN, "w") as out:
        out.write("# INT 16h AH=00h words of SeaBIOS on qemu-system-i386 for the keys sendkey pressed,\n")
        out.write("# by tools/bios_keys_qemu_golden.py: the key, then its words (none for a shift key)\n")
        for key, got in words:
            out.write(" ".join([key] + got) + "\n")
    for key, got in words:
        print(key, *got)
    return 0


if __name__ == "__main__":
    sys.exit(main())
