#!/usr/bin/env bash
# Start-up time and peak memory of memvista, side by side with a minimal Qt Widgets
# window, both on one virtual X display (Xvfb). Each program runs until its window has
# been drawn once (MEMVISTA_EXIT_WHEN_DRAWN=1), then closes. Goal: memvista within 1.2
# times the minimal window in both.
#
#   bench/startup.sh [build folder]     (default: build/default; builds what is missing)
#
# Environment: ROUNDS (default 3) of RUNS timed runs (default 15) of each program,
# MEMORY_RUNS (default 5). Exits 2 when a goal is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
runs=${RUNS:-15}
rounds=${ROUNDS:-3}
memory_runs=${MEMORY_RUNS:-5}

for tool in Xvfb hyperfine /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "startup.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target memvista minimal_window >/dev/null
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
case "$build_type" in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "startup.sh: note: $build is a '${build_type:-plain}' build, not an optimised one" >&2 ;;
esac
memvista=$build/startup/memvista
minimal=$build/tools/minimal_window/minimal_window

work=$(mktemp -d -t memvista-startup.XXXXXX)
xvfb_pid=
cleanup() {
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb writes its number once it accepts connections. On a desktop
# the display never resets; without -noreset Xvfb resets whenever its last client leaves,
# and every start would wait for that reset after the one before.
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
[[ -s "$work/display" ]] || { echo "startup.sh: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# A runtime folder of our own, so that no other memvista window counts as a running copy.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export MEMVISTA_EXIT_WHEN_DRAWN=1
unset QT_QPA_PLATFORM

# Both must open, draw and close with 0, or the numbers mean nothing.
for program in "$memvista" "$minimal"; do
  timeout 30 "$program" || { echo "startup.sh: $program did not run to its first paint and exit 0" >&2; exit 1; }
done

# In rounds, so that a change of load on the machine falls on both programs alike.
echo "== Start-up to first paint on $DISPLAY ($rounds rounds of $runs runs each)"
for round in $(seq "$rounds"); do
  hyperfine -N --warmup 3 --runs "$runs" --style basic --export-json "$work/time-$round.json" \
    -n memvista "$memvista" -n minimal_window "$minimal"
done

peak() {
  local program=$1 sizes=()
  for _ in $(seq "$memory_runs"); do
    /usr/bin/time -v "$program" 2>"$work/time-v" >/dev/null
    sizes+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-v")")
  done
  printf '%s\n' "${sizes[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}
memvista_kb=$(peak "$memvista")
minimal_kb=$(peak "$minimal")

python3 - "$memvista_kb" "$minimal_kb" "$work"/time-*.json <<'PY'
import json, statistics, sys
times = {"memvista": [], "minimal_window": []}
for name in sys.argv[3:]:
    for result in json.load(open(name))["results"]:
        times[result["command"]] += result["times"]
mv, mw = statistics.median(times["memvista"]), statistics.median(times["minimal_window"])
mem_mv, mem_mw = int(sys.argv[1]), int(sys.argv[2])
time_ratio, mem_ratio = mv / mw, mem_mv / mem_mw
print()
print(f"{'':16}{'median time':>14}{'peak memory':>14}")
print(f"{'memvista':16}{mv * 1000:>11.1f} ms{mem_mv / 1024:>11.1f} MB")
print(f"{'minimal_window':16}{mw * 1000:>11.1f} ms{mem_mw / 1024:>11.1f} MB")
print(f"{'ratio':16}{time_ratio:>14.2f}{mem_ratio:>14.2f}   (goal: at most 1.20 each)")
sys.exit(0 if time_ratio <= 1.2 and mem_ratio <= 1.2 else 2)
PY
