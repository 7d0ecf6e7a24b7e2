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

It also checks the order of the modules that docs/Modules.md lays down: a
module links only the modules its row allows (or an exception names), only
modules of rows above its own, and no links among our targets form a cycle.
Tests, tools and benchmarks may link anything but take part in the cycle
check.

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
                current = targets.setdefault(
                    value, {"folder": [], "source": [], "include": [], "link": [], "interface": []})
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


# --- Module order (docs/Modules.md) ---------------------------------------

CELL_NAME = re.compile(r"`([^`]+)`")
FEATURE = "<Feature>"
# The QML plugin, its initializer, the QML cache and resources belong to their library.
PART_SUFFIX = re.compile(r"(plugin)?(_init|_qmlcache|_resources_\d+)?$")
FREE_FOLDERS = ("tests", "tools", "bench", "fuzz")


def target_name(module):
    """The real CMake target of a module cell name (Ostrel::X is OstrelX)."""
    return "Ostrel" + module[len("Ostrel::"):] if module.startswith("Ostrel::") else module


def _table_rows(lines, first_header):
    """The cells of the Markdown table whose header row starts with `first_header`."""
    rows = []
    inside = False
    for line in lines:
        line = line.strip()
        if not line.startswith("|"):
            if inside:
                break
            continue
        cells = [cell.strip() for cell in line.strip("|").split("|")]
        if not inside:
            inside = cells[0].lower() == first_header
            continue
        if set("".join(cells)) <= set("-: "):
            continue
        rows.append(cells)
    return rows


def read_table(path):
    """The module rows (in order) and the exceptions of docs/Modules.md."""
    with open(path, encoding="utf-8") as text:
        lines = text.read().splitlines()
    modules = []
    for cells in _table_rows(lines, "module"):
        names = CELL_NAME.findall(cells[0])
        modules.append({
            "name": names[0],
            "targets": [target_name(name) for name in names],
            "may": [name for name in CELL_NAME.findall(cells[3])] if len(cells) > 3 else [],
        })
    exceptions = set()
    for cells in _table_rows(lines, "from"):
        names = CELL_NAME.findall(cells[0]) + CELL_NAME.findall(cells[1])
        if len(names) == 2:
            exceptions.add((names[0], names[1]))
    return modules, exceptions


def _is_free(target, source_root):
    """A test's, a tool's or a benchmark's target: defined or rooted in those folders."""
    places = target["folder"][:1] + target["source"][:1]
    for place in places:
        relative = os.path.relpath(os.path.normpath(place), source_root)
        if relative.split(os.sep)[0] in FREE_FOLDERS:
            return True
    return False


def check_order(targets, modules, exceptions, source_root, table_name="docs/Modules.md"):
    """One line per refused link, table entry or cycle."""
    failures = []
    rank = {}          # module name -> row index
    allowed = {}       # module name -> names it may link
    module_of = {}     # real target -> module name
    patterns = []      # (regex, row index, row name) for <Feature> rows
    for index, row in enumerate(modules):
        if FEATURE in row["name"]:
            head, _, tail = target_name(row["name"]).partition(FEATURE)
            patterns.append((re.compile(re.escape(head) + r"([A-Z]\w*?)" + re.escape(tail) + "$"), index, row))
        else:
            for target in row["targets"]:
                module_of[target] = row["name"]
                if target not in targets:
                    failures.append(f"{table_name} names {target}, which the build does not have")
        rank[row["name"]] = index
        allowed[row["name"]] = set(row["may"])

    def owner(target):
        if target in module_of:
            return module_of[target]
        base = PART_SUFFIX.sub("", target)
        if base != target and base in module_of:
            return module_of[base]
        for pattern, index, row in patterns:
            match = pattern.match(base)
            if match and base in targets:
                name = row["name"].replace(FEATURE, match.group(1))
                rank.setdefault(name, index)
                allowed.setdefault(name, allowed[row["name"]])
                return name
        return None

    def row_name(name):
        """The row a module's name stands for (a feature's is the <Feature> row)."""
        return modules[rank[name]]["name"] if name in rank else name

    for row in modules:
        for other in row["may"]:
            if other not in rank:
                failures.append(f"{table_name}: {row['name']} may link {other}, which has no row")
            elif rank[other] >= rank[row["name"]]:
                failures.append(f"{table_name}: {row['name']} may link {other}, which is not above it")
    for source, target in sorted(exceptions):
        if source not in rank or target not in rank:
            failures.append(f"{table_name}: the exception {source} -> {target} names a module without a row")

    nodes = {}
    for name, target in targets.items():
        module = owner(name)
        if module is None and not _is_free(target, source_root):
            failures.append(f"{name} is a target of ours in no row of {table_name}")
        nodes[name] = module or name

    edges = {}
    for name, target in sorted(targets.items()):
        source = nodes[name]
        for dep in target["link"]:
            dep = dep[len("private "):] if dep.startswith("private ") else dep
            if dep not in targets:
                continue
            sink = nodes[dep]
            if sink == source:
                continue
            edges.setdefault(source, set()).add(sink)
            if source not in rank:
                continue  # tests, tools and benchmarks link anything
            if sink not in rank:
                failures.append(f"{source} links {dep}, a test, tool or benchmark target")
                continue
            if (row_name(source), row_name(sink)) in exceptions:
                continue
            if rank[sink] >= rank[source]:
                where = "beside" if rank[sink] == rank[source] else "above"
                failures.append(f"{source} links {sink}, which sits {where} it in {table_name}")
            elif row_name(sink) not in allowed[source]:
                failures.append(f"{source} links {sink}, which its row in {table_name} does not allow")

    for cycle in find_cycles(edges):
        failures.append("cycle of links: " + " -> ".join(cycle + [cycle[0]]))
    return sorted(set(failures))


def find_cycles(edges):
    """One cycle per strongly connected group of more than one node (Tarjan)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    groups = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(set(group))

    for node in sorted(set(edges) | {n for sinks in edges.values() for n in sinks}):
        if node not in index:
            visit(node)

    cycles = []
    for group in groups:
        # The shortest way from the group's first node back to it, inside the group.
        start = min(group)
        came_from = {}
        frontier = [start]
        while start not in came_from:
            following = []
            for node in frontier:
                for nxt in sorted(n for n in edges.get(node, ()) if n in group):
                    if nxt not in came_from:
                        came_from[nxt] = node
                        following.append(nxt)
            frontier = following
        path = []
        node = came_from[start]
        while node != start:
            path.append(node)
            node = came_from[node]
        cycles.append([start] + path[::-1])
    return sorted(cycles)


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

    table = os.path.join(source_root, "docs", "Modules.md")
    modules, exceptions = read_table(table)
    order_failures = check_order(targets, modules, exceptions, source_root)

    for failure in sorted(set(failures)) + order_failures:
        print(failure, file=sys.stderr)
    if failures:
        print(f"check-includes: {len(set(failures))} include(s) of undeclared modules", file=sys.stderr)
    if order_failures:
        print(f"check-includes: {len(order_failures)} link(s) against docs/Modules.md", file=sys.stderr)
    if failures or order_failures:
        return 1
    print(f"check-includes: {checked} files ok; links follow docs/Modules.md ({len(modules)} modules)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
