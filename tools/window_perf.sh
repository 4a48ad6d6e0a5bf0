#!/bin/bash
# By-hand performance figures of the program's window under a virtual X display:
#   1. frames per second of the Korvet 2.0 at 100 % speed, read from the title line;
#   2. what one frame's event pump costs, from the program's own trace (QUORVANE_PUMP_TRACE);
#   3. the host CPU share of a stopped and of a paused machine over 10 s each, from
#      /proc/<pid>/stat.
# Usage: [GL=1] tools/window_perf.sh [build folder]   (default: build; GL=1 the OpenGL canvas).
# Needs xvfb-run and xdotool.
set -u
BUILD=$(cd "${1:-build}" && pwd)
GL=${GL:-0}
[ -x "$BUILD/quorvane" ] || { echo "no $BUILD/quorvane: build first" >&2; exit 1; }
if [ -z "${DISPLAY_READY:-}" ]; then
  exec env DISPLAY_READY=1 xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$BUILD"
fi
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
cp "$BUILD/quorvane" "$DIR/"
printf '[Computer]\nROMIndex=0\nCPUKind=0\nEnglishLang=1\nAutoSelectCPUFreq=1\n[CPU]\nOverclocking=100\n[Video]\nOpenGLRender=%s\n' "$GL" \
  >"$DIR/quorvane.ini"
cd "$DIR"
QUORVANE_PUMP_TRACE=1 ./quorvane 2>"$DIR/trace.txt" &
P=$!
for i in $(seq 50); do W=$(xdotool search --onlyvisible --name '^Quorvane' 2>/dev/null | head -1); [ -n "$W" ] && break; sleep 0.1; done
sleep 0.5
xdotool windowsize "$W" 1030 640; sleep 0.5
TICKS=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$P/stat"; }
share() {
  local c0 c1 t0 t1
  c0=$(cpu); t0=$(date +%s.%N)
  sleep 10
  c1=$(cpu); t1=$(date +%s.%N)
  echo "$c0 $c1 $t0 $t1 $TICKS" | awk '{printf "%.2f %% of one host core over %.1f s", 100 * ($2 - $1) / $5 / ($4 - $3), $4 - $3}'
}
echo "== stopped: $(share)"
# Emulation -> Start (the menu's first item).
xdotool mousemove 30 8 click 1; sleep 0.3; xdotool key Down Return; sleep 2
# Qt makes the window anew when an OpenGL widget joins it.
W=$(xdotool search --onlyvisible --name '^Quorvane \(' 2>/dev/null | head -1)
echo "== title line at 100 % speed, once a second"
for i in $(seq 8); do xdotool getwindowname "$W"; sleep 1; done
# Some typing while it runs: the pumps then carry key events as well.
xdotool mousemove 500 300; xdotool type --delay 40 'd0100'; xdotool key Return; sleep 3
echo "== event pump per frame (host time)"
cat "$DIR/trace.txt"
# Emulation -> Pause (third item while running: Reset, Stop, Pause).
xdotool mousemove 30 8 click 1; sleep 0.3; xdotool key Down Down Down Return; sleep 1
echo "title while paused: $(xdotool getwindowname "$W")"
echo "== paused: $(share)"
# Emulation -> Exit (last item).
xdotool mousemove 30 8 click 1; sleep 0.3; xdotool key Up Return
for i in $(seq 50); do kill -0 $P 2>/dev/null || break; sleep 0.1; done
kill -0 $P 2>/dev/null && kill $P
wait $P 2>/dev/null
