#!/usr/bin/env python3
"""Fails when qmllint cannot resolve an import or a type of the given files.

Usage: qmllint-check.py <qmllint> <qml import folder> <file.qml> ...

qmllint's "type" category also holds warnings about properties read through
an untyped QObject (a view's data context), which are not faults here; only
the unresolved imports and types count.
"""

import json
import re
import subprocess
import sys

UNRESOLVED = re.compile(
    r"is used but it is not resolved|was not found\. Did you add all import paths|"
    r"unknown attached property scope|Failed to import|could not be resolved|"
    r"Could not find|is not a type|Cannot find module")


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    qmllint, imports, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    run = subprocess.run([qmllint, "-I", imports, "--json", "-", *files], capture_output=True, text=True)
    try:
        report = json.loads(run.stdout)
    except json.JSONDecodeError:
        print(run.stdout, run.stderr, file=sys.stderr)
        return 2
    faults = 0
    for entry in report.get("files", []):
        if not entry.get("success", True) and not entry.get("warnings"):
            print(f"{entry['filename']}: qmllint could not read it")
            faults += 1
        for warning in entry.get("warnings", []):
            if UNRESOLVED.search(warning.get("message", "")):
                print(f"{entry['filename']}:{warning.get('line', 0)}: {warning['message']}")
                faults += 1
    print(f"{faults} unresolved in {len(files)} files")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
