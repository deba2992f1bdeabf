#!/usr/bin/env python3
"""Prints the folder-to-folder include edges of src/ and fails on an
include that points up the layers, between two folders of one layer, or
round a cycle of modules (a header and its source), and on a source file
without its own header (main.cc apart).

Layers, lowest first: platform, line (the caller's line), doorkit, door, then visit, logon and setup
side by side, then sysop (the sysop's shell tools), then app on top. A
folder may include its own files and the folders of lower layers only.
"""
import re
import sys
from collections import defaultdict
from pathlib import Path

LAYERS = [["platform"], ["line"], ["doorkit"], ["door"], ["visit", "logon", "setup"], ["sysop"], ["app"]]
RANK = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    files = sorted(p for p in root.rglob("*") if p.suffix in (".h", ".cc"))
    edges = defaultdict(int)
    graph = defaultdict(set)
    faults = []
    for path in files:
        relative = path.relative_to(root).as_posix()
        folder = relative.split("/")[0]
        if folder not in RANK:
            faults.append(f"{relative}: folder {folder} is in no layer")
        if path.suffix == ".cc" and path.name != "main.cc" and not path.with_suffix(".h").exists():
            faults.append(f"{relative}: no header of its own ({path.with_suffix('.h').name})")
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if not (root / target).exists():
                continue  # a generated header or one outside src/
            # A module is its header and its source together, so a .cc that
            # includes a header whose .cc includes the first header back is a
            # cycle too.
            graph[module(relative)].add(module(target))
            to = target.split("/")[0]
            if to == folder:
                continue
            edges[(folder, to)] += 1
            if folder in RANK and (to not in RANK or RANK[to] >= RANK[folder]):
                faults.append(f"{relative} includes {target}: {folder} may not include {to}")
    for (source, target), count in sorted(edges.items(), key=lambda e: (RANK.get(e[0][0], 99), e[0])):
        print(f"{source} -> {target} ({count})")
    faults.extend(find_cycles(graph))
    for fault in faults:
        print(f"layer fault: {fault}", file=sys.stderr)
    print(f"{len(files)} files, {len(edges)} folder edges, {len(faults)} faults")
    return 1 if faults else 0


def module(relative):
    return relative.rsplit(".", 1)[0]


def find_cycles(graph):
    """One message per include cycle among modules, found by depth-first search."""
    faults, state, stack = [], {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(graph.get(node, ())):
            if target == node:
                continue
            if state.get(target) == "open":
                cycle = stack[stack.index(target):] + [target]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif target not in state:
                visit(target)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return faults


if __name__ == "__main__":
    sys.exit(main())
