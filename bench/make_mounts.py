#!/usr/bin/env python3
"""Makes many mounts quickly, through mount(2): meant to run inside a private mount
namespace (unshare -m) that the benchmark made, so the host never sees them.

  make_mounts.py others FOLDER COUNT FIRST BOUND
                                         COUNT mounts below FOLDER, numbered from FIRST,
                                         that are no cards: every other one a tmpfs, the
                                         rest bind mounts of the folder BOUND
  make_mounts.py binds SOURCE FOLDER COUNT FIRST
                                         COUNT bind mounts of SOURCE/cardNNNN, made here,
                                         on FOLDER/cardNNNN, numbered from FIRST (cards
                                         under a media folder)
  make_mounts.py storm FOLDER RATE       a tmpfs on FOLDER, remounted read-only and back
                                         RATE times a second (0: without pause) until it
                                         is killed: a mount table that never settles
"""
import ctypes
import ctypes.util
import os
import sys
import time

MS_RDONLY = 1
MS_REMOUNT = 32
MS_BIND = 4096
libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p]


def mount(source, target, fstype, flags, data=None):
    if libc.mount(source.encode(), target.encode(), fstype.encode() if fstype else None, flags,
                  data.encode() if data else None) != 0:
        error = ctypes.get_errno()
        sys.exit(f"make_mounts.py: mount {source} on {target}: {os.strerror(error)}")


def others(folder, count, first, bound):
    for number in range(first, first + count):
        target = os.path.join(folder, f"m{number:05d}")
        os.mkdir(target)
        if number % 2 == 0:
            mount("none", target, "tmpfs", 0, "size=64k")
        else:
            mount(bound, target, None, MS_BIND)


def binds(source, folder, count, first):
    for number in range(first, first + count):
        name = f"card{number:04d}"
        origin = os.path.join(source, name)
        target = os.path.join(folder, name)
        os.makedirs(origin, exist_ok=True)
        with open(os.path.join(origin, "photo.jpg"), "w") as photo:
            photo.write("photo\n")
        os.makedirs(target, exist_ok=True)
        mount(origin, target, None, MS_BIND)


def storm(folder, rate):
    os.makedirs(folder, exist_ok=True)
    mount("storm", folder, "tmpfs", 0, "size=64k")
    pause = 1.0 / rate if rate > 0 else 0
    next_turn = time.monotonic()
    turn = 0
    while True:
        flags = MS_REMOUNT | (MS_RDONLY if turn % 2 == 0 else 0)
        if libc.mount(None, folder.encode(), None, flags, b"size=64k") != 0:
            error = ctypes.get_errno()
            sys.exit(f"make_mounts.py: remount {folder}: {os.strerror(error)}")
        turn += 1
        if pause:
            next_turn += pause
            delay = next_turn - time.monotonic()
            if delay > 0:
                time.sleep(delay)


if __name__ == "__main__":
    if len(sys.argv) == 6 and sys.argv[1] == "others":
        others(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif len(sys.argv) == 6 and sys.argv[1] == "binds":
        binds(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif len(sys.argv) == 4 and sys.argv[1] == "storm":
        storm(sys.argv[2], float(sys.argv[3]))
    else:
        sys.exit(__doc__)
