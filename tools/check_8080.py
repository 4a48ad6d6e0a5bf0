#!/usr/bin/env python3
"""Checks that a z80asm listing holds only 8080 instructions.

The firmware is written with Z80 mnemonics for z80asm but must run on an 8080. Every Z80
instruction the 8080 lacks either carries one of the prefixes CBh, DDh, EDh, FDh or is
one of 08h (EX AF,AF'), 10h (DJNZ), 18h/20h/28h/30h/38h (JR) and D9h (EXX); so every
instruction line of the listing is checked by its first byte, and its mnemonic against
the 8080 subset as a second guard.

Usage: check_8080.py LISTING [STAMP]   (STAMP is touched on success, for the build)
"""
import re
import sys

Z80_ONLY_OPCODES = {0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38, 0xCB, 0xD9, 0xDD, 0xED, 0xFD}
DIRECTIVES = {"equ", "defb", "db", "defm", "dm", "defw", "dw", "defs", "ds", "org",
              "include", "incbin", "if", "else", "endif", "end", "macro", "endm", "seek"}
MNEMONICS_8080 = {"ld", "push", "pop", "ex", "add", "adc", "sub", "sbc", "and", "or", "xor",
                  "cp", "inc", "dec", "daa", "cpl", "scf", "ccf", "nop", "halt", "di", "ei",
                  "rlca", "rrca", "rla", "rra", "jp", "call", "ret", "rst", "in", "out"}
Z80_REGISTERS = re.compile(r"\b(ix|iy|ixh|ixl|iyh|iyl|i|r|af')\b|\(c\)", re.IGNORECASE)


def strip_comment(text):
    out, quote = [], None
    for ch in text:
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch == ";":
            break
        out.append(ch)
    return "".join(out).strip()


def check(path):
    errors, instructions = [], 0
    for number, line in enumerate(open(path, encoding="latin-1"), 1):
        if line.startswith("#"):
            continue
        m = re.match(r"([0-9a-f]{4})((?: \S+)*)\t+(.*)$", line.rstrip("\n"))
        if not m:
            continue
        code, source = m.group(2).strip(), strip_comment(m.group(3))
        source = re.sub(r"^[A-Za-z_.][A-Za-z0-9_.]*:\s*", "", source)
        if not source:
            continue
        words = source.split(None, 1)
        mnemonic = words[0].lower()
        operands = words[1] if len(words) > 1 else ""
        if mnemonic in DIRECTIVES:
            continue
        where = "%s:%d: %s" % (path, number, source)
        if mnemonic not in MNEMONICS_8080:
            errors.append("%s: not an 8080 instruction" % where)
            continue
        if Z80_REGISTERS.search(operands):
            errors.append("%s: Z80-only operand" % where)
        if (mnemonic in ("adc", "sbc") and operands.lower().startswith("hl")) or \
           (mnemonic in ("in", "out") and "a" not in operands.lower()):
            errors.append("%s: Z80-only form" % where)
        if not re.fullmatch(r"[0-9a-f]{2}( [0-9a-f]{2})*", code):
            errors.append("%s: no code bytes in the listing" % where)
            continue
        instructions += 1
        first = int(code[:2], 16)
        if first in Z80_ONLY_OPCODES:
            errors.append("%s: opcode %02Xh is not an 8080 instruction" % (where, first))
    if instructions == 0:
        errors.append("%s: no instructions found; is it a z80asm listing?" % path)
    return errors


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    errors = check(sys.argv[1])
    if errors:
        sys.stderr.write("\n".join(errors) + "\n")
        sys.exit(1)
    if len(sys.argv) == 3:
        open(sys.argv[2], "w").close()


if __name__ == "__main__":
    main()
