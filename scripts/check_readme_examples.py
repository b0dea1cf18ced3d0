#!/usr/bin/env python3
"""Runs the README's examples as printed and checks what they print.

An example is a line of a fenced block that starts with "$ "; the lines
after it, up to the next example or the end of the block, are what it
prints (standard output and standard error together). Each runs with bash
in a scratch folder that holds a link to the repository's data/ folder,
with BUILD_DIR/bin first on PATH and TMPDIR the scratch folder (removed
afterwards with what the example made there). It must exit 0 (the README writes
`|| echo "status $?"` where a command fails on purpose), and when the
README shows its output, print exactly that, times aside (the table's
"0.44 s" and JSON's "seconds").

With --update, the README's output lines of every example are replaced by
what the example prints now (review the difference before committing it).

Usage: scripts/check_readme_examples.py [--update] BUILD_DIR [README]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TIMES = [
    (re.compile(r"(, )[0-9.]+( s)$", re.M), r"\1T\2"),  # the table's header line
    (re.compile(r'("seconds":)[0-9.e+-]+'), r"\1T"),  # JSON
]


def examples(readme):
    """(line number, command, expected output lines) of every example."""
    found, block, current = [], False, None
    for number, line in enumerate(readme.splitlines(), 1):
        if line.lstrip().startswith("```"):
            block = not block
            current = None
            continue
        if not block:
            continue
        if line.startswith("$ "):
            current = (number, line[2:], [])
            found.append(current)
        elif current is not None:
            current[2].append(line)
    return found


def mask(text):
    for pattern, replacement in TIMES:
        text = pattern.sub(replacement, text)
    return text


def update(readme, outputs):
    """The README with each example's output lines replaced."""
    lines = readme.splitlines()
    # From the last example up, so that earlier line numbers stay right.
    for (number, _, expected), output in sorted(outputs, key=lambda o: -o[0][0]):
        blank = len(expected) - len("\n".join(expected).rstrip("\n").splitlines())
        lines[number:number + len(expected)] = output.splitlines() + [""] * blank
    return "\n".join(lines) + "\n"


def main():
    args = sys.argv[1:]
    updating = bool(args) and args[0] == "--update"
    if updating:
        args = args[1:]
    if len(args) not in (1, 2):
        sys.exit(__doc__.split("\n\n")[-1])
    build = os.path.abspath(args[0])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    readme_path = args[1] if len(args) == 2 else os.path.join(root, "README.md")
    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    cases = examples(readme)
    outputs = []
    if not cases:
        sys.exit("check_readme_examples: no example in " + readme_path)
    env = dict(os.environ, PATH=os.path.join(build, "bin") + os.pathsep + os.environ["PATH"])
    failures = 0
    for number, command, expected in cases:
        scratch = tempfile.mkdtemp(prefix="readme-example-")
        try:
            os.symlink(os.path.join(root, "data"), os.path.join(scratch, "data"))
            # An example's temporary folder (mktemp -d) goes with the scratch one.
            run = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=scratch,
                                 env=dict(env, TMPDIR=scratch),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 universal_newlines=True, timeout=600)
        finally:
            shutil.rmtree(scratch)
        outputs.append(((number, command, expected), run.stdout.rstrip("\n")))
        got = mask(run.stdout.rstrip("\n"))
        want = mask("\n".join(expected).rstrip("\n"))
        problems = []
        if run.returncode != 0:
            problems.append("exit status %d" % run.returncode)
        if expected and got != want:
            problems.append("printed:\n" + got + "\n  the README shows:\n" + want)
        print("%s README.md:%d: $ %s" % ("FAIL" if problems else "ok  ", number, command))
        for problem in problems:
            print("  " + problem)
        failures += bool(problems)
    print("%d of %d examples as printed" % (len(cases) - failures, len(cases)))
    if updating:
        # Beside the README, renamed over it once complete.
        tmp = readme_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(update(readme, outputs))
        os.replace(tmp, readme_path)
        print("%s: every example's output replaced" % readme_path)
        return
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
