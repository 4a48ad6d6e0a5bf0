#!/usr/bin/env python3
"""Builds the emulator's two character fonts from Debian's console fonts.

The console fonts of console-setup-linux (/usr/share/consolefonts/*.psf.gz) are public
domain. Each carries a Unicode table, so a glyph is looked up by the character it shows
and placed at the position the target code page gives that character. Several fonts
are searched in order, so that one font's gaps are filled from the next.

Outputs (raw binaries, one byte per glyph line, bit 7 = leftmost pixel):

korvet  8192 bytes: the Korvet character generator, two sets of 256 characters of
        16 lines each.
        Set 0 (bytes 0-4095) is the Korvet's 8-bit KOI-8 code page: ASCII at 20h-7Eh,
        the PC symbols (smileys, arrows, suits...) at 01h-1Fh, a house at 7Fh,
        pseudo-graphics at 80h-BFh and the Cyrillic letters at C0h-FFh, lower case
        at C0h-DFh and upper case at E0h-FFh, each letter at its Latin counterpart's
        code plus 80h (so a = C1h, b = C2h, w = D7h).
        Set 1 (bytes 4096-8191) is a block-mosaic set for drawing on the text screen:
        the cell is cut into 2 columns x 4 rows of 4 x 4 pixel blocks, and bit n of the
        character code lights the block in column n and 1, row n shr 1.
pc8x8   2048 bytes: 256 characters of 8 lines in the PC's code page 866 (the PC's
        code page 437 in the lower half, Cyrillic and box drawing in the upper half).

Usage: make_fonts.py korvet|pc8x8 OUTPUT [--fontdir DIR]
"""
import argparse
import gzip
import os
import struct
import sys

# The PC's pictures of the control codes 01h-1Fh and 7Fh, with look-alikes tried after
# the first choice (not every console font has every arrow).
CONTROL_PICTURES = [
    None, "\u263a", "\u263b", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25d8\u2588", "\u25cb\u25e6", "\u25d9\u2588", "\u2642", "\u2640", "\u266a", "\u266b",
    "\u263c\u00a4",
    "\u25ba\u25b6\u25b8", "\u25c4\u25c0\u25c2", "\u2195", "\u203c", "\u00b6", "\u00a7",
    "\u25ac\u2582\u2584",
    "\u21a8\u2195", "\u2191", "\u2193", "\u2192", "\u2190", "\u221f\u2514", "\u2194",
    "\u25b2", "\u25bc",
]
DEL_PICTURE = "\u2302"

KORVET_FONTS = ["FullCyrSlav-VGA16", "CyrKoi-VGA16", "Uni2-VGA16", "Uni1-VGA16",
                "Lat2-VGA16"]
PC8X8_FONTS = ["FullCyrSlav-VGA8", "Uni2-VGA8", "Uni1-VGA8", "CyrKoi-VGA8", "Lat2-VGA8"]


class Font:
    """One PSF (version 1 or 2) console font with its Unicode table."""

    def __init__(self, path):
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        self.path = path
        self.glyphs = []
        self.unicode = {}
        if data[:2] == b"\x36\x04":
            self._psf1(data)
        elif data[:4] == b"\x72\xb5\x4a\x86":
            self._psf2(data)
        else:
            raise ValueError("%s: not a PSF font" % path)

    def _psf1(self, data):
        mode, size = data[2], data[3]
        count = 512 if mode & 1 else 256
        self.width, self.height = 8, size
        end = 4 + count * size
        if size == 0 or len(data) < end:
            raise ValueError("%s: truncated" % self.path)
        self.glyphs = [data[4 + i * size:4 + (i + 1) * size] for i in range(count)]
        if mode & 6:
            pos = end
            for index in range(count):
                in_sequence = False
                while pos + 2 <= len(data):
                    (u,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u == 0xFFFE:
                        in_sequence = True
                    elif not in_sequence:
                        self.unicode.setdefault(u, index)

    def _psf2(self, data):
        (_, _, header, flags, count, size, height, width) = struct.unpack_from("<8I", data, 0)
        self.width, self.height = width, height
        end = header + count * size
        if size == 0 or len(data) < end:
            raise ValueError("%s: truncated" % self.path)
        self.glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
        if flags & 1:
            pos = end
            for index in range(count):
                stop = data.find(b"\xff", pos)
                if stop < 0:
                    break
                entry = data[pos:stop]
                pos = stop + 1
                for part in entry.split(b"\xfe")[0:1]:
                    for ch in part.decode("utf-8", "replace"):
                        self.unicode.setdefault(ord(ch), index)

    def glyph(self, ch):
        index = self.unicode.get(ord(ch))
        return None if index is None else self.glyphs[index]


def load_fonts(names, fontdir, height):
    fonts = []
    for name in names:
        path = os.path.join(fontdir, name + ".psf.gz")
        if os.path.exists(path):
            font = Font(path)
            if font.width == 8 and font.height == height:
                fonts.append(font)
    if not fonts:
        sys.exit("make_fonts: no 8x%d console font found in %s" % (height, fontdir))
    return fonts


def find_glyph(fonts, choices):
    """The first font's bitmap for the first character of choices that any font has."""
    for ch in choices:
        for font in fonts:
            bitmap = font.glyph(ch)
            if bitmap is not None:
                return bitmap
    return None


def code_page_characters(codec):
    """The characters of a code page, position by position, as look-up choices."""
    table = []
    for code in range(256):
        if code == 0:
            table.append(None)
        elif code < 0x20:
            table.append(CONTROL_PICTURES[code])
        elif code == 0x7F:
            table.append(DEL_PICTURE)
        else:
            table.append(bytes([code]).decode(codec))
    return table


def build(table, fonts, height):
    out = bytearray()
    for code, choices in enumerate(table):
        if choices is None or choices == " ":
            out += bytes(height)
            continue
        bitmap = find_glyph(fonts, choices)
        if bitmap is None:
            sys.exit("make_fonts: no font has a glyph for %02Xh (%r)" % (code, choices))
        out += bitmap[:height]
    return out


def mosaic_set():
    out = bytearray()
    for code in range(256):
        for line in range(16):
            row = line // 4
            byte = 0
            if code & (1 << (row * 2)):
                byte |= 0xF0
            if code & (1 << (row * 2 + 1)):
                byte |= 0x0F
            out.append(byte)
    return out


def make(kind, fontdir):
    if kind == "korvet":
        fonts = load_fonts(KORVET_FONTS, fontdir, 16)
        data = build(code_page_characters("koi8_r"), fonts, 16) + mosaic_set()
        assert len(data) == 8192
    elif kind == "pc8x8":
        fonts = load_fonts(PC8X8_FONTS, fontdir, 8)
        data = build(code_page_characters("cp866"), fonts, 8)
        assert len(data) == 2048
    else:
        sys.exit("make_fonts: unknown font kind %r" % kind)
    return data


def write_atomic(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kind", choices=["korvet", "pc8x8"])
    parser.add_argument("output")
    parser.add_argument("--fontdir", default="/usr/share/consolefonts")
    opts = parser.parse_args()
    write_atomic(opts.output, make(opts.kind, opts.fontdir))


if __name__ == "__main__":
    main()
