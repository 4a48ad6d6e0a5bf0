#!/usr/bin/env python3
"""Makes the VGA adapter's qemu golden data in tests/golden/vga/.

Every peer case of tests/video/VGAPeerCases.h runs as a boot program on qemu-system-i386
(Debian's qemu-system-x86 with its standard VGA and the VGA BIOS of Debian's seabios
package); what qemu answered is kept:

  qemu_results.hex     the bytes that the results script's reads returned, in order
  qemu_<case>.png      qemu's screen dump after each picture script

CI never runs this: the peer test (tests/video/VID_VGA_peer_test.cpp) compares the
checked-in data with the adapter. Run it again after changing the cases, look at every
picture, and commit them.

Needs build/bin/vgapeer (make build), nasm and qemu-system-i386 (apt-get install
qemu-system-x86 seabios).

Usage: tools/vga_qemu_golden.py [--build DIR] [--keep DIR] [CASE...]
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOLDEN = os.path.join(ROOT, "tests", "golden", "vga")
PEER_ASM = os.path.join(ROOT, "tests", "video", "peer")
RESULTS_AT = 0x10000


def png_bytes(width, height, rgb):
    """An 8-bit RGB PNG of rows of packed RGB bytes."""
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(path + ": not an 8-bit P6 picture")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:at + 1 + width * height * 3]


def run_qemu(image, log, commands, timeout=60):
    """Boots the image, waits for the program's 'D' on the debug port, then gives the
    monitor its commands and quits."""
    qemu = subprocess.Popen(
        ["qemu-system-i386", "-nodefaults", "-machine", "pc", "-m", "16", "-vga", "std",
         "-display", "none", "-monitor", "stdio", "-no-reboot",
         "-bios", "/usr/share/seabios/bios-256k.bin",
         "-drive", "file=%s,format=raw,if=ide,index=0" % image, "-debugcon", "file:" + log],
        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.time() + timeout
        while True:
            said = open(log, "rb").read() if os.path.exists(log) else b""
            if b"D" in said:
                break
            if b"F" in said:
                raise RuntimeError(image + ": the boot sector could not load the program")
            if time.time() > deadline or qemu.poll() is not None:
                raise RuntimeError(image + ": the program did not finish")
            time.sleep(0.1)
        time.sleep(0.3)  # a display refresh after the last register write
        qemu.communicate(("\n".join(commands) + "\nquit\n").encode(), timeout=timeout)
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keep", help="keep the programs and qemu's raw output here")
    parser.add_argument("cases", nargs="*", help="only these cases (default: all)")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="vga-qemu-")
    os.makedirs(work, exist_ok=True)
    os.makedirs(GOLDEN, exist_ok=True)
    subprocess.check_call([os.path.join(args.build, "bin", "vgapeer"), "asm", work])
    with open(os.path.join(work, "manifest.txt")) as f:
        manifest = [line.split() for line in f if line.strip()]

    for name, what in manifest:
        if args.cases and name not in args.cases:
            continue
        source, image = os.path.join(work, name + ".asm"), os.path.join(work, name + ".img")
        log = os.path.join(work, name + ".log")
        if os.path.exists(log):
            os.remove(log)
        subprocess.check_call(["nasm", "-f", "bin", "-I", PEER_ASM + "/", "-o", image, source])
        if name == "results":
            count = int(what)
            dump = os.path.join(work, "results.bin")
            run_qemu(image, log, ["pmemsave 0x%X %d \"%s\"" % (RESULTS_AT, count, dump)])
            data = open(dump, "rb").read()
            if len(data) != count:
                raise RuntimeError("qemu saved %d result bytes, want %d" % (len(data), count))
            with open(os.path.join(GOLDEN, "qemu_results.hex"), "w") as out:
                out.write("# qemu's answers to tests/video/VGAPeerCases.h ResultsScript, by tools/vga_qemu_golden.py\n")
                for i in range(0, count, 16):
                    out.write(" ".join("%02X" % b for b in data[i:i + 16]) + "\n")
            print("results: %d bytes" % count)
        else:
            ppm = os.path.join(work, name + ".ppm")
            run_qemu(image, log, ["screendump \"%s\"" % ppm])
            width, height, rgb = read_ppm(ppm)
            with open(os.path.join(GOLDEN, "qemu_%s.png" % name), "wb") as out:
                out.write(png_bytes(width, height, rgb))
            print("%s: %d x %d" % (name, width, height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
