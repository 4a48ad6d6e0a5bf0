#!/bin/sh
# x86bench (../shared/bench/x86bench) on our x86 cores beside their peers, in one interleaved
# series: ROUNDS rounds, each one hyperfine call that runs every configuration of the series
# once, pinned to CORE, each with its N=0 baseline (start-up, boot, prints); then the shared
# summarizer's table of medians and guest MIPS. Host speed drifts over minutes on a shared
# machine; interleaving spreads the drift over all configurations alike.
#   bench/x86bench/rounds.sh BUILD RESULTS [ROUNDS] [CORE] [N] [SERIES]
# SERIES translating (the default): the 8086 image on kind 16 and the 386 image on kind 19, each
#   with block chaining on and off, beside qemu-system-i386 (TCG) booting the same images.
# SERIES interpreting: the 8086 image on kinds 2 and 4 beside bochs and DOSBox's normal core.
# BUILD is the build folder (x86bench in BUILD/bin); N the outer count of the images ("-" or
# absent: the image's own, 64, on the translating series, 16 on the interpreting one). Needs
# nasm, hyperfine and the series' peers (qemu-system-x86; xvfb-run, bochs with bochsbios and
# vgabios, dosbox); run by hand, never in CI.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
res=$(cd "$2" && pwd)
rounds=${3:-5}
core=${4:-3}
n=${5:--}
series=${6:-translating}
x86bench=$(cd "$here/../../../shared/bench/x86bench" && pwd)
run="$build/bin/x86bench"
[ -x "$run" ] || { echo "rounds.sh: $run is not built" >&2; exit 2; }
case $series in
  translating) ;;
  interpreting) [ "$n" = - ] && n=16 ;;
  *) echo "rounds.sh: the series is translating or interpreting, not '$series'" >&2; exit 2 ;;
esac

cd "$res"
sh "$x86bench/build.sh" . > /dev/null
for v in 86 386; do
  if [ "$n" = - ]; then cp bench$v.img img$v.img; else
    python3 "$x86bench/params.py" bench$v.img -o img$v.img --n "$n" > /dev/null; fi
  python3 "$x86bench/params.py" bench$v.img -o zero$v.img --n 0 > /dev/null
  for i in img$v zero$v; do sh "$x86bench/expected.sh" $i.img $i.exp; done
done

# One run of ours, checked like the peers' runs: the checksum lines the guest printed.
#   ours.sh KIND IMAGE EXPECTED [x86bench options]
cat > ours.sh <<RUN
#!/bin/sh
kind=\$1 img=\$2 exp=\$3
shift 3
"$run" --kind "\$kind" "\$img" "\$@" 2>/dev/null | tr -d '\r' | grep -E '^(SIEVE|CRC16|COPY|CMPS|TOTAL|DONE)' | cmp -s - "\$exp"
RUN
chmod +x ours.sh

p="taskset -c $core"
q="$x86bench/run_qemu.sh"
d="$x86bench/run_dosbox.py"
b="$x86bench/run_bochs.sh"
round() {
  if [ "$series" = translating ]; then
    hyperfine -N --runs 1 --export-json "$res/round-$1.json" \
      -n quorvane-kind16-8086 "$p ./ours.sh 16 img86.img img86.exp" \
      -n quorvane-kind16-8086-N0 "$p ./ours.sh 16 zero86.img zero86.exp" \
      -n quorvane-kind16-nochain-8086 "$p ./ours.sh 16 img86.img img86.exp --no-chain" \
      -n quorvane-kind16-nochain-8086-N0 "$p ./ours.sh 16 zero86.img zero86.exp --no-chain" \
      -n qemu-8086 "$p $q img86.img img86.exp" \
      -n qemu-8086-N0 "$p $q zero86.img zero86.exp" \
      -n quorvane-kind19-386 "$p ./ours.sh 19 img386.img img386.exp" \
      -n quorvane-kind19-386-N0 "$p ./ours.sh 19 zero386.img zero386.exp" \
      -n quorvane-kind19-nochain-386 "$p ./ours.sh 19 img386.img img386.exp --no-chain" \
      -n quorvane-kind19-nochain-386-N0 "$p ./ours.sh 19 zero386.img zero386.exp --no-chain" \
      -n qemu-386 "$p $q img386.img img386.exp" \
      -n qemu-386-N0 "$p $q zero386.img zero386.exp"
  else
    xvfb-run -a hyperfine -N --runs 1 --export-json "$res/round-$1.json" \
      -n quorvane-kind2-8086 "$p ./ours.sh 2 img86.img img86.exp" \
      -n quorvane-kind2-8086-N0 "$p ./ours.sh 2 zero86.img zero86.exp" \
      -n quorvane-kind4-8086 "$p ./ours.sh 4 img86.img img86.exp" \
      -n quorvane-kind4-8086-N0 "$p ./ours.sh 4 zero86.img zero86.exp" \
      -n dosbox-normal-8086 "$p $d img86.img img86.exp dn/b86 --core normal" \
      -n dosbox-normal-8086-N0 "$p $d zero86.img zero86.exp dn/z86 --core normal" \
      -n bochs-8086 "$p $b $res/img86.img img86.exp $res/bx/b86" \
      -n bochs-8086-N0 "$p $b $res/zero86.img zero86.exp $res/bx/z86"
  fi
}
# A round whose display or peer fails (the X server of a shared machine can go away) is run
# again, up to three times.
r=1
while [ "$r" -le "$rounds" ]; do
  round "$r" || round "$r" || round "$r"
  r=$((r + 1))
done
python3 "$x86bench/summarize.py" --img86 img86.img --img386 img386.img "$res"/round-*.json
