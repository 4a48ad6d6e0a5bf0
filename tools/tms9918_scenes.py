#!/usr/bin/env python3
"""Builds the TMS9918 test scenes and, with --openmsx, the peer's pictures of them.

A scene is a file of 8 register bytes followed by the 16384 bytes of video memory. The
scenes exercise the three modes the chip model draws: graphics I (the 256 patterns, colour
groups with transparent colours over the backdrop), text (40 columns between backdrop
borders) and graphics II (three thirds with their own patterns and colours, and the same
memory seen through the pattern and colour masks of R4 and R3). Each scene ends the peer's
sprite list before it starts, since the chip model draws no sprites.

With --openmsx the script shows each scene on openMSX (Debian packages openmsx and cbios,
run as a black box under xvfb-run): it boots the C-BIOS MSX1 machine, parks the Z80 on
DI; HALT, writes the registers and the video memory, takes a raw screenshot and turns the
256 x 192 active area into palette indexes by openMSX's own colours (learnt from a
calibration scene). The indexes are written as a PNG in our palette, NAME_openmsx.png,
which the unit test compares index by index with our render. openMSX shows the text mode
one pixel further right than the graphics modes; that offset is taken out here.

msx_show_graphics1.bin is Z80 code for A000h that sets the registers and streams the
graphics I scene into the chip through its ports; qrun --load A000=msx_show_graphics1.bin
runs it on the MSX model, which has no ROM (the processor runs through the cleared RAM from
0000h and reaches A000h), and the screen is then the scene's.

Usage: tms9918_scenes.py OUTDIR [--openmsx]
  OUTDIR gets tms9918_NAME.scene for every scene, msx_show_graphics1.bin, and
  tms9918_NAME_openmsx.png with --openmsx.
Needs tools/make_fonts.py's console fonts (console-setup-linux) and, for --openmsx,
openmsx, cbios, xvfb and imagemagick.
"""
import os
import subprocess
import sys
import tempfile
import zlib
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Our palette (the chip model's reset palette), red, green, blue.
PALETTE = [
    (1, 2, 3), (0, 0, 0), (33, 200, 66), (94, 220, 120), (84, 85, 237), (125, 118, 252),
    (212, 82, 77), (66, 235, 245), (252, 85, 84), (255, 121, 120), (212, 193, 84),
    (230, 206, 128), (33, 176, 59), (201, 91, 186), (204, 204, 204), (255, 255, 255),
]

# Where the 256 x 192 picture sits in openMSX's raw 320 x 240 screenshot.
OPENMSX_LEFT, OPENMSX_TOP = 32, 24
OPENMSX_TEXT_SHIFT = 1


def font():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "font.bin")
        subprocess.run([sys.executable, os.path.join(HERE, "make_fonts.py"), "pc8x8", out], check=True)
        with open(out, "rb") as f:
            data = f.read()
    assert len(data) == 2048
    return data


def put_text(vram, base, columns, row, col, text):
    for i, ch in enumerate(text):
        vram[base + row * columns + col + i] = ord(ch)


# Geometric patterns: solid, checks, stripes, the half-lit byte 0Fh, diagonals, a frame, a dot.
SHAPES = [
    [0xFF] * 8, [0xAA, 0x55] * 4, [0xF0] * 8, [0xFF, 0x00] * 4, [0x0F] * 8,
    [0x80 >> i for i in range(8)], [0x01 << i for i in range(8)],
    [0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF], [0, 0, 0, 0x18, 0x18, 0, 0, 0],
    [0xCC, 0xCC, 0x33, 0x33] * 2, [0x00] * 8, [0x3C, 0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x3C],
]


def graphics1(glyphs):
    regs = [0x00, 0xC0, 0x06, 0x80, 0x00, 0x00, 0x00, 0x04]
    vram = bytearray(16384)
    names, colours = 0x1800, 0x2000
    vram[0:2048] = glyphs
    for i in range(32):  # 80h-9Fh: the shapes, over and over
        vram[8 * (0x80 + i):8 * (0x81 + i)] = bytes(SHAPES[i % len(SHAPES)])
    # Colour groups of 8 characters: text in three styles (one with a transparent foreground,
    # one with a transparent background), the shapes in F4h, F0h, 1Fh and 0Eh, then pairs.
    groups = [0xF1] * 4 + [0xF0] * 4 + [0xB1] * 4 + [0x0E] * 4 + [0xF4, 0xF0, 0x1F, 0x0E]
    groups += [((g % 15) + 1) << 4 | (14 - g % 14) for g in range(12)]
    vram[colours:colours + 32] = bytes(groups)
    put_text(vram, names, 32, 0, 2, "TMS9918 GRAPHICS I  BACKDROP 4")
    for i in range(256):
        vram[names + 32 * (2 + i // 32) + i % 32] = i
    for r in range(11, 23):
        for c in range(32):
            vram[names + 32 * r + c] = 0x80 + (r * 5 + c) % 32 if c < 16 else 0xA0 + ((r - 11) * 16 + c - 16) % 96
    put_text(vram, names, 32, 23, 0, "colour 0 shows the backdrop  \x01\x02")
    return regs, vram


def text(glyphs):
    regs = [0x00, 0xD0, 0x00, 0x00, 0x01, 0x00, 0x00, 0xF4]
    vram = bytearray(16384)
    names, patterns = 0x0000, 0x0800
    vram[patterns:patterns + 2048] = glyphs
    vram[patterns + 8 * 0x80:patterns + 8 * 0x80 + 8 * len(SHAPES)] = bytes(b for s in SHAPES for b in s)
    put_text(vram, names, 40, 0, 0, "TMS9918 TEXT MODE: 40 COLUMNS OF 6 DOTS")
    put_text(vram, names, 40, 1, 0, "0123456789" * 4)
    for i in range(256):
        vram[names + 40 * (3 + i // 40) + i % 40] = i
    for r in range(11, 22):
        for c in range(40):
            vram[names + 40 * r + c] = 0x80 + (r + c) % len(SHAPES)
    put_text(vram, names, 40, 23, 0, "white on dark blue, borders in the backdrop")
    return regs, vram


def graphics2(glyphs):
    vram = bytearray(16384)
    names, patterns, colours = 0x3800, 0x0000, 0x2000
    for i in range(768):  # every third shows its own 256 patterns, in order
        vram[names + i] = i % 256
    # Third 0: the font, coloured by pixel row.
    vram[patterns:patterns + 2048] = glyphs
    for n in range(256):
        for y in range(8):
            vram[colours + 8 * n + y] = ((n + y) % 15 + 1) << 4 | (1 if y < 4 else 4)
    # Third 1: the shapes, one colour pair per cell.
    for n in range(256):
        for y in range(8):
            vram[patterns + 2048 + 8 * n + y] = SHAPES[n % len(SHAPES)][y]
            vram[colours + 2048 + 8 * n + y] = (n % 15 + 1) << 4 | (n // 15) % 16
    # Third 2: a bitmap (a ring) with colours changing every pixel row and every column.
    for n in range(256):
        cx, cy = (n % 32) * 8, (n // 32) * 8
        for y in range(8):
            bits = 0
            for x in range(8):
                dx, dy = cx + x - 128, cy + y - 32
                if 600 <= dx * dx + dy * dy * 4 <= 3600:
                    bits |= 0x80 >> x
            vram[patterns + 4096 + 8 * n + y] = bits
            vram[colours + 4096 + 8 * n + y] = ((cy + y) // 4 % 15 + 1) << 4 | (0 if (n % 32) < 16 else 13)
    return vram


def graphics2_full(glyphs):
    return [0x02, 0xC0, 0x0E, 0xFF, 0x03, 0x00, 0x00, 0x07], graphics2(glyphs)


def graphics2_masked(glyphs):
    # R4 = 02h: the middle third takes the first third's patterns; R3 = BFh: the last third
    # takes the first third's colours.
    return [0x02, 0xC0, 0x0E, 0xBF, 0x02, 0x00, 0x00, 0x07], graphics2(glyphs)


def without_sprites(make):
    """The chip model draws no sprites: the peer's sprite list (R5 = 7Fh, at 3F80h) is
    made empty by its end mark D0h, a place none of the scenes uses otherwise."""
    def scene(glyphs):
        regs, vram = make(glyphs)
        regs[5] = 0x7F
        assert not any(vram[0x3F80:0x3F84])
        vram[0x3F80] = 0xD0
        return regs, vram
    return scene


SCENES = {"graphics1": graphics1, "text": text, "graphics2": graphics2_full, "graphics2_masked": graphics2_masked}


def calibration():
    """Graphics I, backdrop 0: cell c of row 0 in colour c."""
    regs = [0x00, 0xC0, 0x06, 0x80, 0x00, 0x00, 0x00, 0x00]
    vram = bytearray(16384)
    vram[0:2048] = b"\xff" * 2048
    for c in range(16):
        vram[0x1800 + c] = 8 * c
        vram[0x2000 + c] = c << 4
    return regs, vram


def show_program(regs, vram):
    base = 0xA000
    code = bytes([
        0xF3,                    # di
        0x21, 0x20, 0xA0,        # ld hl, A020h (the register pairs)
        0x01, 0x99, 0x10,        # ld bc, 1099h: 16 bytes to port 99h
        0xED, 0xB3,              # otir
        0xAF,                    # xor a
        0xD3, 0x99,              # out (99h), a
        0x3E, 0x40,              # ld a, 40h
        0xD3, 0x99,              # out (99h), a: address 0000h, for writing
        0x21, 0x30, 0xA0,        # ld hl, A030h (the video memory)
        0x11, 0x00, 0x40,        # ld de, 4000h
        0x7E,                    # loop: ld a, (hl)
        0xD3, 0x98,              # out (98h), a
        0x23,                    # inc hl
        0x1B,                    # dec de
        0x7A,                    # ld a, d
        0xB3,                    # or e
        0x20, 0xF7,              # jr nz, loop
        0x76,                    # halt
    ])
    assert base + len(code) == 0xA020
    pairs = bytes(b for r, v in enumerate(regs) for b in (v, 0x80 | r))
    return code + pairs + bytes(vram)


def write_png(path, width, height, rgb):
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def openmsx_shots(scenes, tmp):
    """Screenshots of every scene in one openMSX session, as raw 320 x 240 RGB bytes."""
    lines = ["set renderer SDL", "set maxframeskip 0", "after time 3 {",
             # The C-BIOS has booted; park the Z80 so that nothing but us touches the chip.
             "  debug write memory 0xC000 0xF3", "  debug write memory 0xC001 0x76", "  reg pc 0xC000"]
    tail = "exit"
    for name, (regs, vram) in reversed(list(scenes.items())):
        shot = os.path.join(tmp, name + ".png")
        step = ["debug write_block VRAM 0 [binary format H* %s]" % vram.hex()]
        step += ["vdpreg %d 0x%02X" % (i, r) for i, r in enumerate(regs)]
        step.append("after time 0.2 { screenshot -raw %s; %s }" % (shot, tail))
        tail = "; ".join(step)
    lines += ["  " + tail, "}"]
    script = os.path.join(tmp, "scenes.tcl")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["xvfb-run", "-a", "openmsx", "-machine", "C-BIOS_MSX1", "-script", script],
                   check=True, timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shots = {}
    for name in scenes:
        rgb = subprocess.run(["convert", os.path.join(tmp, name + ".png"), "-depth", "8", "rgb:-"],
                             check=True, stdout=subprocess.PIPE).stdout
        assert len(rgb) == 320 * 240 * 3, name + ": not a raw 320 x 240 screenshot"
        shots[name] = rgb
    return shots


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    glyphs = font()
    scenes = {name: without_sprites(make)(glyphs) for name, make in SCENES.items()}
    for name, (regs, vram) in scenes.items():
        with open(os.path.join(outdir, "tms9918_%s.scene" % name), "wb") as f:
            f.write(bytes(regs) + bytes(vram))
    with open(os.path.join(outdir, "msx_show_graphics1.bin"), "wb") as f:
        f.write(show_program(*scenes["graphics1"]))
    if "--openmsx" not in sys.argv[2:]:
        return
    with tempfile.TemporaryDirectory() as tmp:
        shots = openmsx_shots(dict(calibration=without_sprites(lambda g: calibration())(glyphs), **scenes), tmp)
    cal = shots.pop("calibration")

    def at(rgb, x, y):
        o = ((OPENMSX_TOP + y) * 320 + OPENMSX_LEFT + x) * 3
        return rgb[o:o + 3]

    # openMSX's colour c is cell c's; its colours 0 and 1 are both black and count as 1.
    colours = {}
    for c in range(15, 0, -1):
        colours[at(cal, 8 * c + 4, 4)] = c
    assert len(colours) == 15, "openMSX's fifteen colours are not all different"
    for name, rgb in shots.items():
        shift = OPENMSX_TEXT_SHIFT if scenes[name][0][1] & 0x10 else 0
        out = bytearray()
        for y in range(192):
            for x in range(256):
                c = colours.get(at(rgb, x + shift, y))
                if c is None:
                    sys.exit("%s: pixel %d, %d has a colour openMSX's palette lacks" % (name, x, y))
                out += bytes(PALETTE[c])
        write_png(os.path.join(outdir, "tms9918_%s_openmsx.png" % name), 256, 192, bytes(out))


if __name__ == "__main__":
    main()
