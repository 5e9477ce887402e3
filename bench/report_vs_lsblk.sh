#!/usr/bin/env bash
# memvista-report --json over a system tree of eight storage cards (--sysroot), side by
# side with lsblk --json on this machine, timed in turns (in_turns: each once a round, so
# that both see the same load of a shared machine; medians). Goal: memvista-report takes
# at most lsblk's time.
#
#   bench/report_vs_lsblk.sh [build folder]    (default: build/default; builds what is missing)
#
# Environment: RUNS (rounds, default 300). Exits 2 when the goal is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/default}
runs=${RUNS:-300}

for tool in lsblk python3; do
  command -v "$tool" >/dev/null || { echo "report_vs_lsblk.sh: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
done
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target memvista-report in_turns >/dev/null
report=$build/report/memvista-report
in_turns=$build/bench/in_turns

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# Four SD cards in mmc slots and four USB sticks, each with its udev entry, a mount under
# /media and a file on it.
mkdir -p "$root/proc/self" "$root/sys/dev/block" "$root/run/udev/data"
{
  echo "22 1 0:21 / / rw,relatime shared:1 - tmpfs rootfs rw"
  echo "25 22 0:5 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw"
  echo "26 22 0:20 / /sys rw,nosuid,nodev,noexec,relatime shared:2 - sysfs sysfs rw"
} >"$root/proc/self/mountinfo"
for n in 0 1 2 3; do
  host=sys/devices/platform/soc/mmc$n/mmc_host/mmc$n/mmc$n:aaaa
  disk=$host/block/mmcblk$n
  mkdir -p "$root/$disk/mmcblk${n}p1" "$root/media/SD_CARD_$n/DCIM"
  printf '0x00000%d\n' $((n + 2)) >"$root/$host/manfid"
  printf '0x0012abc%d\n' "$n" >"$root/$host/serial"
  printf '179:%d\n' $((n * 8)) >"$root/$disk/dev"
  printf '0\n' >"$root/$disk/removable"
  ln -s "../../../mmc$n:aaaa" "$root/$disk/device"
  printf '179:%d\n' $((n * 8 + 1)) >"$root/$disk/mmcblk${n}p1/dev"
  printf '1\n' >"$root/$disk/mmcblk${n}p1/partition"
  ln -s "../../${disk#sys/}/mmcblk${n}p1" "$root/sys/dev/block/179:$((n * 8 + 1))"
  printf 'E:ID_FS_TYPE=vfat\nE:ID_FS_UUID=1234-ABC%d\n' "$n" >"$root/run/udev/data/b179:$((n * 8 + 1))"
  echo photo >"$root/media/SD_CARD_$n/DCIM/IMG_0001.JPG"
  echo "$((40 + n)) 22 179:$((n * 8 + 1)) / /media/SD_CARD_$n rw,nosuid,nodev,relatime - vfat /dev/mmcblk${n}p1 rw" \
    >>"$root/proc/self/mountinfo"
done
for n in 0 1 2 3; do
  letter=$(printf "\\x$(printf %x $((98 + n)))")  # sdb, sdc, ...
  usb=sys/devices/pci0000:00/0000:00:14.0/usb1/1-$((n + 1))
  disk=$usb/1-$((n + 1)):1.0/host$n/target$n:0:0/$n:0:0:0/block/sd$letter
  major_minor=$((16 * (n + 1) + 1))
  mkdir -p "$root/$disk/sd${letter}1" "$root/media/user/STICK_$n"
  printf '0781\n' >"$root/$usb/idVendor"
  printf 'SanDisk\n' >"$root/$usb/manufacturer"
  printf '4C53000123052811626%d\n' "$n" >"$root/$usb/serial"
  printf '8:%d\n' $((16 * (n + 1))) >"$root/$disk/dev"
  printf '1\n' >"$root/$disk/removable"
  printf '8:%d\n' "$major_minor" >"$root/$disk/sd${letter}1/dev"
  printf '1\n' >"$root/$disk/sd${letter}1/partition"
  ln -s "../../${disk#sys/}/sd${letter}1" "$root/sys/dev/block/8:$major_minor"
  printf 'E:ID_FS_TYPE=exfat\nE:ID_FS_UUID=5A3B-1C2%d\n' "$n" >"$root/run/udev/data/b8:$major_minor"
  echo notes >"$root/media/user/STICK_$n/notes.txt"
  echo "$((50 + n)) 22 8:$major_minor / /media/user/STICK_$n rw,nosuid,nodev,relatime - exfat /dev/sd${letter}1 rw" \
    >>"$root/proc/self/mountinfo"
done

cards=$("$report" --json --sysroot "$root" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["cards"]))')
if [[ "$cards" != 8 ]]; then
  echo "report_vs_lsblk.sh: memvista-report lists $cards cards of the eight in the tree" >&2
  "$report" --sysroot "$root" >&2 || true
  exit 1
fi

"$in_turns" "$runs" "$report" --json --sysroot "$root" ::: lsblk --json -o NAME,SIZE,FSAVAIL,UUID,SERIAL \
  >"$root/times.tsv"

python3 - "$root/times.tsv" "$runs" <<'PY2'
import sys
(report, report_low, report_high), (lsblk, lsblk_low, lsblk_high) = (
    [float(field) for field in line.split("\t")[:3]] for line in open(sys.argv[1]))
print(f"memvista-report --json (8 cards) {report:.2f} ms (quartiles {report_low:.2f} to {report_high:.2f}), "
      f"lsblk --json {lsblk:.2f} ms ({lsblk_low:.2f} to {lsblk_high:.2f}), medians of {sys.argv[2]} rounds: "
      f"{report / lsblk:.2f} times lsblk's time")
sys.exit(0 if report <= lsblk else 2)
PY2
