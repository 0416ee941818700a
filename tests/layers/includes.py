#!/usr/bin/env python3
"""Checks that every #include of src/ goes down the layers, never up.

Each folder of src/ belongs to one layer, and the table below says which
folders the files of each may include (a folder may always include its own
files). The include roots of the build already keep a library from seeing the
headers of a library above it; this check also holds the order of the folders
inside one library (the explorer's four), and covers the headers that no
source file of their own library happens to include.

    tests/layers/includes.py SOURCE_TREE

prints each include that crosses the layers the wrong way and exits 1; a
folder of src/ that the table does not name is an error too, so that a new
folder takes its place in the layers when it is made.
"""

import os
import re
import sys

# The layers, bottom first: each folder and the folders below it that it may
# include. A library passes its headers on to those that link it, so a
# folder's row holds everything below it, not only the layer just below.
BASE = ["files"]
ARITH = BASE + ["arith"]
KERNEL = ARITH + ["kernel"]
FORMATS = ARITH + ["formats"]
BELOW_EXPLORER = KERNEL + ["formats"]
EXPLORER = BELOW_EXPLORER + ["view", "device", "explore", "shell"]
MACHINE = EXPLORER + ["platform/machine"]

ALLOWED = {
    "files": [],
    "arith": BASE,
    "kernel": ARITH,
    "formats": ARITH,
    # The explorer's library, in four folders: the view, the devices that
    # the platform backs, the renderer, loop and keys, the program's start.
    "view": BELOW_EXPLORER,
    "device": BELOW_EXPLORER + ["view"],
    "explore": BELOW_EXPLORER + ["view", "device"],
    "shell": BELOW_EXPLORER + ["view", "device", "explore"],
    # The keyframe renderer: nothing of the explorer.
    "pictures": BELOW_EXPLORER,
    "deep": BELOW_EXPLORER,
    "reel": BELOW_EXPLORER + ["pictures", "deep"],
    # The platform's backends, above the explorer that calls them through
    # device/platform.h.
    "platform/machine": EXPLORER,
    "platform/sdl": MACHINE,
    "platform/web": MACHINE,
}

# Headers that the build writes, by the folders that may name them.
GENERATED = {"zoomreel_version.h": {"shell", "reel"}}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path, folders):
    """The longest folder of the table that path (relative to src/) lies in."""
    best = None
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def check(tree):
    src = os.path.join(tree, "src")
    faults = []
    for top, dirs, files in os.walk(src):
        dirs.sort()
        relative = os.path.relpath(top, src)
        if relative == ".":
            continue
        if not any(name.endswith((".h", ".cpp", ".inc")) for name in files):
            continue
        if folder_of(relative, ALLOWED) is None:
            faults.append(f"src/{relative}: a folder that tests/layers/includes.py does not place in the layers")
    for top, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".cpp", ".inc")):
                continue
            path = os.path.relpath(os.path.join(top, name), src)
            own = folder_of(path, ALLOWED)
            if own is None:
                continue
            with open(os.path.join(top, name), encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    where = f"src/{path}:{number}: #include \"{target}\""
                    if "/" not in target:
                        if own not in GENERATED.get(target, ()):
                            faults.append(f"{where}: spell it folder/name.h")
                        continue
                    theirs = folder_of(target, ALLOWED)
                    if theirs is None:
                        faults.append(f"{where}: no folder of the layers holds it")
                    elif theirs != own and theirs not in ALLOWED[own]:
                        faults.append(f"{where}: {own} may not include {theirs}, a layer above it or beside it")
    # The layers' link checks are built from tests/layers alone: they name no
    # header of the program.
    layers = os.path.join(tree, "tests", "layers")
    for name in sorted(os.listdir(layers)):
        if name.endswith((".h", ".cpp")):
            with open(os.path.join(layers, name), encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    if INCLUDE.match(line):
                        faults.append(f"tests/layers/{name}:{number}: the link check includes nothing of the program")
    return faults


def main():
    if len(sys.argv) != 2:
        print("usage: includes.py SOURCE_TREE", file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
