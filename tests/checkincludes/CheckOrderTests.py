#!/usr/bin/env python3
"""The order rule of scripts/check-includes.py on a made-up build and table."""

import importlib.util
import os
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-includes.py")
spec = importlib.util.spec_from_file_location("check_includes", SCRIPT)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

TABLE = textwrap.dedent("""\
    # Modules

    | module | folder | namespaces | may link |
    |---|---|---|---|
    | `Ostrel::Base` | `src/base/` | `Ostrel` | |
    | `Ostrel::Wire` | `src/wire/` | `Ostrel::Wire` | `Ostrel::Base` |
    | `Ostrel::Side` | `src/side/` | `Ostrel::Side` | `Ostrel::Base` |
    | `Ostrel::Net` | `src/net/` | `Ostrel::Net` | `Ostrel::Wire` |
    | `Ostrel::Page<Feature>` | `src/pages/<Feature>/` | `Ostrel::Pages` | `Ostrel::Net` |
    | `Ostrel::Pages` | `src/pages/` | `Ostrel::Pages` | `Ostrel::Net`, `Ostrel::Page<Feature>` |

    ## Exceptions

    | from | to | why |
    |---|---|---|
    | `Ostrel::Net` | `Ostrel::Side` | a reason |
    """)

# Each target: (defining folder, first source, direct links). The plugin and
# resource targets belong to their library.
BUILD = {
    "OstrelBase": ("src", "src/base/A.cpp", []),
    "OstrelWire": ("src", "src/wire/A.cpp", ["OstrelBase"]),
    "OstrelSide": ("src", "src/side/A.cpp", ["OstrelBase"]),
    "OstrelNet": ("src", "src/net/A.cpp", ["OstrelWire", "private OstrelSide"]),
    "OstrelPageLogin": ("src", "src/pages/Login/A.cpp", ["OstrelNet"]),
    "OstrelPageLoginplugin": ("src", "build/Loginplugin.cpp", ["OstrelPageLogin"]),
    "OstrelPageHome": ("src", "src/pages/Home/A.cpp", ["OstrelNet"]),
    "OstrelPages": ("src", "src/pages/A.cpp", ["OstrelNet", "OstrelPageLogin", "OstrelPageLoginplugin", "OstrelPageHome"]),
    "OstrelPages_resources_1": ("src", "build/res.cpp", []),
    "tests_net": ("tests", "tests/net/A.cpp", ["OstrelPages", "OstrelBase"]),
    "OstrelFakeServer": ("tools/fake", "tools/fake/A.cpp", ["OstrelBase"]),
}


class OrderRuleTests(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self, table=TABLE, **changes):
        """The refusals for BUILD with `changes` (target: links, or None to drop it)."""
        build = dict(BUILD)
        for name, links in changes.items():
            if links is None:
                build.pop(name)
            else:
                folder, source, _ = build.get(name, ("src", f"src/{name}/A.cpp", []))
                build[name] = (folder, source, links)
        manifest = os.path.join(self.root, "ostrel-targets.txt")
        with open(manifest, "w", encoding="utf-8") as text:
            for name, (folder, source, links) in build.items():
                text.write(f"target {name}\nfolder {os.path.join(self.root, folder)}\n")
                text.write(f"source {os.path.join(self.root, source)}\n")
                text.writelines(f"link {link}\n" for link in links)
        table_path = os.path.join(self.root, "Modules.md")
        with open(table_path, "w", encoding="utf-8") as text:
            text.write(table)
        modules, exceptions = check.read_table(table_path)
        return check.check_order(check.read_manifest(manifest), modules, exceptions, self.root)

    def test_the_made_up_tree_passes(self):
        self.assertEqual(self.run_check(), [])

    def test_each_refusal_names_both_modules(self):
        cases = [
            # A link down the table that the row does not allow.
            ({"OstrelNet": ["OstrelWire", "OstrelBase"]},
             "Ostrel::Net links Ostrel::Base, which its row in docs/Modules.md does not allow"),
            # A link up the table, even through a private dependency.
            ({"OstrelWire": ["OstrelBase", "private OstrelSide"]},
             "Ostrel::Wire links Ostrel::Side, which sits above it in docs/Modules.md"),
            # One feature's module linking another's (through its plugin).
            ({"OstrelPageHome": ["OstrelNet", "OstrelPageLoginplugin"]},
             "Ostrel::PageHome links Ostrel::PageLogin, which sits beside it in docs/Modules.md"),
            # A module linking a tool.
            ({"OstrelWire": ["OstrelBase", "OstrelFakeServer"]},
             "Ostrel::Wire links OstrelFakeServer, a test, tool or benchmark target"),
            # A library under src/ that the table forgot.
            ({"OstrelStray": ["OstrelBase"]},
             "OstrelStray is a target of ours in no row of docs/Modules.md"),
            # A row the build lost.
            ({"OstrelSide": None, "OstrelNet": ["OstrelWire"]},
             "docs/Modules.md names OstrelSide, which the build does not have"),
        ]
        for changes, refusal in cases:
            with self.subTest(refusal=refusal):
                self.assertEqual(self.run_check(**changes), [refusal])

    def test_a_cycle_is_refused_even_among_tests_and_tools(self):
        refusals = self.run_check(tests_net=["OstrelFakeServer"], OstrelFakeServer=["tests_net"])
        self.assertEqual(refusals, ["cycle of links: OstrelFakeServer -> tests_net -> OstrelFakeServer"])

    def test_a_cycle_through_modules_is_named_once(self):
        refusals = self.run_check(OstrelBase=["OstrelNet"])
        self.assertIn("cycle of links: Ostrel::Base -> Ostrel::Net -> Ostrel::Side -> Ostrel::Base", refusals)
        self.assertIn("Ostrel::Base links Ostrel::Net, which sits above it in docs/Modules.md", refusals)
        self.assertEqual(len([r for r in refusals if r.startswith("cycle")]), 1)

    def test_the_table_itself_points_down(self):
        table = TABLE.replace("| `Ostrel::Base` | `src/base/` | `Ostrel` | |",
                              "| `Ostrel::Base` | `src/base/` | `Ostrel` | `Ostrel::Wire`, `Ostrel::Gone` |")
        self.assertEqual(self.run_check(table=table), [
            "docs/Modules.md: Ostrel::Base may link Ostrel::Gone, which has no row",
            "docs/Modules.md: Ostrel::Base may link Ostrel::Wire, which is not above it",
        ])

    def test_the_exception_is_what_lets_a_sideways_link_pass(self):
        table = TABLE.replace("| `Ostrel::Net` | `Ostrel::Side` | a reason |\n", "")
        self.assertEqual(self.run_check(table=table),
                         ["Ostrel::Net links Ostrel::Side, which its row in docs/Modules.md does not allow"])


if __name__ == "__main__":
    unittest.main()
