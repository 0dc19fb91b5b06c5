"""Runs what the docs tell a reader to type: every shell block of README.md,
doc/*.md, the package's and the other READMEs, and the manual page's EXAMPLES,
in order, in a scratch clone of the repository, each page from a fresh shell.

    python3 tests/docs_run.py                 every page, in build/docs/clone
    python3 tests/docs_run.py --list          what would run, what is checked, what is skipped
    python3 tests/docs_run.py --page doc/web.md --page README.md
    python3 tests/docs_run.py --transcripts --tree DIR --build BUILD
                                              only the transcripts (```console blocks) and the
                                              manual page, against BUILD's inspector (ctest)

What a page's blocks mean to it:
  ```sh / ```bash  commands, run as written (`set -eE -o pipefail`): a failing command fails
                   the page and is named with its page and line.
  ```console       a transcript: each `$ ` line is run, and the lines shown after it must
                   appear in its output (stdout and stderr), in order; a line `...` stands for
                   any lines. Its exit status is not judged.
  the manual page  each line of EXAMPLES is a command; exit status 0 or 1 (signed in, guest)

Markers the reader sees in the page:
  a block whose first line is `# needs: WHAT` is skipped and listed with WHAT (an NDK, a
  device, a display: what CI cannot have); a line whose comment ends in `[needs: WHAT]` too.
  A block whose first line is `# stage: NAME`, or a line whose comment ends in
  `[stage: NAME]`, is what the CI stage NAME runs: each of its commands must appear in
  tests/ci/NAME.sh (its preset_build/preset_test written out), and it is not run again.
  `bash tests/run-all.sh` is CI itself: checked to be the command .ci/run calls, never run.
The manual page's examples get TOKEN (the built-in sample token) and PASSWORD in their
environment, and the build's tools/ folder on PATH, as an installed kdauth-inspect.
"""
import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAN_PAGE = "tools/kdauth-inspect.1"


def pages():
    """The pages in the order a newcomer reads them: README, doc/, the other READMEs, the manual."""
    docs = sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "doc", "*.md")))
    # building.md before the rest of doc/: it installs what clients.md and others build on
    docs.sort(key=lambda p: p != "doc/building.md")
    readmes = sorted(p for p in subprocess.run(["git", "-C", ROOT, "ls-files", "*/README.md"], capture_output=True,
                                               text=True, check=True).stdout.split("\n") if p)
    return ["README.md"] + docs + readmes + [MAN_PAGE]


class Block:
    def __init__(self, page, line, kind, lines):
        self.page, self.line, self.kind, self.lines = page, line, kind, lines
        self.skip = self.stage = None
        first = lines[0].strip() if lines else ""
        m = re.match(r"# needs: (.+)", first)
        if m:
            self.skip = m.group(1)
        m = re.match(r"# stage: ([a-z0-9-]+)\s*$", first)
        if m:
            self.stage = m.group(1)

    def where(self, offset=0):
        return "%s:%d" % (self.page, self.line + offset)


def man_text(s):
    """A line of the manual page's source as the reader sees it."""
    s = s.replace("\\-", "-").replace("\\(aq", "'").replace("\\(dq", '"').replace("\\e", "\\")
    return s.replace("\\&", "").replace("\\ ", " ")


def blocks_of(page):
    path = os.path.join(ROOT, page)
    with open(path, encoding="utf-8") as f:
        text = f.read().split("\n")
    out = []
    if page == MAN_PAGE:
        # EXAMPLES: between .nf and .fi, one command a line
        start = next(i for i, l in enumerate(text) if l.startswith(".SH EXAMPLES"))
        i = start
        while not text[i].startswith(".nf"):
            i += 1
        j = i + 1
        while not text[j].startswith(".fi"):
            j += 1
        for k in range(i + 1, j):
            b = Block(page, k + 1, "man", [man_text(text[k])])
            m = re.search(r"\[needs: ([^]]+)\]\s*$", b.lines[0])
            if m:
                b.skip = m.group(1)
            out.append(b)
        return out
    i = 0
    while i < len(text):
        m = re.match(r"```(\w*)\s*$", text[i])
        if m:
            j = i + 1
            while not text[j].startswith("```"):
                j += 1
            if m.group(1) in ("sh", "bash", "console"):
                out.append(Block(page, i + 2, "console" if m.group(1) == "console" else "sh", text[i + 1:j]))
            i = j
        i += 1
    return out


def commands(lines):
    """(index, text) of each command: a line and the lines that continue it with a backslash."""
    out, i = [], 0
    while i < len(lines):
        start, cmd = i, lines[i]
        # a backslash, or a line ending in && || |, goes on on the next line
        while i + 1 < len(lines) and (cmd.endswith("\\") or re.search(r"(&&|\|\||\|)$", strip_comment(cmd))):
            i += 1
            cmd += "\n" + lines[i]
        out.append((start, cmd))
        i += 1
    return out


def strip_comment(cmd):
    """The command as written, without its comments (a # at a word's start, outside quotes),
    its backslash line breaks joined and its ends trimmed."""
    out, quote, i = [], None, 0
    cmd = re.sub(r"\\\n\s*", " ", cmd)
    while i < len(cmd):
        c = cmd[i]
        if quote:
            if c == quote:
                quote = None
            elif c == "\\" and quote == '"':
                out.append(c)
                i += 1
                c = cmd[i] if i < len(cmd) else ""
        elif c in "'\"":
            quote = c
        elif c == "\\":
            out.append(c)
            i += 1
            c = cmd[i] if i < len(cmd) else ""
        elif c == "#" and (i == 0 or cmd[i - 1] in " \t\n;|&("):
            while i < len(cmd) and cmd[i] != "\n":
                i += 1
            continue
        out.append(c)
        i += 1
    return "\n".join(l.strip() for l in "".join(out).strip().split("\n") if l.strip())


def stage_text(name):
    """The stage script with its helpers written out as the commands they run."""
    path = os.path.join(ROOT, "tests", "ci", name + ".sh")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        s = f.read()
    s = re.sub(r"preset_build (\S+)", r"cmake --preset \1 && cmake --build --preset \1", s)
    s = re.sub(r"preset_test (\S+)", r"ctest --preset \1", s)
    return " ".join(strip_comment(l) for l in s.splitlines())


def check_stage(name, cmds):
    """Problems with the claim that stage NAME runs these commands."""
    text = stage_text(name)
    if text is None:
        return ["no stage '%s' (tests/ci/%s.sh)" % (name, name)]
    problems = []
    for cmd in cmds:
        for part in re.split(r"\s*(?:&&|;)\s*", strip_comment(cmd)):
            if part and part not in text:
                problems.append("stage %s does not run `%s`" % (name, part))
    return problems


def check_ci(cmd):
    """`bash tests/run-all.sh` is what .ci/run calls."""
    with open(os.path.join(ROOT, ".ci", "run"), encoding="utf-8") as f:
        run = [strip_comment(l) for l in f if strip_comment(l)]
    calls = [l.replace("exec ", "", 1) for l in run if "tests/run-all.sh" in l]
    return [] if calls == [strip_comment(cmd)] else [".ci/run calls %s, not `%s`" % (calls, cmd)]


class Page:
    """One page's plan: the shell script to run and what to check afterwards."""

    def __init__(self, page, outdir):
        self.page, self.outdir = page, outdir
        self.script, self.map = ["set -eE -o pipefail"], {}
        self.transcripts, self.skipped, self.checked, self.problems, self.ran = [], [], [], [], 0
        self.script.append("trap 'echo \"docs: a command failed (status $?) at script line $LINENO\" >&2' ERR")

    def emit(self, where, text):
        for l in text.split("\n"):
            self.script.append(l)
            self.map[len(self.script)] = where

    def add(self, b):
        if b.skip:
            self.skipped.append((b.where(), b.skip))
            return
        if b.stage:
            cmds = [c for _, c in commands(b.lines[1:]) if strip_comment(c)]
            self.problems += ["%s: %s" % (b.where(), p) for p in check_stage(b.stage, cmds)]
            self.checked.append((b.where(), "what stage %s runs" % b.stage))
            return
        if b.kind == "console":
            return self.add_transcript(b)
        for k, cmd in commands(b.lines):
            where = b.where(k)
            bare = strip_comment(cmd)
            m = re.search(r"\[(needs|stage): ([^]]+)\]\s*$", cmd)
            if m and m.group(1) == "needs":
                self.skipped.append((where, m.group(2)))
                continue
            if m:
                self.problems += ["%s: %s" % (where, p) for p in check_stage(m.group(2), [cmd])]
                self.checked.append((where, "what stage %s runs" % m.group(2)))
                continue
            if re.match(r"bash tests/run-all\.sh\s*$", bare):
                self.problems += ["%s: %s" % (where, p) for p in check_ci(cmd)]
                self.checked.append((where, "the command .ci/run calls"))
                continue
            if not bare:
                continue
            if bare.startswith("apt-get") and os.geteuid() != 0:
                self.skipped.append((where, "apt-get, not root"))
                continue
            self.ran += 1
            self.emit(where, "echo %s" % shlex.quote("docs: %s $ %s" % (where, cmd.strip())))
            if b.kind == "man":
                # the verdicts (0 signed in, 1 guest) are the examples' outcomes; anything else fails
                self.emit(where, "rc=0; %s || rc=$?; [ $rc -le 1 ] || "
                                 "{ echo \"docs: status $rc\" >&2; false; }" % bare)
            else:
                self.emit(where, cmd)

    def add_transcript(self, b):
        cur = None
        lines = b.lines
        i = 0
        while i < len(lines):
            l = lines[i]
            if l.startswith("$ "):
                cmd, start = l[2:], i
                while cmd.endswith("\\") and i + 1 < len(lines):
                    i += 1
                    cmd = cmd[:-1] + " " + lines[i].strip()
                n = len(self.transcripts)
                out = os.path.join(self.outdir, "transcript-%d.out" % n)
                cur = [b.where(start), cmd, out, []]
                self.transcripts.append(cur)
                self.ran += 1
                self.emit(b.where(start), "echo %s" % shlex.quote("docs: %s $ %s" % (b.where(start), cmd)))
                self.emit(b.where(start), "{ %s\n} >%s 2>&1 </dev/null || true" % (cmd, shlex.quote(out)))
            elif cur is not None:
                cur[3].append(l.rstrip())
            i += 1

    def check_transcripts(self):
        for where, cmd, out, want in self.transcripts:
            try:
                with open(out, encoding="utf-8", errors="replace") as f:
                    got = [l.rstrip() for l in f.read().split("\n")]
            except OSError:
                self.problems.append("%s: `%s` did not run" % (where, cmd))
                continue
            pos = 0
            for w in want:
                if w == "..." or w == "":
                    continue
                while pos < len(got) and got[pos] != w:
                    pos += 1
                if pos == len(got):
                    self.problems.append("%s: `%s` printed no line\n      %s\n    (in order after the lines "
                                         "before it); it printed:\n%s" % (where, cmd, w, "\n".join(
                                             "      " + g for g in got[:60])))
                    break
                pos += 1


def sample_token(tools):
    p = subprocess.run([os.path.join(tools, "kdauth-inspect"), "--sample", "--show-token"],
                       capture_output=True, text=True)
    m = re.search(r"^token +(\S+)", p.stdout, re.M)
    return m.group(1) if m else ""


def make_clone(work):
    """A clone of the checkout's HEAD with its uncommitted changes (tracked and new files) laid
    over it, and ../shared beside it as beside the checkout."""
    clone = os.path.join(work, "clone")
    if os.path.exists(clone):
        shutil.rmtree(clone)
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", ROOT, clone], check=True)
    changed = subprocess.run(["git", "-C", ROOT, "ls-files", "-m", "-o", "--exclude-standard", "-z"],
                             capture_output=True, text=True, check=True).stdout.split("\0")
    for rel in filter(None, changed):
        src, dst = os.path.join(ROOT, rel), os.path.join(clone, rel)
        if os.path.isfile(src):
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copy2(src, dst)
        elif os.path.exists(dst):
            os.remove(dst)
    shared = os.path.join(os.path.dirname(ROOT), "shared")
    link = os.path.join(work, "shared")
    if os.path.isdir(shared) and not os.path.exists(link):
        os.symlink(shared, link)
    return clone


def run_page(plan, cwd, env, timeout):
    script = os.path.join(plan.outdir, "page.sh")
    with open(script, "w", encoding="utf-8") as f:
        f.write("\n".join(plan.script) + "\n")
    log = os.path.join(plan.outdir, "page.log")
    with open(log, "w", encoding="utf-8") as f:
        try:
            p = subprocess.run(["bash", script], cwd=cwd, env=env, stdout=f, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, timeout=timeout)
            rc = p.returncode
        except subprocess.TimeoutExpired:
            rc = "timeout"
    with open(log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    if rc != 0:
        m = re.findall(r"docs: a command failed \(status (\d+)\) at script line (\d+)", text)
        where = plan.map.get(int(m[-1][1]), plan.page) if m else plan.page
        tail = "\n".join("      " + l for l in text.rstrip().split("\n")[-25:])
        plan.problems.append("%s: the page's commands stopped (%s)\n    its log, %s, ends:\n%s"
                             % (where, "after %d s" % timeout if rc == "timeout" else "status %s" % (m[-1][0] if m else rc),
                                os.path.relpath(log, ROOT), tail))
    plan.check_transcripts()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--page", action="append", help="only this page (repeatable)")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "docs"))
    ap.add_argument("--transcripts", action="store_true",
                    help="only the transcripts and the manual page, in a scratch folder")
    ap.add_argument("--build", help="with --transcripts: the build whose tools/kdauth-inspect to use")
    ap.add_argument("--timeout", type=int, default=3600, help="seconds per page")
    a = ap.parse_args()

    chosen = a.page or pages()
    plans, problems = [], []
    work = os.path.abspath(a.work)
    for page in chosen:
        outdir = os.path.join(work, "logs", re.sub(r"[^\w.-]", "_", page))
        plan = Page(page, outdir)
        for b in blocks_of(page):
            if a.transcripts and not (b.kind in ("console", "man") and not b.stage):
                continue
            plan.add(b)
        plans.append(plan)

    if a.list:
        for plan in plans:
            print("%s: %d commands run" % (plan.page, plan.ran))
            for where, what in plan.checked:
                print("  checked, not run: %s (%s)" % (where, what))
            for where, why in plan.skipped:
                print("  skipped: %s (needs: %s)" % (where, why))
        return 0

    if a.transcripts:
        # ./build/default/tools/... and tools/testdata/... as the pages write them, in a scratch folder
        cwd = tempfile.mkdtemp(prefix="kdauth-docs-")
        os.makedirs(os.path.join(cwd, "build"))
        os.symlink(os.path.abspath(a.build), os.path.join(cwd, "build", "default"))
        os.symlink(os.path.join(ROOT, "tools"), os.path.join(cwd, "tools"))
    else:
        os.makedirs(work, exist_ok=True)
        cwd = make_clone(work)
    tools = os.path.join(cwd, "build", "default", "tools")
    for plan in plans:
        if not plan.ran:
            continue
        os.makedirs(plan.outdir, exist_ok=True)
        env = {k: v for k, v in os.environ.items() if not k.startswith("KDAUTH_")}
        if plan.page == MAN_PAGE:
            env["PATH"] = tools + os.pathsep + env.get("PATH", "")
            env["TOKEN"] = sample_token(tools)
            env["PASSWORD"] = "correct horse"
        print("docs: %s (%d commands)" % (plan.page, plan.ran), flush=True)
        run_page(plan, cwd, env, a.timeout)
    if a.transcripts:
        shutil.rmtree(cwd, ignore_errors=True)

    plans = [p for p in plans if p.ran or p.checked or p.skipped or p.problems]
    ran = sum(p.ran for p in plans)
    for plan in plans:
        for where, what in plan.checked:
            print("checked, not run: %s (%s)" % (where, what))
        for where, why in plan.skipped:
            print("skipped: %s (needs: %s)" % (where, why))
        problems += plan.problems
    for p in problems:
        print("docs: " + p, file=sys.stderr)
    print("docs commands: %d pages, %d commands run, %d checked against CI, %d skipped, %d problems" % (
        len(plans), ran, sum(len(p.checked) for p in plans), sum(len(p.skipped) for p in plans), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
