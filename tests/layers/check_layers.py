#!/usr/bin/env python3
"""Checks that every source includes only its own layer, the layers it uses and the
packages its layer may use.

    check_layers.py LAYER_TABLE SOURCE_DIR

LAYER_TABLE is the JSON that cmake/Layers.cmake writes to the build tree (layers.json).
Prints each include that reaches upward or sideways, behind a layer's API header, or into
a system or third-party package the layer may not use, and exits 1 when there is one.
"""
import json
import pathlib
import re
import sys

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
ANGLED = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.MULTILINE)


class Table:
    def __init__(self, document):
        self.layers = document["layers"]
        self.apis = document["apis"]
        self.packages = {name: [re.compile(p) for p in patterns] for name, patterns in document["packages"].items()}

    def layer_of(self, path):
        for layer in self.layers:
            for place in layer["places"]:
                if path == place or (place.endswith("/") and path.startswith(place)):
                    return layer
        return None

    def package_of(self, header):
        for name, patterns in self.packages.items():
            if any(pattern.search(header) for pattern in patterns):
                return name
        return None

    def sources(self, top):
        for layer in self.layers:
            for place in layer["places"]:
                path = top / place
                if path.is_file():
                    yield path
                elif path.is_dir():
                    yield from (p for p in path.rglob("*") if p.suffix in (".h", ".cpp") and p.is_file())


def faults_of(table, relative, text):
    layer = table.layer_of(relative)
    if layer is None:
        return []
    name = layer["name"]
    uses = {use.split(":")[0]: use.endswith(":api") for use in layer["uses"]}
    faults = []
    for included in QUOTED.findall(text):
        target = table.layer_of(included)
        if target is None:
            faults.append(f"{relative}: includes \"{included}\", which is in no layer")
        elif target["name"] == name:
            continue
        elif target["name"] not in uses:
            faults.append(f"{relative} ({name}) includes \"{included}\" ({target['name']}), which it may not use")
        elif uses[target["name"]] and included != table.apis.get(target["name"]):
            faults.append(f"{relative} ({name}) includes \"{included}\", behind the API header of "
                          f"{target['name']} ({table.apis.get(target['name'])}), the only one of it it may use")
    for included in ANGLED.findall(text):
        package = table.package_of(included)
        if package is None:
            faults.append(f"{relative}: includes <{included}>, which is in no package of the layer table")
        elif package not in layer["packages"]:
            faults.append(f"{relative} ({name}) includes <{included}> ({package}), which it may not use")
    return faults


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    table = Table(json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8")))
    top = pathlib.Path(sys.argv[2]).resolve()
    faults = []
    checked = 0
    for source in sorted(set(table.sources(top))):
        relative = source.relative_to(top).as_posix()
        checked += 1
        faults += faults_of(table, relative, source.read_text(encoding="utf-8", errors="replace"))
    for fault in faults:
        print(fault)
    if checked == 0:
        print(f"no sources found under {top}")
        return 1
    print(f"{checked} sources checked, {len(faults)} includes out of their layers")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
