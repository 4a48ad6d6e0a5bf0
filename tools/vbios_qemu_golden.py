#!/usr/bin/env python3
"""Makes the video BIOS's qemu golden data, tests/golden/vbios/qemu_vbios.hex.

The boot sector tests/video/peer/vbios_dump.asm runs on qemu-system-i386 (Debian's
qemu-system-x86 with its standard VGA and the VGA BIOS of Debian's seabios package): it sets
modes 03h, 0Dh, 0Eh, 10h, 12h and 13h through INT 10h and keeps the registers, the DAC and the
BIOS data area after each, then runs a teletype script in mode 03h and keeps the text page.
This keeps the bytes qemu saved.

CI never runs this: the peer test (tests/video/VID_BIOS_peer_test.cpp) compares the checked-in
data with our video BIOS. Run it again after changing the boot sector and commit the result.

Needs nasm and qemu-system-i386 (apt-get install qemu-system-x86 seabios).

Usage: tools/vbios_qemu_golden.py [--keep DIR]
"""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vga_qemu_golden import run_qemu  # noqa: E402  (the same qemu, the same way)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "tests", "video", "peer", "vbios_dump.asm")
GOLDEN = os.path.join(ROOT, "tests", "golden", "vbios", "qemu_vbios.hex")
RESULTS_AT, RESULTS_SIZE = 0x10000, 0x4100


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--keep", help="keep the boot sector and qemu's raw output here")
    args = parser.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="vbios-qemu-")
    os.makedirs(work, exist_ok=True)
    image, log, dump = (os.path.join(work, n) for n in ("vbios_dump.img", "vbios_dump.log", "vbios_dump.bin"))
    if os.path.exists(log):
        os.remove(log)
    subprocess.check_call(["nasm", "-f", "bin", "-o", image, SOURCE])
    run_qemu(image, log, ["pmemsave 0x%X %d \"%s\"" % (RESULTS_AT, RESULTS_SIZE, dump)])
    data = open(dump, "rb").read()
    if len(data) != RESULTS_SIZE:
        raise RuntimeError("qemu saved %d bytes, want %d" % (len(data), RESULTS_SIZE))
    os.makedirs(os.path.dirname(GOLDEN), exist_ok=True)
    with open(GOLDEN, "w") as out:
        out.write("# qemu's video BIOS after tests/video/peer/vbios_dump.asm, by tools/vbios_qemu_golden.py\n")
        for i in range(0, len(data), 32):
            out.write(" ".join("%02X" % b for b in data[i:i + 32]) + "\n")
    print("%d bytes" % len(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
