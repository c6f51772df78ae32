"""No cycle of includes among the product's files: a header and its source
count as one unit, which depends on every unit either of them includes."""

import pathlib
import re
import sys

FOLDERS = ("common", "radix2", "radix4", "testsignal")
# Headers that hold the out-of-line members of another unit's templates, and
# so are part of that unit.
PARTS = {"common/arithmetic/extended_rare_paths": "common/arithmetic/extended"}
INCLUDE = re.compile(r'^#include "([^"]+/[^"/]+)\.h"', re.MULTILINE)


def units(root):
    graph = {}
    for folder in FOLDERS:
        for path in (root / folder).rglob("*"):
            if path.suffix not in (".h", ".cpp"):
                continue
            unit = str(path.relative_to(root).with_suffix(""))
            unit = PARTS.get(unit, unit)
            included = {PARTS.get(name, name) for name in INCLUDE.findall(path.read_text())}
            graph.setdefault(unit, set()).update(included - {unit})
    return graph


def a_cycle(graph):
    state = {}  # 1 while on the path, 2 when done

    def visit(unit, path):
        state[unit] = 1
        path.append(unit)
        for included in sorted(graph.get(unit, ())):
            if state.get(included) == 1:
                return path[path.index(included):] + [included]
            if included not in state:
                cycle = visit(included, path)
                if cycle:
                    return cycle
        path.pop()
        state[unit] = 2
        return None

    for unit in sorted(graph):
        if unit not in state:
            cycle = visit(unit, [])
            if cycle:
                return cycle
    return None


def main():
    cycle = a_cycle(units(pathlib.Path(sys.argv[1])))
    if cycle:
        print("a cycle of includes: " + " -> ".join(cycle))
        return 1
    print("no cycle of includes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
