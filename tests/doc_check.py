"""Checks that what the docs point at exists: every relative link (and its
#anchor) of README.md, doc/*.md and the other READMEs, every repository path
written in backticks, and every preset that a `cmake --preset` / `ctest
--preset` line names. A moved file, a renamed heading or a dropped preset then
fails here instead of misleading a reader.

    python3 tests/doc_check.py            (from anywhere; exits 1 on a finding)
"""
import glob
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = ["README.md", "CHANGELOG.md", "vectors/README.md", "clients/js/README.md"] + sorted(
    os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "doc", "*.md")))
# top-level folders whose paths the docs name
TREE = ("src/", "include/", "tests/", "tools/", "clients/", "cmake/", "examples/", "fuzz/",
        "bench/", "vectors/", "doc/", ".ci/")


def anchors(path):
    """The heading anchors of a Markdown file, as GitHub makes them."""
    out, fence = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fence = not fence
            m = None if fence else re.match(r"#{1,6} (.*)", line)
            if m:
                text = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower())
                out.add(text.replace(" ", "-"))
    return out


with open(os.path.join(ROOT, ".gitignore"), encoding="utf-8") as f:
    IGNORED = [l.strip().lstrip("/").rstrip("*") for l in f if l.strip() and not l.startswith("#")]


def ignored(name):
    """True for what .gitignore names: files the builds and runs make."""
    return any(name.startswith(p) for p in IGNORED)


def main():
    with open(os.path.join(ROOT, "CMakePresets.json"), encoding="utf-8") as f:
        preset_file = json.load(f)
    presets = {p["name"] for kind in ("configurePresets", "buildPresets", "testPresets")
               for p in preset_file.get(kind, [])}
    problems = []
    for page in PAGES:
        path = os.path.join(ROOT, page)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        here = os.path.dirname(path)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"[a-z]+:", target):
                continue  # a URL
            file, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(here, file)) if file else path
            if not os.path.exists(dest):
                problems.append(f"{page}: link to {target}: no such file")
            elif anchor and dest.endswith(".md") and anchor not in anchors(dest):
                problems.append(f"{page}: link to {target}: no such heading")
        if page == "CHANGELOG.md":
            continue  # a record of the past: it names files that have moved since
        for name in re.findall(r"`([.\w/-]+)`", text):
            if name.startswith(TREE) and not ignored(name) and not any(
                    os.path.exists(os.path.join(base, name)) for base in (ROOT, here)):
                problems.append(f"{page}: `{name}` does not exist")
        for name in re.findall(r"(?:cmake|ctest)(?: --build| --test)? --preset[= ]([\w-]+)(?![$<\w-])", text):
            if name not in presets and not name.isupper():  # P: a placeholder
                problems.append(f"{page}: preset {name} does not exist")
    for p in problems:
        print(p)
    print(f"docs: {len(PAGES)} pages, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
