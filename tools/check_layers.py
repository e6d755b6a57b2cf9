#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The folder a file is in is its layer; a file may include headers of its own layer and of the
layers below it, never of one above. Only the code of the window layer and above (platform/gtk,
control, demo) may include GTK. Tests, benchmarks and fuzz targets sit on top and are not checked.

Usage: check_layers.py [SOURCE_DIR]   (default: the folder above this script)
"""

import pathlib
import re
import sys

# Lowest first. A path belongs to the first prefix it starts with.
LAYERS = [
    ("platform/zirktypes.h", 0),
    ("platform/text/", 0),
    ("platform/gtk/", 1),
    ("model/base/", 2),
    ("model/fonts/", 3),
    ("model/store/", 4),
    ("model/tree/", 5),
    ("model/layout/", 6),
    ("model/edit/", 7),
    ("formats/", 8),
    ("control/", 9),
    ("demo/", 10),
]
# The only folders whose code may include GTK.
GTK_ALLOWED = ("platform/gtk/", "control/", "demo/")
CHECKED = ("platform", "model", "formats", "control", "demo")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    for prefix, rank in LAYERS:
        if path == prefix or path.startswith(prefix):
            return rank
    return None


def faults(root):
    found = []
    for folder in CHECKED:
        for file in sorted((root / folder).rglob("*")):
            if file.suffix not in (".h", ".cpp") or not file.is_file():
                continue
            path = file.relative_to(root).as_posix()
            rank = layer_of(path)
            gtk_allowed = path.startswith(GTK_ALLOWED)
            if rank is None:
                found.append(f"{path}: in no layer")
                continue
            for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                if kind == "<":
                    if target.startswith(("gtk/", "gdk/")) and not gtk_allowed:
                        found.append(f"{path}:{number}: includes GTK ({target})")
                    continue
                target_rank = layer_of(target)
                if target_rank is None:
                    found.append(f"{path}:{number}: includes {target}, which is in no layer")
                elif target_rank > rank or (target.startswith("platform/gtk/") and not gtk_allowed):
                    found.append(f"{path}:{number}: includes the higher layer's {target}")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = faults(root)
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
