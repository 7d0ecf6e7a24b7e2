#!/usr/bin/env python3
"""Fails when a file includes a header of a target it does not link.

Reads <build>/ostrel-targets.txt, which CMake writes at configure time
(ostrel_write_target_manifest): every target with its sources, include
folders and link dependencies. A file may include the headers of its own
target, of the targets it links, and of whatever those pass on through
their public (interface) dependencies, as the compiler's include path would
with per-module include roots; a header in the including file's own folder
is always allowed. Headers that belong to no target (system and
third-party headers, test data) are not checked.

Usage: check-includes.py [build folder]   (default: build)
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_manifest(path):
    targets = {}
    current = None
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            kind, _, value = line.rstrip("\n").partition(" ")
            if kind == "target":
                current = targets.setdefault(value, {"source": [], "include": [], "link": [], "interface": []})
            elif current is not None and kind in current:
                current[kind].append(value)
    return targets


def public_closure(targets, start):
    """The targets whose headers `start` may include."""
    allowed = {start}
    pending = [dep for dep in targets[start]["link"] if not dep.startswith("private ")]
    while pending:
        dep = pending.pop()
        if dep in allowed or dep not in targets:
            continue
        allowed.add(dep)
        pending.extend(d for d in targets[dep]["interface"] if not d.startswith("private "))
    return allowed


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    source_root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    manifest = os.path.join(build, "ostrel-targets.txt")
    if not os.path.exists(manifest):
        print(f"check-includes: {manifest} missing; configure the build first", file=sys.stderr)
        return 2
    targets = read_manifest(manifest)

    owners = {}
    for name, target in targets.items():
        for source in target["source"]:
            owners.setdefault(os.path.normpath(source), set()).add(name)

    # Every include folder of ours, in a fixed order, as the compiler would search them.
    roots = []
    for target in targets.values():
        for folder in target["include"]:
            folder = os.path.normpath(folder)
            ours = folder.startswith(source_root + os.sep) or folder.startswith(build + os.sep)
            if ours and folder not in roots:
                roots.append(folder)
    roots.sort(key=lambda folder: (not folder.startswith(os.path.join(source_root, "src")), folder))

    def resolve(including_file, name):
        for folder in [os.path.dirname(including_file)] + roots:
            candidate = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(candidate):
                return candidate
        return None

    failures = []
    checked = 0
    for name, target in sorted(targets.items()):
        allowed = public_closure(targets, name)
        for source in target["source"]:
            source = os.path.normpath(source)
            if not source.startswith(source_root + os.sep) or source.startswith(build + os.sep):
                continue
            if not os.path.isfile(source):
                continue
            checked += 1
            with open(source, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = resolve(source, match.group(1))
                    header_owners = owners.get(header) if header else None
                    if not header_owners or header_owners & allowed:
                        continue
                    # A header beside the file (a test's or a tool's helper) crosses no module seam.
                    if os.path.dirname(header) == os.path.dirname(source):
                        continue
                    where = os.path.relpath(source, source_root)
                    failures.append(
                        f"{where}:{number}: {name} includes \"{match.group(1)}\" of "
                        f"{', '.join(sorted(header_owners))}, which it does not link")

    for failure in sorted(set(failures)):
        print(failure, file=sys.stderr)
    if failures:
        print(f"check-includes: {len(set(failures))} include(s) of undeclared modules", file=sys.stderr)
        return 1
    print(f"check-includes: {checked} files ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
