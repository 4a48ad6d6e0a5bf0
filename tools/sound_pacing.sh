#!/bin/sh
# By hand: the wave-out queue over a long run at 100 % speed with synchronisation. A Korvet 2.0
# guest plays a 300 Hz tone on timer channel 0 through SDL's dummy or disk driver (or the real
# device with "default"), and the runner reports the queue's bookkeeping at the end:
# frames queued and dropped, the frames that found the queue empty while it played
# (underruns), and the most samples ever queued (4410 = 100 ms).
#
#   tools/sound_pacing.sh [SECONDS [DRIVER...]]     defaults: 60 s, dummy and disk
#
# The runs of the drivers go side by side, so the whole takes about SECONDS.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
qrun=${QRUN:-$root/build/bin/qrun}
seconds=${1:-60}
[ $# -gt 0 ] && shift
drivers=${*:-dummy disk}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 8000h: DI; channel 0 mode 3, count 6667 (2 MHz / 6667 = 300 Hz); offset 50 bit 3 on; loop.
printf '\363\076\066\062\003\373\076\013\062\000\373\076\032\062\000\373\076\010\062\062\373\303\025\200' \
  >"$work/tone.bin"
frames=$((seconds * 50))

for d in $drivers; do
  (
    if [ "$d" = default ]; then unset SDL_AUDIODRIVER; else export SDL_AUDIODRIVER=$d; fi
    export SDL_DISKAUDIOFILE="$work/$d.raw"
    start=$(date +%s.%N)
    report=$("$qrun" --machine 0 --keys-at 10 --keys 'g 8000\n' --load "8000=$work/tone.bin" \
      --sound wave --sync --frames "$frames" --sound-report 2>/dev/null)
    end=$(date +%s.%N)
    echo "$d: $report" >"$work/$d.txt"
    python3 - "$d" "$report" "$start" "$end" "$work/$d.raw" >>"$work/$d.txt" <<'EOF'
import os, sys
d, report, start, end, raw = sys.argv[1:]
f = report.split()
v = dict(zip(f[1::2], f[2::2]))
print(f"  wall {float(end) - float(start):.1f} s for {int(v['queued']) + int(v['dropped'])} frames rendered;"
      f" max queued {int(v['max-queued-samples']) / 44.1:.1f} ms"
      f" (+ 10 ms device buffer); underruns {v['underruns']}; dropped {v['dropped']}")
if os.path.exists(raw):
    s = open(raw, 'rb').read()
    first = next((i for i, b in enumerate(s) if b != 0x80), len(s))
    gaps = sum(1 for b in s[first:] if b == 0x80)
    print(f"  disk file: {len(s) / 44100:.2f} s written, {gaps} driver fill samples after the first frame")
EOF
  ) &
done
wait
for d in $drivers; do cat "$work/$d.txt"; done
