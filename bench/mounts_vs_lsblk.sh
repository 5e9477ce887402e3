#!/usr/bin/env bash
# memvista-report against the least work a report can be done with (report_limit, built
# with the benchmarks), findmnt and lsblk, on a system with many mounts and many cards, all
# made in a private mount namespace (unshare -m) with a tmpfs over /media, so the host
# never sees them. Needs root and loop devices.
#
#   bench/mounts_vs_lsblk.sh [build folder]    (default: build/default; builds what is missing)
#
# 1. memvista-report --json, report_limit, `findmnt --json` and
#    `lsblk --json -o NAME,SIZE,FSAVAIL,UUID,SERIAL` timed in turns (in_turns: each once a
#    round, its place in the round turning, RUNS times 3 rounds, medians), so that all four
#    share the load of the machine, with the ratio to the limit and peak memory
#    (/usr/bin/time -f %M):
#    - 3 cards (ext4 images on loop devices under /media) plus 0, 5,000, 20,000 and
#      50,000 other mounts (every other one a tmpfs, the rest bind mounts of /usr/share,
#      whose file system has a block device to look up); goal at 50,000: at most 1.15
#      times the limit;
#    - 1, 100 and 1,000 cards (bind mounts of folders of one ext4 image under /media);
#      goal: 1 card at most 1.5 times the limit, 1,000 cards at most 1.5 times the limit
#      and at most findmnt's time. With 1 card, also the floor under every start: an empty
#      program linked as the report is (report_link_floor), beside the report and the
#      limit in turns (in_turns: each once a round, RUNS times 50 rounds, medians).
# 2. One pick in the window at 20,000 mounts: the dialog's selection change on the
#    headless driver (card_pick_bench), with the mount table unchanged and right after a
#    mount came or went. Goal: at most 0.1 s.
# 3. memvista-report on a card of 10,100 empty folders (100 of 100, no file) against the
#    limit and `find DIR -type f -print -quit` on the same card. Goal: at most 1.3 times
#    the limit and at most find's time (in turns, RUNS times 3 rounds).
#
# Environment: RUNS (timed runs of each command, default 20). Exits 2 when a goal is
# missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

if [[ "${1:-}" != --inside ]]; then
  build=${1:-$top/build/default}
  for tool in lsblk findmnt python3 unshare mkfs.ext4 column /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "mounts_vs_lsblk.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
  done
  if [[ $(id -u) != 0 ]]; then
    echo "mounts_vs_lsblk.sh: needs root, for a private mount namespace and loop devices" >&2
    exit 1
  fi
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target memvista-report card_pick_bench report_limit report_link_floor in_turns >/dev/null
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
limit=$build/bench/report_limit
floor=$build/bench/report_link_floor
in_turns=$build/bench/in_turns
runs=${RUNS:-20}
lsblk_command="lsblk --json -o NAME,SIZE,FSAVAIL,UUID,SERIAL"
# Cards that other programs mounted below the media folders came into the namespace with
# it; they go (here only), so that the cases hold their own cards alone.
awk '{print $5}' /proc/self/mountinfo | { grep -E '^/(run/)?media/' || true; } | sort -r | while read -r inherited; do
  umount -l "$(printf '%b' "$inherited")" 2>/dev/null || true
done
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

# The cards listed now. Cards of the machine that the cases do not make (another
# program's removable disk, a card hidden under the tmpfs over /media but still in the
# table) are counted when a case's /media is fresh, and count beside the case's own.
cards_listed() {
  "$report" --json | python3 -c 'import json,sys; d = json.load(sys.stdin); print(len(d["cards"]))'
}
foreign=0

# One line of the table: LABEL CARDS_EXPECTED GOAL [nofindmnt], where GOAL is the most the
# report may take as a multiple of the limit ("" for none), with "+findmnt" when it must
# also take at most findmnt's time. findmnt --json builds a tree of the mounts whose cost
# grows with their square (0.75 s at 5,000): it is left out of the cases of many mounts.
measure() {
  local label=$1 expected=$2 goal=$3 findmnt_command="findmnt --json"
  [[ "${4:-}" == nofindmnt ]] && findmnt_command=true
  local listed
  listed=$(cards_listed)
  if [[ "$listed" != $((expected + foreign)) ]]; then
    echo "mounts_vs_lsblk.sh: memvista-report lists $listed cards of $expected ($label)" >&2
    exit 1
  fi
  local mounts
  mounts=$(wc -l </proc/self/mountinfo)
  # shellcheck disable=SC2086 # each command's words
  "$in_turns" $((runs * 3)) "$report" --json ::: "$limit" ::: $findmnt_command ::: $lsblk_command >"$work/times.tsv"
  local report_kb limit_kb lsblk_kb
  report_kb=$(peak "$report" --json)
  limit_kb=$(peak "$limit")
  lsblk_kb=$(peak $lsblk_command)
  python3 - "$work/times.tsv" "$label" "$mounts" "$report_kb" "$limit_kb" "$lsblk_kb" "$goal" "$findmnt_command" \
    >>"$results" <<'PY'
import json, sys
times, label, mounts, report_kb, limit_kb, lsblk_kb, goal, findmnt_command = sys.argv[1:]
report, limit, findmnt, lsblk = (float(line.split("\t")[0]) / 1e3 for line in open(times))
mark = ""
if goal:
    most = float(goal.split("+")[0])
    met = report <= most * limit and (not goal.endswith("+findmnt") or report <= findmnt)
    mark = ("met" if met else "MISSED") + f" (at most {goal.replace('+findmnt', ' and findmnt')})"
findmnt_text = f"{findmnt * 1e3:.2f} ms" if findmnt_command != "true" else "\u2014"
print(f"{label}\t{mounts}\t{report * 1e3:.2f} ms\t{limit * 1e3:.2f} ms\t{report / limit:.2f}\t"
      f"{findmnt_text}\t{lsblk * 1e3:.2f} ms\t"
      f"{int(report_kb) / 1024:.1f} / {int(limit_kb) / 1024:.1f} / {int(lsblk_kb) / 1024:.1f} MB\t{mark}")
PY
  if grep -q 'MISSED' "$results"; then missed=1; fi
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

printf 'case\tmount lines\tmemvista-report\tlimit\tratio to limit\tfindmnt\tlsblk\tpeak report / limit / lsblk\tgoal\n' >"$results"

# 3. The card of 10,100 empty folders, alone under /media.
mount -t tmpfs none /media
mkdir -p "$work/folders"
for top_folder in $(seq -w 0 99); do
  for folder in $(seq -w 0 99); do echo "$work/folders/d$top_folder/e$folder"; done
done | xargs mkdir -p
ext4_card "$work/folders.img" 64M /media/FOLDERS "$work/folders"
rm -rf "$work/folders"
"$in_turns" $((runs * 3)) "$report" --json ::: "$limit" ::: find /media/FOLDERS -type f -print -quit >"$work/search.tsv"
search_line=$(python3 - "$work/search.tsv" <<'PY'
import sys
report, limit, find = (float(line.split("\t")[0]) / 1e3 for line in open(sys.argv[1]))
mark = "met" if report <= 1.3 * limit and report <= find else "MISSED"
print(f"memvista-report on a card of 10,100 empty folders {report * 1e3:.1f} ms, limit {limit * 1e3:.1f} ms "
      f"({report / limit:.2f} times), find -type f -print -quit {find * 1e3:.1f} ms ({report / find:.2f} times) "
      f"(goal at most 1.3 times the limit and find's time: {mark})")
PY
)
echo "$search_line" >&2
[[ "$search_line" == *MISSED* ]] && missed=1
umount --lazy /media

# 1b. 1, 100 and 1,000 cards: bind mounts of folders of one ext4 image.
mount -t tmpfs none /media
foreign=$(cards_listed)
ext4_card "$work/cards.img" 32M "$work/cards-source"
made=0
for cards in 1 100 1000; do
  python3 "$top/bench/make_mounts.py" binds "$work/cards-source" /media $((cards - made)) $made
  made=$cards
  goal=
  [[ $cards == 1 ]] && goal=1.5
  [[ $cards == 1000 ]] && goal=1.5+findmnt
  measure "$cards cards" "$cards" "$goal"
  if [[ $cards == 1 ]]; then
    # What no work can take off a start: an empty program linked as the report is, the
    # three taken in turns (each once a round) so that they share the machine's load.
    "$in_turns" $((runs * 50)) "$report" --json ::: "$floor" ::: "$limit" >"$work/floor.tsv"
    floor_line=$(python3 - "$work/floor.tsv" <<'PY'
import sys
report, floor, limit = (float(line.split("\t")[0]) for line in open(sys.argv[1]))
print(f"1 card, in turns: memvista-report {report:.2f} ms ({report / limit:.2f} times the limit's {limit:.2f} ms), "
      f"an empty program linked as it is {floor:.2f} ms ({floor / limit:.2f} times), the report's own work "
      f"{report - floor:.2f} ms")
PY
)
    echo "$floor_line" >&2
  fi
done
umount --lazy /media

# 1a. 3 cards plus other mounts, then the pick at 20,000.
mount -t tmpfs none /media
foreign=$(cards_listed)
for n in 0 1 2; do
  ext4_card "$work/card$n.img" 8M "/media/CARD_$n"
  echo photo >"/media/CARD_$n/photo.jpg"
done
mkdir -p "$work/others" "$work/scratch"
made=0
for others in 0 5000 20000 50000; do
  python3 "$top/bench/make_mounts.py" others "$work/others" $((others - made)) $made /usr/share
  made=$others
  goal=
  [[ $others == 50000 ]] && goal=1.15
  findmnt=
  [[ $others -gt 0 ]] && findmnt=nofindmnt
  measure "3 cards + $others" 3 "$goal" $findmnt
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
echo "$floor_line"
echo "$pick_line"
echo "$search_line"
exit $((missed * 2))
