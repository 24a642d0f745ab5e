"""Fails when the folders under a source root include each other in a cycle.

Usage: folder_cycles.py ROOT PREFIX  (e.g. src/lib lib: "lib/<folder>/..." includes count)
"""
import re
import sys
from pathlib import Path


def folder_graph(root: Path, prefix: str) -> dict[str, set[str]]:
    include = re.compile(r'#include "' + re.escape(prefix) + r'/([^/"]+)/')
    graph: dict[str, set[str]] = {}
    for path in root.rglob("*"):
        if not path.is_file() or path.suffix not in {".cpp", ".hpp", ".in"}:
            continue
        folder = path.relative_to(root).parts[0]
        edges = graph.setdefault(folder, set())
        for target in include.findall(path.read_text(errors="replace")):
            if target != folder:
                edges.add(target)
    return graph


def cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    found, done = [], set()

    def visit(node, path):
        for target in sorted(graph.get(node, ())):
            if target in path:
                found.append(path[path.index(target):] + [target])
            elif target not in done:
                visit(target, path + [target])
        done.add(node)

    for node in sorted(graph):
        if node not in done:
            visit(node, [node])
    return found


def main() -> int:
    root, prefix = Path(sys.argv[1]), sys.argv[2]
    found = cycles(folder_graph(root, prefix))
    for cycle in found:
        print("folder cycle: " + " -> ".join(cycle))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
