#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""The libraries keep their order: each folder of src/ is a library, the top CMakeLists.txt
lists them lowest first, and a library includes only its own headers and those of libraries
listed before it. The composition root (the executable and the composition it calls, which
installs every pane) alone sees every library.

Usage: library_order.py ROOT. Prints each include that reaches upward and exits 1 if any."""

import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".c", ".mm")
# The targets of the composition root.
COMPOSITION_TARGETS = ("corvanelle", "app_composition", "app_web_views", "corvanelle_web_views")


def listed_libraries(root):
    """The folders of set(CORVANELLE_SOURCE_DIRS ...) in their order."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    start = text.find("set(CORVANELLE_SOURCE_DIRS")
    if start < 0:
        raise SystemExit("library_order: no CORVANELLE_SOURCE_DIRS list in CMakeLists.txt")
    dirs = []
    for line in text[start:].splitlines()[1:]:
        line = line.split("#", 1)[0].strip()  # comments may hold parentheses
        if line.startswith(")"):
            break
        dirs.extend(line.split())
    return dirs


def composition_sources(root):
    """Sources of the composition root's targets, as paths relative to src/."""
    targets = "|".join(COMPOSITION_TARGETS)
    calls = re.compile(r"(?:add_executable|target_sources)\(\s*(?:%s)\s(.*?)\)"
                       r"|corvanelle_add_library\(\s*NAME\s+(?:%s)\s(.*?)\)" % (targets, targets),
                       re.S)
    found = set()
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in files:
            if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            for call in calls.finditer(text):
                for word in (call.group(1) or call.group(2)).split():
                    if word.endswith(SOURCE_SUFFIXES):
                        path = os.path.normpath(os.path.join(folder, word))
                        found.add(os.path.relpath(path, os.path.join(root, "src")))
    return found


def library_of(path, order):
    """The listed library holding `path` (relative to src/): the longest listed folder that is
    a prefix of it, or None."""
    best = None
    for lib in order:
        if path == lib or path.startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best


def upward_includes(root):
    order = listed_libraries(root)
    rank = {lib: i for i, lib in enumerate(order)}
    exempt = composition_sources(root)
    src = os.path.join(root, "src")
    include = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^>"]+)[>"]', re.M)
    faults = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, src)
            if rel in exempt:
                continue
            own = library_of(rel, order)
            if own is None:
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in include.finditer(text):
                kind, target = m.group(1), m.group(2)
                if kind == '"':
                    resolved = os.path.normpath(os.path.join(os.path.dirname(rel), target))
                    if not os.path.exists(os.path.join(src, resolved)):
                        resolved = target  # found through the include path: a src/ path
                else:
                    resolved = target
                other = library_of(resolved, order)
                if other is None or other == own:
                    continue
                if rank[other] > rank[own]:
                    line = text.count("\n", 0, m.start()) + 1
                    faults.append(f"src/{rel}:{line}: {own} includes {target} of {other}, "
                                  f"listed after it")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    faults = upward_includes(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"library_order: {len(faults)} include(s) reach a library listed later")
        return 1
    print("library_order: every include reaches its own library or one listed before it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
