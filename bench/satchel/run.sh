#!/usr/bin/env bash
# Packing and unpacking TextPacks against zip -qr0 and unzip -q of the same folders, timed
# in one hyperfine call per case so that both sides share the machine's state.
#
# usage: bench/satchel/run.sh BUILD_DIR        (a build with bench/satchel, e.g. build/default)
# env:   FX    fixtures made by gen_fixtures.py (default /tmp/satchel-bench/fixtures; made
#              when missing, with GEN=path/to/gen_fixtures.py)
#        WORK  scratch folder (default /tmp/satchel-bench/work; emptied first)
#        RUNS  timed runs per command (default 10)
# Prints hyperfine's tables (the ratio is in its "Summary") and the peak memory of one
# unpack of each archive, as /usr/bin/time -v reports it.
set -euo pipefail
BUILD=${1:?usage: run.sh BUILD_DIR}
BENCH=$(cd "$BUILD" && pwd)/bench/satchel/satchel_bench
FX=${FX:-/tmp/satchel-bench/fixtures}
WORK=${WORK:-/tmp/satchel-bench/work}
RUNS=${RUNS:-10}
[ -x "$BENCH" ] || { echo "no $BENCH: build the satchel_bench target" >&2; exit 2; }
if [ ! -d "$FX/big-assets.textbundle" ]; then
  python3 "${GEN:?set GEN to gen_fixtures.py or FX to existing fixtures}" "$FX"
fi
rm -rf "$WORK" && mkdir -p "$WORK/runs"
export FX WORK BENCH

for bundle in big-assets many-assets; do
  # The archive both unpackers read: our own stored TextPack.
  "$BENCH" pack "$FX/$bundle.textbundle" "$WORK/$bundle.textpack" >/dev/null

  echo "== pack $bundle"
  hyperfine -N --runs "$RUNS" --warmup 2 \
    --prepare "sh -c 'rm -rf $WORK/runs && mkdir -p $WORK/runs'" \
    "sh -c 'cd $FX && exec zip -qr0 $WORK/runs/z.textpack $bundle.textbundle'" \
    "$BENCH pack $FX/$bundle.textbundle $WORK/runs/s.textpack" \
    "$BENCH pack $FX/$bundle.textbundle $WORK/runs/n.textpack --no-sync"

  echo "== unpack $bundle"
  hyperfine -N --runs "$RUNS" --warmup 2 \
    --prepare "sh -c 'rm -rf $WORK/runs && mkdir -p $WORK/runs'" \
    "unzip -q $WORK/$bundle.textpack -d $WORK/runs/u" \
    "$BENCH unpack $WORK/$bundle.textpack $WORK/runs/s"

  echo "== peak memory, unpacking $bundle"
  rm -rf "$WORK/runs" && mkdir -p "$WORK/runs"
  /usr/bin/time -v "$BENCH" unpack "$WORK/$bundle.textpack" "$WORK/runs/s" 2>&1 |
    grep -E 'unpack|Maximum resident'
  rm -rf "$WORK/runs/u" && /usr/bin/time -v unzip -q "$WORK/$bundle.textpack" -d "$WORK/runs/u" 2>&1 |
    grep -E 'Maximum resident' | sed 's/^/unzip: /'
done
