#!/usr/bin/env python3
"""Walks a saved Korvet state file item by item and checks that every byte is accounted for.

Written from the file format's description, not from the emulator's code: processor kind, the
core's block (signature, length, payload), machine type, the model record with its device
records and the end byte 55h, then the run loop's trailer (60 or 56 bytes).
Prints one line per item with its offset; exits 1 on the first thing that does not fit.
"""
import struct
import sys


class Walker:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, name, n):
        if self.pos + n > len(self.data):
            sys.exit(f"{name}: needs {n} bytes at {self.pos}, file has {len(self.data)}")
        print(f"{self.pos:8d} {n:8d} {name}")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self, name):
        return self.take(name, 1)[0]

    def i32(self, name):
        return struct.unpack("<i", self.take(name, 4))[0]


def bitmap4(w, name):
    if w.take(name + " magic", 8) != b"PxBITMAP":
        sys.exit(name + ": no bitmap magic")
    assert w.u8(name + " version") == 0
    assert w.i32(name + " kind") == 10, name + ": not a 4-bit bitmap"
    assert w.u8(name + " drawable version") == 0
    assert w.u8(name + " transparent") in (0, 1)
    w.i32(name + " transparent colour")
    assert w.u8(name + " gdi version") == 0
    width, height = w.i32(name + " width"), w.i32(name + " height")
    assert (width, height) == (512, 256), f"{name}: {width} x {height}"
    assert w.i32(name + " pixel count") == width * height
    stride = ((width * 4 + 31) // 32) * 4
    w.take(name + " pixels", height * stride)
    assert w.u8(name + " 4-bit version") == 0
    w.take(name + " colour table", 64)


def main(path):
    w = Walker(open(path, "rb").read())
    w.u8("processor kind")
    w.take("core signature", 16)
    n = w.i32("core payload length")
    w.take("core payload", n)
    assert w.u8("machine type") in (0, 1, 2)
    ram = w.i32("RAM length")
    assert ram == 65544, f"RAM length {ram}"
    w.take("RAM", ram)
    w.take("page types", 32 * 256)
    w.take("map descriptors", 32 * 7 * 2)
    rom = w.i32("ROM length")
    w.take("ROM", rom)
    palette = w.take("palette registers", 16)
    assert all(p < 16 for p in palette)
    w.take("colour table", 64)
    w.take("text screen", 2048)
    for p in range(4):
        bitmap4(w, f"graphics page {p}")
    w.take("page redraw", 4)
    w.take("text row redraw", 16)
    w.take("page colours", 64)
    w.take("character generator", 8192)
    w.take("map index, video, colour, control registers", 8)
    for c in range(3):
        kind = w.u8(f"timer channel {c} kind")
        assert kind in (0, 1), f"channel kind {kind}"
        w.take(f"timer channel {c}", 93)
    w.take("interrupt controller signature", 16)
    assert w.u8("interrupt controller version") == 0
    w.take("interrupt controller registers", 15)
    w.take("interrupt controller request counts", 32)
    w.take("current map addresses", 12)
    w.take("status .. frame interrupt", 11)
    assert w.u8("video kind") == 0
    w.take("guest mouse, ROM loaded, extension ROM loaded", 3)
    assert w.u8("end byte") == 0x55
    rest = len(w.data) - w.pos
    assert rest in (56, 60), f"trailer of {rest} bytes"
    w.take("loop trailer", rest)
    assert w.pos == len(w.data)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
