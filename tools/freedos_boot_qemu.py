#!/usr/bin/env python3
"""Times qemu-system-i386 from its start to the DOS prompt of a FreeDOS diskette.

The peer figure beside bench/FreeDOSBoot_bench (ours: the PC/486 from Start to the prompt at
full speed). qemu (its own translator, TCG) boots the image through SeaBIOS with the diskette as drive A (its writes go
to a snapshot); the text screen at B800h is read through QMP every few milliseconds until its
last line that is not blank is the bare prompt. Prints each run and the median in milliseconds.

Run by hand, never in CI. Needs qemu-system-i386 (apt-get install qemu-system-x86 seabios).

Usage: tools/freedos_boot_qemu.py [--image IMG] [--runs N]
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IMAGE = os.path.join(ROOT, "..", "shared", "testdata", "freedos", "freedos.boot.disk.1.4MB.img")


def qmp(sock, command, **arguments):
    sock.sendall(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
    buf = b""
    while True:
        buf += sock.recv(65536)
        for line in buf.split(b"\n"):
            if not line.strip():
                continue
            msg = json.loads(line)
            if "return" in msg or "error" in msg:
                return msg
        buf = buf[buf.rfind(b"\n") + 1:]


def last_line(screen):
    rows = [bytes(screen[r * 160:(r + 1) * 160:2]).decode("ascii", "replace").rstrip(" \0") for r in range(25)]
    rows = [r for r in rows if r]
    return rows[-1] if rows else ""


def one_boot(image, work):
    sock_path, dump = os.path.join(work, "qmp.sock"), os.path.join(work, "screen.bin")
    if os.path.exists(sock_path):
        os.remove(sock_path)
    args = ["qemu-system-i386", "-nodefaults", "-machine", "pc", "-m", "16", "-vga", "std", "-display", "none",
            "-bios", "/usr/share/seabios/bios-256k.bin", "-no-reboot",
            "-drive", "file=%s,format=raw,if=floppy,index=0,snapshot=on" % image, "-boot", "a",
            "-qmp", "unix:%s,server=on,wait=off" % sock_path]
    start = time.monotonic()
    qemu = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not os.path.exists(sock_path):
            if qemu.poll() is not None:
                raise RuntimeError("qemu ended")
            time.sleep(0.001)
        sock = socket.socket(socket.AF_UNIX)
        while True:  # the socket's file appears a moment before qemu listens on it
            try:
                sock.connect(sock_path)
                break
            except ConnectionRefusedError:
                if qemu.poll() is not None:
                    raise RuntimeError("qemu ended")
                time.sleep(0.001)
        sock.recv(65536)  # the greeting
        qmp(sock, "qmp_capabilities")
        while time.monotonic() - start < 60:
            qmp(sock, "pmemsave", val=0xB8000, size=4000, filename=dump)
            if last_line(open(dump, "rb").read()) == "A:\\>":
                return (time.monotonic() - start) * 1000
            time.sleep(0.005)
        raise RuntimeError("no prompt in 60 s")
    finally:
        qemu.kill()
        qemu.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", default=IMAGE)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="freedos-qemu-")
    times = []
    for i in range(args.runs):
        ms = one_boot(os.path.abspath(args.image), work)
        times.append(ms)
        print("run %d: %.0f ms" % (i + 1, ms))
    print("median %.0f ms" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
