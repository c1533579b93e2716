#!/usr/bin/env bash
# The previewer's speed, whole processes, each against its yardstick in the same run
# (farm-bench pairs the runs and takes the ratio pair by pair):
#   --html of the 1 MB note       vs  cmark-gfm with the GFM extensions writing HTML for it
#   --thumbnail -s 256, 10 MB note vs  the same for a 10 KB note (cost must not grow with the note)
#   the window's first frame, 1 MB note (Xvfb)  vs  --html of it (a figure to report, no target)
# Fixtures: ../shared/bench/gen_fixtures.py /tmp/notes-bench/fixtures (note-1mb.md, note-10mb.md);
# the 10 KB note is the start of the 1 MB one, cut after a paragraph, written here.
#   bench/previews/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-10}
fx=${FIXTURES:-/tmp/notes-bench/fixtures}
quicklook=build/default/OrvaneQuickLook/orvane-quicklook
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[[ -x $quicklook ]] || { echo "build first: bash scripts/build default orvane-quicklook"; exit 1; }
[[ -f $fx/note-1mb.md && -f $fx/note-10mb.md ]] || { echo "no fixtures in $fx"; exit 1; }
python3 - "$fx/note-1mb.md" "$out/note-10kb.md" <<'PY'
import sys
text = open(sys.argv[1], encoding="utf-8").read()
cut = text.rfind("\n\n", 0, 10 * 1024)
open(sys.argv[2], "w", encoding="utf-8").write(text[: cut + 2])
PY
export ORVANE_LOG='*:error' ORVANE_APPEARANCE=light

echo "== --html, 1 MB note vs cmark-gfm (target: at most 2x)"
farm-bench -n "$runs" --timeout 600 \
  --vs "cmark-gfm -e table -e strikethrough -e autolink -e tasklist $fx/note-1mb.md" -- \
  "$quicklook" "$fx/note-1mb.md" --html "$out/note.html"

echo "== --thumbnail -s 256, 10 MB note vs 10 KB note (target: at most 1.5x, and 150 ms)"
farm-bench -n "$runs" --timeout 600 \
  --vs "$quicklook --thumbnail -s 256 $out/note-10kb.md $out/small.png" -- \
  "$quicklook" --thumbnail -s 256 "$fx/note-10mb.md" "$out/big.png"

echo "== window ready (first frame, then a screenshot) for the 1 MB note under Xvfb vs --html of it"
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1100x24 -nolisten tcp 3>"$out/display" 2>/dev/null &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$out"' EXIT
  for _ in $(seq 50); do [[ -s $out/display ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$out/display")" GSK_RENDERER=cairo NO_AT_BRIDGE=1 \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
  farm-bench -n "$runs" --timeout 600 \
    --vs "$quicklook $fx/note-1mb.md --html $out/note.html" -- \
    "$quicklook" "$fx/note-1mb.md" --screenshot "$out/window.png"
  # The program's own figure: from opening the note to its first frame.
  ORVANE_LOG=quickLook:debug "$quicklook" "$fx/note-1mb.md" --screenshot "$out/window.png" 2>&1 | grep -E 'Previewed|Drew'
else
  echo "Xvfb is not installed (scripts/install-deps installs it)"
fi
