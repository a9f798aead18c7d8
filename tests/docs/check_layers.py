#!/usr/bin/env python3
"""Checks that the architecture page's table of layers is the build's.

The build makes each layer with loom_layer(TARGET FOLDER SOURCES ...
DEPENDS ...) in src/FOLDER/CMakeLists.txt. The table under "Layers as the
build enforces them" in docs/architecture.md has a row per layer: the
library, its folder and the layers it links. Both must name the same
libraries, folders and links (the outside libraries are not compared).

    check_layers.py SOURCE_DIR
"""

import glob
import os
import re
import sys

LAYER_CALL = re.compile(r"loom_layer\s*\(([^)]*)\)", re.DOTALL)
TABLE_ROW = re.compile(r"^\|\s*`(loom_\w+)`\s*\|\s*`src/(\w+)`\s*\|([^|]*)\|")


def build_layers(root):
    """{library: (folder, set of linked loom_ libraries)} from the CMake files."""
    layers = {}
    for path in sorted(glob.glob(os.path.join(root, "src", "*", "CMakeLists.txt"))):
        text = re.sub(r"#.*", "", open(path, encoding="utf-8").read())
        for call in LAYER_CALL.finditer(text):
            words = call.group(1).split()
            target, folder = words[0], words[1]
            depends = set()
            if "DEPENDS" in words:
                after = words[words.index("DEPENDS") + 1:]
                depends = {w for w in after if w.startswith("loom_")}
            layers[target] = (folder, depends)
    return layers


def page_layers(root):
    """The same, from the table of docs/architecture.md."""
    layers = {}
    in_section = False
    for line in open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8"):
        if line.startswith("## "):
            in_section = line.strip() == "## Layers as the build enforces them"
            continue
        m = TABLE_ROW.match(line) if in_section else None
        if m:
            links = set(re.findall(r"`(loom_\w+)`", m.group(3)))
            layers[m.group(1)] = (m.group(2), links)
    return layers


def main(root):
    built, shown = build_layers(root), page_layers(root)
    if not built:
        print("no loom_layer call found under src/")
        return 1
    problems = []
    for lib in sorted(built.keys() - shown.keys()):
        problems.append(f"{lib}: built, but not in the table of docs/architecture.md")
    for lib in sorted(shown.keys() - built.keys()):
        problems.append(f"{lib}: in the table of docs/architecture.md, but not built")
    for lib in sorted(built.keys() & shown.keys()):
        (folder, links), (shown_folder, shown_links) = built[lib], shown[lib]
        if folder != shown_folder:
            problems.append(f"{lib}: folder src/{folder}, the table says src/{shown_folder}")
        for missing in sorted(links - shown_links):
            problems.append(f"{lib} links {missing}; the table does not say so")
        for extra in sorted(shown_links - links):
            problems.append(f"{lib} does not link {extra}; the table says it does")
    for p in problems:
        print(p)
    print(f"{len(built)} layers compared, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
