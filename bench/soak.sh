#!/usr/bin/env bash
# Memvista under load, in a private mount namespace (unshare -m) with a folder of its own
# over /media, so the host never sees what it mounts. Needs root.
#
#   bench/soak.sh [build folder]     (default: build/default; builds what is missing)
#
# 1. The window: memvista on a virtual X display (Xvfb) while a card is mounted and
#    unmounted CYCLES times (default 1,000), the selection in its card list changing
#    with every mount and every unmount (Down and Up as a user presses them). The open
#    descriptors and the resident memory of the process are sampled along the way; at
#    the end the window is destroyed from outside (xdotool windowclose, as a desktop
#    closes a window whose client does not answer), and the process must end with 0.
# 2. memvista-report in a loop (REPORTS runs, default 20) while three cards stay mounted
#    and other mounts never settle: OTHERS further mounts (default 20,000) and a tmpfs
#    remounted RATE times a second (default 1,000). Every run must end with 0 and list
#    the three cards with their capacity; the time of each run is printed.
#
# Exits 1 when a run or the window fails; it prints its figures either way.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [[ "${1:-}" != --inside ]]; then
  build=${1:-$top/build/default}
  for tool in Xvfb xdotool python3 unshare; do
    command -v "$tool" >/dev/null || { echo "soak.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
  done
  if [[ $(id -u) != 0 ]]; then
    echo "soak.sh: needs root, for a private mount namespace" >&2
    exit 1
  fi
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target memvista memvista-report >/dev/null
  work=$(mktemp -d -t memvista-soak.XXXXXX)
  status=0
  unshare --mount --propagation private "$0" --inside "$build" "$work" || status=$?
  rm -rf "$work"
  exit $status
fi

# In the private mount namespace from here on: every mount goes with it.
build=$2
work=$3
memvista=$build/startup/memvista
report=$build/report/memvista-report
cycles=${CYCLES:-1000}
reports=${REPORTS:-20}
others=${OTHERS:-20000}
rate=${RATE:-1000}
failed=0
children=()
cleanup() {
  for child in "${children[@]}"; do kill "$child" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# The cards are folders of the disk $work lies on, bound below /media: a card by its
# place, with a file system that has a block device.
mkdir -p "$work/media" "$work/cards"
mount --bind "$work/media" /media
card() {
  mkdir -p "$work/cards/$1" "/media/$1"
  echo photo >"$work/cards/$1/photo.jpg"
  mount --bind "$work/cards/$1" "/media/$1"
}

# --- 1. The window --------------------------------------------------------------------
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
children+=($!)
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
[[ -s "$work/display" ]] || { echo "soak.sh: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
mkdir -m 700 "$work/runtime"
card STAYS
mkdir -p "$work/cards/COMES" /media/COMES
echo photo >"$work/cards/COMES/photo.jpg"

XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb "$memvista" 2>"$work/memvista.log" &
window_pid=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --pid "$window_pid" --onlyvisible 2>/dev/null | head -1) && [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { echo "soak.sh: the window did not show" >&2; cat "$work/memvista.log" >&2; exit 1; }
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

sample() {
  local fds rss
  fds=$(ls "/proc/$window_pid/fd" | wc -l)
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$window_pid/status")
  echo "$1 $fds $rss" >>"$work/samples"
}
: >"$work/samples"
started=$(date +%s.%N)
sample 0
for cycle in $(seq "$cycles"); do
  mount --bind "$work/cards/COMES" /media/COMES
  xdotool key --clearmodifiers Down
  umount /media/COMES
  xdotool key --clearmodifiers Up
  if ((cycle % 50 == 0)); then sample "$cycle"; fi
done
xdotool windowclose "$window"
window_status=0
wait "$window_pid" || window_status=$?
ended=$(date +%s.%N)
python3 - "$work/samples" "$cycles" "$started" "$ended" "$window_status" <<'PY'
import sys
samples = [tuple(int(v) for v in line.split()) for line in open(sys.argv[1]) if line.strip()]
cycles, started, ended, status = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
fds = [s[1] for s in samples]
rss = [s[2] / 1024 for s in samples]
half = samples[len(samples) // 2:]
print(f"window: {cycles} mounts and unmounts with the selection changing, {ended - started:.1f} s, exit {status}")
print(f"  descriptors {min(fds)}-{max(fds)}; resident memory {min(rss):.1f} to {max(rss):.1f} MB"
      f" (second half {min(s[2] for s in half) / 1024:.1f} to {max(s[2] for s in half) / 1024:.1f} MB)")
print("  samples (cycle descriptors KB): " + ", ".join(f"{c} {f} {k}" for c, f, k in samples))
PY
if [[ $window_status != 0 ]]; then
  echo "soak.sh: the window ended with $window_status" >&2
  cat "$work/memvista.log" >&2
  failed=1
fi

# --- 2. The report over a mount storm -------------------------------------------------
for name in CARD_ONE CARD_TWO CARD_THREE; do card "$name"; done
mkdir -p "$work/others"
if ((others > 0)); then
  mount -t tmpfs -o size=64m none "$work/others"
  python3 "$top/bench/make_mounts.py" others "$work/others" "$others" 0 /usr/share
fi
python3 "$top/bench/make_mounts.py" storm "$work/storm" "$rate" &
children+=($!)
sleep 0.5
: >"$work/runs"
for run in $(seq "$reports"); do
  begun=$(date +%s.%N)
  status=0
  "$report" --json >"$work/out.json" 2>"$work/err" || status=$?
  finished=$(date +%s.%N)
  listed=$(python3 -c '
import json, sys
document = json.load(open(sys.argv[1]))
listed = document["cards"] if isinstance(document, dict) else document
cards = {c.get("name", c.get("card")): c for c in listed}
print(sum(1 for n in ("CARD_ONE", "CARD_TWO", "CARD_THREE") if cards.get(n, {}).get("capacity")))
' "$work/out.json" 2>/dev/null || echo 0)
  echo "$run $status $listed $begun $finished" >>"$work/runs"
  if [[ $status != 0 || $listed != 3 ]]; then
    echo "soak.sh: report $run ended with $status and read $listed of the 3 cards: $(cat "$work/err")" >&2
    failed=1
  fi
done
mounts=$(wc -l </proc/self/mountinfo)
python3 - "$work/runs" "$reports" "$mounts" "$rate" <<'PY'
import statistics, sys
runs = [line.split() for line in open(sys.argv[1]) if line.strip()]
times = sorted(float(r[4]) - float(r[3]) for r in runs)
whole = sum(1 for r in runs if r[1] == "0" and r[2] == "3")
print(f"report: {sys.argv[2]} runs over {sys.argv[3]} mount lines, a tmpfs remounted {sys.argv[4]} times a second:"
      f" {whole} with exit 0 and all 3 cards;"
      f" time min {times[0] * 1e3:.0f} ms, median {statistics.median(times) * 1e3:.0f} ms, max {times[-1] * 1e3:.0f} ms")
PY
exit $failed
