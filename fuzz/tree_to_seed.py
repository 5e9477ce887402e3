#!/usr/bin/env python3
"""Writes a system tree (a folder of tests/linux/fixtures/) as a seed of the
linux_card_source fuzzer: one section per folder, file and link, files cut to their
first 4096 bytes (enough for a file system's superblock).

    fuzz/tree_to_seed.py tests/linux/fixtures/sd_card tests/fuzz_corpus/linux_card_source/sd_card
"""
import os
import sys

LONGEST = 4096


def sections(root):
    out = bytearray()
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        files.sort()
        relative = os.path.relpath(folder, root)
        for name in dirs + files:
            path = os.path.join(folder, name)
            inside = os.path.normpath(os.path.join(relative, name))
            if os.path.islink(path):
                target = os.path.normpath(os.path.join(relative, os.readlink(path)))
                if target.startswith(".."):
                    sys.exit(f"{path}: the link leaves the tree")
                target = "" if target == "." else target
                out += f"@@ link {inside} -> {target}\n".encode()
            elif os.path.isdir(path):
                out += f"@@ dir {inside}\n".encode()
            else:
                with open(path, "rb") as f:
                    content = f.read(LONGEST)
                if b"\n@@ " in content:
                    sys.exit(f"{path}: the content holds a section mark")
                out += f"@@ file {inside}\n".encode() + content + b"\n"
    return bytes(out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], "wb") as seed:
        seed.write(sections(sys.argv[1]))
