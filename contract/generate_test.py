#!/usr/bin/env python3
"""contract/generate.py on a scratch copy of the files it reads and writes: a
text changed in the contract is stale for --check, then rewritten in the derived
file and blocks and replaced where it is quoted (exactly, and nowhere in
CHANGELOG.md); a second run writes nothing."""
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

PAGE = ('The library writes "malformed jwt"; in code: \'malformed jwt\' and "\\"malformed jwt\\"".\n'
        'Not this one: "malformed jwt here", nor malformed jwt unquoted.\n')


class Generate(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        for path in {generate.CONTRACT, generate.HEADER} | {p for p, _, _ in generate.BLOCKS}:
            os.makedirs(os.path.join(self.dir, os.path.dirname(path)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, path), os.path.join(self.dir, path))
        shutil.copy(os.path.join(HERE, "generate.py"), os.path.join(self.dir, "contract"))
        self.write("doc/page.md", PAGE)
        self.write("CHANGELOG.md", 'Texts: "malformed jwt".\n')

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
        contract["errors"][0]["text"] = "malformed token"
        self.write(generate.CONTRACT, json.dumps(contract, indent=2))

        stale = self.run_generate("--check")
        self.assertEqual(stale.returncode, 1)
        self.assertIn(generate.HEADER + ":", stale.stdout)

        self.assertEqual(self.run_generate().returncode, 0)
        self.assertIn('#define KDAUTH_TEXT_MALFORMED_JWT "malformed token"', self.read(generate.HEADER))
        self.assertIn('"malformed token": "malformed_jwt",', self.read("clients/python/kdauth.py"))
        self.assertIn("'malformed token': 'malformed_jwt',", self.read("clients/js/index.js"))
        self.assertIn('/** "malformed token": ', self.read("clients/android/java/com/tarnwave/kdauth/KdauthException.java"))
        self.assertEqual(self.read("doc/page.md"), PAGE.replace('"malformed jwt"', '"malformed token"', 1)
                         .replace("'malformed jwt'", "'malformed token'").replace('\\"malformed jwt\\"', '\\"malformed token\\"'))
        self.assertEqual(self.read("CHANGELOG.md"), 'Texts: "malformed jwt".\n')

        self.assertEqual(self.run_generate("--check").returncode, 0)
        again = self.run_generate()
        self.assertIn(", 0 written", again.stdout)


if __name__ == "__main__":
    unittest.main()
