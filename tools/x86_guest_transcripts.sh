#!/bin/sh
# Makes the expected port-E9h transcripts of the x86 guest programs (tests/x86/guest/*.asm)
# with qemu-system-i386 (TCG, the isa-debugcon at E9h), each program booted as a floppy, into
# tests/x86/guest/golden/NAME.txt. CI never runs this; the transcripts are checked in.
#   tools/x86_guest_transcripts.sh [NAME...]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
src=$here/tests/x86/guest
out=$src/golden
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
names=${*:-$(cd "$src" && ls *.asm | sed 's/\.asm$//')}
for n in $names; do
    nasm -f bin -I "$src/" -o "$tmp/$n.img" "$src/$n.asm"
    truncate -s 1474560 "$tmp/$n.img"
    status=0
    timeout 30 qemu-system-i386 -accel tcg -display none -monitor none -serial none -parallel none \
        -net none -debugcon "file:$tmp/$n.txt" -device isa-debug-exit,iobase=0xf4,iosize=0x04 \
        -drive if=floppy,format=raw,file="$tmp/$n.img" -boot a || status=$?
    # isa-debug-exit leaves with status 1 (0 << 1 | 1) when the program wrote 0 to port F4h.
    if [ "$status" -ne 1 ]; then echo "$n: qemu ended with status $status" >&2; exit 1; fi
    cp "$tmp/$n.txt" "$out/$n.txt"
    echo "$n: $(wc -c < "$out/$n.txt") bytes"
done
