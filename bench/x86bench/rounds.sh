#!/bin/sh
# The x86bench 8086 image on the interpreting core (kinds 2 and 4) beside bochs and DOSBox's
# normal core, in one interleaved series: ROUNDS rounds, each one hyperfine call that runs every
# configuration once, pinned to CORE, each with its N=0 baseline (start-up, boot, prints). Then
# the shared summarizer's table of medians and guest MIPS.
#   bench/x86bench/rounds.sh BUILD RESULTS [ROUNDS] [CORE] [N]
# BUILD is the build folder (x86bench_run in BUILD/bin); N the outer count of the image (the
# shared default is 64). Needs nasm, hyperfine, xvfb-run, bochs (with bochsbios, vgabios) and
# dosbox on the machine; run by hand, never in CI.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
res=$(cd "$2" && pwd)
rounds=${3:-5}
core=${4:-3}
n=${5:-16}
x86bench=$(cd "$here/../../../shared/bench/x86bench" && pwd)
run="$build/bin/x86bench_run"
[ -x "$run" ] || { echo "rounds.sh: $run is not built" >&2; exit 2; }

cd "$res"
sh "$x86bench/build.sh" . > /dev/null
python3 "$x86bench/params.py" bench86.img -o img86.img --n "$n" > /dev/null
python3 "$x86bench/params.py" bench86.img -o zero86.img --n 0 > /dev/null
for i in img86 zero86; do sh "$x86bench/expected.sh" $i.img $i.exp; done

# One run of ours, checked like the peers' runs: the checksum lines the guest printed.
cat > ours.sh <<RUN
#!/bin/sh
"$run" --kind "\$1" "\$2" 2>/dev/null | tr -d '\r' | grep -E '^(SIEVE|CRC16|COPY|CMPS|TOTAL|DONE)' | cmp -s - "\$3"
RUN
chmod +x ours.sh

p="taskset -c $core"
# A round whose display or peer fails (the X server of a shared machine can go away) is run
# again, up to three times.
round() {
  xvfb-run -a hyperfine -N --runs 1 --export-json "$res/round-$1.json" \
    -n quorvane-kind2-8086 "$p ./ours.sh 2 img86.img img86.exp" \
    -n quorvane-kind2-8086-N0 "$p ./ours.sh 2 zero86.img zero86.exp" \
    -n quorvane-kind4-8086 "$p ./ours.sh 4 img86.img img86.exp" \
    -n quorvane-kind4-8086-N0 "$p ./ours.sh 4 zero86.img zero86.exp" \
    -n dosbox-normal-8086 "$p $x86bench/run_dosbox.py img86.img img86.exp dn/b86 --core normal" \
    -n dosbox-normal-8086-N0 "$p $x86bench/run_dosbox.py zero86.img zero86.exp dn/z86 --core normal" \
    -n bochs-8086 "$p $x86bench/run_bochs.sh $res/img86.img img86.exp $res/bx/b86" \
    -n bochs-8086-N0 "$p $x86bench/run_bochs.sh $res/zero86.img zero86.exp $res/bx/z86"
}
r=1
while [ "$r" -le "$rounds" ]; do
  round "$r" || round "$r" || round "$r"
  r=$((r + 1))
done
python3 "$x86bench/summarize.py" --img86 img86.img --img386 bench386.img "$res"/round-*.json
