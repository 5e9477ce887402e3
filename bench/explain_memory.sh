#!/usr/bin/env bash
# Peak memory and time of memvista-report --explain against the plain report, on a mount
# table of the largest size the report reads (64 MiB, about a million lines) under
# --sysroot: one card below /media, every other line a tmpfs. Goal: --explain (text and
# JSON) peaks at no more than 3 times the plain --json report.
#
#   bench/explain_memory.sh [build folder]     (default: build/default; builds what is missing)
#
# Exits 2 when the goal is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
for tool in python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "explain_memory.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target memvista-report >/dev/null
report=$build/report/memvista-report

root=$(mktemp -d -t memvista-explain.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/proc/self" "$root/media/CARD"
python3 - "$root/proc/self/mountinfo" <<'PY'
import sys
limit = 64 * 1024 * 1024
lines = ["22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n",
         "40 22 0:60 / /media/CARD rw - ext4 /dev/card rw\n"]
size = sum(len(line) for line in lines)
number = 100
while True:
    line = f"{number} 22 0:{number % 100000} / /mnt/m{number:08d} rw,relatime - tmpfs none rw\n"
    if size + len(line) > limit:
        break
    lines.append(line)
    size += len(line)
    number += 1
with open(sys.argv[1], "w") as table:
    table.write("".join(lines))
PY
echo "mount table: $(wc -l <"$root/proc/self/mountinfo") lines, $(stat -c %s "$root/proc/self/mountinfo") bytes"

# The peak memory (KB) and time (s) of one run, the least of three.
measure() {
  local best_kb= best_s=
  for _ in 1 2 3; do
    /usr/bin/time -f '%M %e' -o "$root/figures" "$report" "$@" --sysroot "$root" >/dev/null
    read -r kb seconds <"$root/figures"
    if [[ -z "$best_kb" || "$kb" -lt "$best_kb" ]]; then best_kb=$kb; fi
    if [[ -z "$best_s" ]] || python3 -c "import sys; sys.exit(0 if $seconds < $best_s else 1)"; then best_s=$seconds; fi
  done
  echo "$best_kb $best_s"
}

read -r plain_kb plain_s < <(measure --json)
printf '%-18s %8s MB %6.2f s\n' "--json" "$(python3 -c "print(f'{$plain_kb / 1024:.1f}')")" "$plain_s"
missed=0
for form in "--explain" "--explain --json"; do
  # shellcheck disable=SC2086
  read -r kb seconds < <(measure $form)
  line=$(python3 -c "
kb, plain = $kb, $plain_kb
ratio = kb / plain
print(f'{kb / 1024:8.1f} MB {$seconds:6.2f} s  {ratio:.2f} times the plain report  ' + ('met' if ratio <= 3 else 'MISSED'))")
  printf '%-18s %s\n' "$form" "$line"
  if [[ $line == *MISSED ]]; then missed=1; fi
done
if ((missed)); then exit 2; fi
