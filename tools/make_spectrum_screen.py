#!/usr/bin/env python3
"""Writes a Spectrum screen dump of our own and a program that shows it.

spectrum_screen.scr: the usual 6,912-byte dump of the screen memory at 4000h, 6,144 pixel
bytes in the machine's interleaved row order followed by 768 attribute bytes: a title in
the console font, vertical stripes over all ink and paper pairs in the top third (the lower
half BRIGHT), horizontal stripes in the middle third, and checks in the bottom third whose
left half has FLASH set beside the same attributes without it.

spectrum_show.bin: Z80 code for 8000h that copies the dump (which follows the code) to
4000h and halts with interrupts off; qrun --load 8000=spectrum_show.bin runs it on a machine
that has no ROM (the processor runs through the cleared RAM from 0000h and reaches 8000h).

Usage: make_spectrum_screen.py OUTDIR
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def font():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "font.bin")
        subprocess.run([sys.executable, os.path.join(HERE, "make_fonts.py"), "pc8x8", out], check=True)
        with open(out, "rb") as f:
            return f.read()


def offset(y, j):
    """Where byte column j of pixel row y lies, from 4000h."""
    return (y // 64) * 2048 + (y % 8) * 256 + ((y // 8) % 8) * 32 + j


def attribute(ink, paper, bright=False, flash=False):
    return (0x80 if flash else 0) | (0x40 if bright else 0) | paper << 3 | ink


def screen():
    glyphs = font()
    pixels = bytearray(6144)
    attrs = bytearray(768)

    def text(row, col, s, attr):
        for i, ch in enumerate(s):
            for y in range(8):
                pixels[offset(8 * row + y, col + i)] = glyphs[8 * ord(ch) + y]
            attrs[32 * row + col + i] = attr

    for y in range(192):
        for j in range(32):
            if y < 64:  # vertical stripes of three widths
                p = (0xAA, 0xCC, 0xF0)[j % 3]
            elif y < 128:  # horizontal stripes, one and two rows high
                p = 0xFF if (y % 2 if j < 16 else (y // 2) % 2) else 0x00
            else:  # checks of 4 x 4 pixels
                p = 0xF0 if (y // 4) % 2 else 0x0F
            pixels[offset(y, j)] = p
    for row in range(24):
        for j in range(32):
            if row < 8:
                attrs[32 * row + j] = attribute(j % 8, (j // 8 + row) % 8, bright=row >= 4)
            elif row < 16:
                attrs[32 * row + j] = attribute((row + 3) % 8, row % 8, bright=j >= 16)
            else:
                attrs[32 * row + j] = attribute((j + row) % 8, (j + 4) % 8, bright=row >= 20, flash=j < 16)
    text(0, 2, "QUORVANE SPECTRUM 48K SCREEN", attribute(7, 1, bright=True))
    text(23, 0, "FLASH ON (LEFT)", attribute(0, 6, flash=True))
    text(23, 16, "FLASH OFF      ", attribute(0, 6))
    return bytes(pixels + attrs)


def show_program(dump):
    base = 0x8000
    code = bytes([
        0xF3,                    # di
        0x21, 0x0E, 0x80,        # ld hl, base + 14 (the dump)
        0x11, 0x00, 0x40,        # ld de, 4000h
        0x01, 0x00, 0x1B,        # ld bc, 6912
        0xED, 0xB0,              # ldir
        0x76,                    # halt
        0x00,                    # (padding)
    ])
    assert len(code) == 0x0E and base + len(code) == 0x800E
    return code + dump


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    dump = screen()
    assert len(dump) == 6912
    with open(os.path.join(sys.argv[1], "spectrum_screen.scr"), "wb") as f:
        f.write(dump)
    with open(os.path.join(sys.argv[1], "spectrum_show.bin"), "wb") as f:
        f.write(show_program(dump))


if __name__ == "__main__":
    main()
