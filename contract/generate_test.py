#!/usr/bin/env python3
"""contract/generate.py on a scratch copy of the files it reads and writes: a
text changed in the contract is stale for --check, then rewritten in the derived
file and blocks and replaced where it is quoted (exactly, and nowhere in
CHANGELOG.md); a second run writes nothing; two texts that trade places each
land where the other was."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import generate  # noqa: E402

# The first text of the contract, whatever it is today (no text is spelt here, so a rename
# of the library's texts leaves this file as it is), and the page that quotes it.
with open(os.path.join(ROOT, generate.CONTRACT), encoding="utf-8") as _f:
    FIRST = json.load(_f)["errors"][0]
OLD, NEW = FIRST["text"], FIRST["text"] + " renamed"


def page(t):
    return (f'The library writes "{t}"; in code: \'{t}\' and "\\"{t}\\"".\n'
            f'Not this one: "{OLD} here", nor {OLD} unquoted.\n')


class Generate(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        for path in {generate.CONTRACT, generate.HEADER} | {p for p, _, _ in generate.BLOCKS}:
            os.makedirs(os.path.join(self.dir, os.path.dirname(path)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, path), os.path.join(self.dir, path))
        shutil.copy(os.path.join(HERE, "generate.py"), os.path.join(self.dir, "contract"))
        self.write("doc/page.md", page(OLD))
        self.write("CHANGELOG.md", f'Texts: "{OLD}".\n')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, path, text):
        os.makedirs(os.path.join(self.dir, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(self.dir, path), "w", encoding="utf-8") as f:
            f.write(text)

    def read(self, path):
        with open(os.path.join(self.dir, path), encoding="utf-8") as f:
            return f.read()

    def run_generate(self, *args):
        # outside a git checkout: the generator walks the folder for the tracked files
        return subprocess.run([sys.executable, os.path.join(self.dir, "contract", "generate.py"), *args],
                              capture_output=True, text=True, cwd=self.dir)

    def test_a_changed_text_reaches_every_copy(self):
        self.assertEqual(self.run_generate("--check").returncode, 0, "the tree's derived files are stale")
        contract = json.loads(self.read(generate.CONTRACT))
        contract["errors"][0]["text"] = NEW
        self.write(generate.CONTRACT, json.dumps(contract, indent=2))

        stale = self.run_generate("--check")
        self.assertEqual(stale.returncode, 1)
        self.assertIn(generate.HEADER + ":", stale.stdout)

        self.assertEqual(self.run_generate().returncode, 0)
        code = FIRST["code"]
        self.assertIn(f'#define {generate.macro(code)} "{NEW}"', self.read(generate.HEADER))
        self.assertIn(f'"{NEW}": "{code}",', self.read("clients/python/kdauth.py"))
        self.assertIn(f"'{NEW}': '{code}',", self.read("clients/js/index.js"))
        self.assertIn(f'/** "{NEW}"', self.read("clients/android/java/com/tarnwave/kdauth/KdauthException.java"))
        self.assertEqual(self.read("doc/page.md"), page(NEW))
        self.assertEqual(self.read("CHANGELOG.md"), f'Texts: "{OLD}".\n')

        self.assertEqual(self.run_generate("--check").returncode, 0)
        again = self.run_generate()
        self.assertIn(", 0 written", again.stdout)

    def test_texts_that_trade_places(self):
        contract = json.loads(self.read(generate.CONTRACT))
        a, b = contract["errors"][0], contract["errors"][1]
        self.write("doc/both.md", f'First "{a["text"]}", then \'{b["text"]}\'.\n')
        a["text"], b["text"] = b["text"], a["text"]
        self.write(generate.CONTRACT, json.dumps(contract, indent=2))
        self.assertEqual(self.run_generate().returncode, 0)
        self.assertEqual(self.read("doc/both.md"), f'First "{a["text"]}", then \'{b["text"]}\'.\n')
        self.assertIn(f'#define {generate.macro(a["code"])} "{a["text"]}"', self.read(generate.HEADER))


if __name__ == "__main__":
    unittest.main()
