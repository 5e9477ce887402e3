#!/usr/bin/env python3
"""Checks that every source includes only its own layer and the layers below it.

    check_layers.py SOURCE_DIR

Prints each include that reaches upward or sideways, and exits 1 when there is one.
The layers and what each may use are those of the README's "Layout".
"""
import pathlib
import re
import sys

# Layer: the folders (or single files) it holds, most specific first.
PLACES = [
    ("start-up", ["ui/main.cpp"]),
    ("base", ["platform/base/"]),
    ("storage", ["platform/storage/", "platform/storage_api.h"]),
    ("linux", ["platform/linux/"]),
    ("window", ["platform/window/", "platform/window_api.h"]),
    ("qt", ["platform/qt/"]),
    ("resources", ["resources/"]),
    ("program", ["cardinfo/", "ui/"]),
    ("report", ["report/"]),
]

# What each layer may include besides itself.
BELOW = {
    "base": set(),
    "storage": {"base"},
    "linux": {"base", "storage"},
    "window": {"base"},
    "qt": {"base", "window"},
    "resources": {"base", "window"},
    "program": {"base", "storage", "window", "resources"},
    "report": {"base", "storage", "linux", "window", "resources", "program"},
    # The memvista executable's main chooses the card source and the display.
    "start-up": {"base", "storage", "linux", "window", "qt", "resources", "program"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(path):
    for layer, places in PLACES:
        for place in places:
            if path == place or (place.endswith("/") and path.startswith(place)):
                return layer
    return None


def main():
    top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    faults = []
    checked = 0
    sources = [path for folder in ("platform", "resources", "cardinfo", "ui", "report") for path in (top / folder).rglob("*")]
    for source in sorted(sources):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        relative = source.relative_to(top).as_posix()
        layer = layer_of(relative)
        if layer is None:
            continue  # tests, tools, benchmarks and fuzz targets may use any layer
        checked += 1
        for included in INCLUDE.findall(source.read_text(encoding="utf-8", errors="replace")):
            target = layer_of(included)
            if target is None:
                faults.append(f"{relative}: includes \"{included}\", which is in no layer")
            elif target != layer and target not in BELOW[layer]:
                faults.append(f"{relative} ({layer}) includes \"{included}\" ({target}), which it may not use")
    for fault in faults:
        print(fault)
    if checked == 0:
        print(f"no sources found under {top}")
        return 1
    print(f"{checked} sources checked, {len(faults)} includes out of their layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
