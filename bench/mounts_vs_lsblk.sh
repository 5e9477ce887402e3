#!/usr/bin/env bash
# memvista-report against lsblk on a system with many mounts and many cards, all made
# in a private mount namespace (unshare -m) with a tmpfs over /media, so the host never
# sees them. Needs root and loop devices.
#
#   bench/mounts_vs_lsblk.sh [build folder]    (default: build/default; builds what is missing)
#
# 1. memvista-report --json and `lsblk --json -o NAME,SIZE,FSAVAIL,UUID,SERIAL` side by
#    side in one hyperfine run each, with their peak memory (/usr/bin/time -f %M):
#    - 3 cards (ext4 images on loop devices under /media) plus 0, 5,000, 20,000 and
#      50,000 other mounts (every other one a tmpfs, the rest bind mounts of /usr/share,
#      whose file system has a block device to look up);
#    - 1, 100 and 1,000 cards (bind mounts of folders of one ext4 image under /media).
#    Goal at 20,000 and 50,000 mounts: at most lsblk's time, and peak memory at most
#    lsblk's plus 10 MB.
# 2. One pick in the window at 20,000 mounts: the dialog's selection change on the
#    headless driver (card_pick_bench), with the mount table unchanged and right after a
#    mount came or went. Goal: at most 0.1 s.
# 3. memvista-report on a card of 10,100 empty folders (100 of 100, no file) against
#    `find DIR -type f -print -quit` on the same card. Goal: at most 1.2 times.
#
# Environment: RUNS (timed runs of each command, default 20). Exits 2 when a goal is
# missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [[ "${1:-}" != --inside ]]; then
  build=${1:-$top/build/default}
  for tool in hyperfine lsblk python3 unshare mkfs.ext4 column /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "mounts_vs_lsblk.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
  done
  if [[ $(id -u) != 0 ]]; then
    echo "mounts_vs_lsblk.sh: needs root, for a private mount namespace and loop devices" >&2
    exit 1
  fi
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target memvista-report card_pick_bench >/dev/null
  # The folder stays empty out here: what the benchmark makes lives on a tmpfs that only
  # the namespace sees, and goes with it (unmounting 50,000 mounts one by one would take
  # minutes).
  work=$(mktemp -d -t memvista-mounts.XXXXXX)
  status=0
  unshare --mount --propagation private "$0" --inside "$build" "$work" || status=$?
  rmdir "$work"
  exit $status
fi

# In the private mount namespace from here on: every mount goes with it.
build=$2
work=$3
report=$build/report/memvista-report
pick=$build/bench/card_pick_bench
runs=${RUNS:-20}
lsblk_command="lsblk --json -o NAME,SIZE,FSAVAIL,UUID,SERIAL"
mount -t tmpfs -o size=512m none "$work"
missed=0
results=$work/results.tsv

# The peak memory of a command in KB: the least of three runs.
peak() {
  local best=
  for _ in 1 2 3; do
    local kb
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
    kb=$(tail -1 "$work/peak")
    if [[ -z "$best" || "$kb" -lt "$best" ]]; then best=$kb; fi
  done
  echo "$best"
}

# One line of the table: LABEL CARDS_EXPECTED GOAL(yes/no)
measure() {
  local label=$1 expected=$2 goal=$3
  local listed
  listed=$("$report" --json | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["cards"]))')
  if [[ "$listed" != "$expected" ]]; then
    echo "mounts_vs_lsblk.sh: memvista-report lists $listed cards of $expected ($label)" >&2
    exit 1
  fi
  local mounts
  mounts=$(wc -l </proc/self/mountinfo)
  hyperfine --shell=none --warmup 3 --runs "$runs" --style none --export-json "$work/times.json" \
    "$report --json" "$lsblk_command" >/dev/null
  local report_kb lsblk_kb
  report_kb=$(peak "$report" --json)
  lsblk_kb=$(peak $lsblk_command)
  python3 - "$work/times.json" "$label" "$mounts" "$report_kb" "$lsblk_kb" "$goal" >>"$results" <<'PY'
import json, sys
times, label, mounts, report_kb, lsblk_kb, goal = sys.argv[1:]
report, lsblk = (r["mean"] for r in json.load(open(times))["results"])
met = report <= lsblk and int(report_kb) <= int(lsblk_kb) + 10 * 1024
mark = ("met" if met else "MISSED") if goal == "yes" else ""
print(f"{label}\t{mounts}\t{report * 1e3:.1f} ms\t{lsblk * 1e3:.1f} ms\t{report / lsblk:.2f}\t"
      f"{int(report_kb) / 1024:.1f} MB\t{int(lsblk_kb) / 1024:.1f} MB\t{mark}")
PY
  if grep -q 'MISSED$' "$results"; then missed=1; fi
  tail -1 "$results" >&2
}

# An ext4 image of SIZE on a loop device, mounted on FOLDER, filled from SOURCE when given.
ext4_card() {
  local image=$1 size=$2 folder=$3 source=${4:-}
  truncate -s "$size" "$image"
  if [[ -n "$source" ]]; then mkfs.ext4 -q -F -d "$source" "$image"; else mkfs.ext4 -q -F "$image"; fi
  mkdir -p "$folder"
  mount -o loop "$image" "$folder"
}

printf 'case\tmount lines\tmemvista-report\tlsblk\tratio\treport peak\tlsblk peak\tgoal\n' >"$results"

# 3. The card of 10,100 empty folders, alone under /media.
mount -t tmpfs none /media
mkdir -p "$work/folders"
for top_folder in $(seq -w 0 99); do
  for folder in $(seq -w 0 99); do echo "$work/folders/d$top_folder/e$folder"; done
done | xargs mkdir -p
ext4_card "$work/folders.img" 64M /media/FOLDERS "$work/folders"
rm -rf "$work/folders"
hyperfine --shell=none --warmup 5 --runs $((runs * 3)) --style none --export-json "$work/search.json" \
  "$report --json" "find /media/FOLDERS -type f -print -quit" >/dev/null
search_line=$(python3 - "$work/search.json" <<'PY'
import json, sys
report, find = (r["mean"] for r in json.load(open(sys.argv[1]))["results"])
mark = "met" if report <= 1.2 * find else "MISSED"
print(f"memvista-report on a card of 10,100 empty folders {report * 1e3:.1f} ms, "
      f"find -type f -print -quit {find * 1e3:.1f} ms: {report / find:.2f} times (goal 1.2: {mark})")
PY
)
echo "$search_line" >&2
[[ "$search_line" == *MISSED* ]] && missed=1
umount --lazy /media

# 1b. 1, 100 and 1,000 cards: bind mounts of folders of one ext4 image.
mount -t tmpfs none /media
ext4_card "$work/cards.img" 32M "$work/cards-source"
made=0
for cards in 1 100 1000; do
  python3 "$top/bench/make_mounts.py" binds "$work/cards-source" /media $((cards - made)) $made
  made=$cards
  measure "$cards cards" "$cards" no
done
umount --lazy /media

# 1a. 3 cards plus other mounts, then the pick at 20,000.
mount -t tmpfs none /media
for n in 0 1 2; do
  ext4_card "$work/card$n.img" 8M "/media/CARD_$n"
  echo photo >"/media/CARD_$n/photo.jpg"
done
mkdir -p "$work/others" "$work/scratch"
made=0
for others in 0 5000 20000 50000; do
  python3 "$top/bench/make_mounts.py" others "$work/others" $((others - made)) $made /usr/share
  made=$others
  goal=no
  [[ $others -ge 20000 ]] && goal=yes
  measure "3 cards + $others" 3 "$goal"
  if [[ $others == 20000 ]]; then
    MEMVISTA_BENCH_SCRATCH=$work/scratch "$pick" --benchmark_format=json >"$work/pick.json" 2>/dev/null
    pick_line=$(python3 - "$work/pick.json" <<'PY'
import json, sys
runs = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"] if "error_occurred" not in b}
worst = max(runs.values())
mark = "met" if worst <= 100 else "MISSED"
print("one pick at 20,000 mounts: " + ", ".join(f"{name} {ms:.2f} ms" for name, ms in runs.items())
      + f" (goal 100 ms: {mark})")
PY
)
    echo "$pick_line" >&2
    [[ "$pick_line" == *MISSED* ]] && missed=1
  fi
done

echo
column -t -s $'\t' "$results"
echo "$pick_line"
echo "$search_line"
exit $((missed * 2))
