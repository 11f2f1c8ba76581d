#!/usr/bin/env python3
"""Every source file under src/ is named in the README of its folder (the nearest README.md
above it): by its name, by its stem with ".*" (hand_off_pacer.* for the .cpp and the .h), by
a pattern with "*" that matches it (trace_pane*.cpp), or, for a header's own source, by the
header's name (clock.h stands for clock.cpp). Prints each file that is not, and fails then:
a map that leaves files out drifts from the code."""
import fnmatch
import os
import re
import subprocess
import sys

top = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                     check=True).stdout.strip()
os.chdir(top)
files = subprocess.run(["git", "ls-files", "src"], capture_output=True, text=True,
                       check=True).stdout.split()
# Files a folder README need not name: the READMEs themselves and the build files.
exempt = {"README.md", "CMakeLists.txt"}
token = re.compile(r"[A-Za-z0-9_.*\-]+")
missing = []
patterns_of = {}
for path in files:
    name = os.path.basename(path)
    if name in exempt:
        continue
    folder = os.path.dirname(path)
    readme = None
    while folder.startswith("src"):
        candidate = os.path.join(folder, "README.md")
        if os.path.exists(candidate):
            readme = candidate
            break
        folder = os.path.dirname(folder)
    if readme is None:
        missing.append(f"{path}: no README.md in its folder or above it")
        continue
    if readme not in patterns_of:
        with open(readme, encoding="utf-8") as f:
            patterns_of[readme] = {t.rstrip(".,;:") for t in token.findall(f.read())}
    patterns = patterns_of[readme]
    relative = os.path.relpath(path, os.path.dirname(readme))
    stem = name.split(".")[0]
    header = os.path.splitext(name)[0] + ".h"
    relative_header = os.path.splitext(relative)[0] + ".h"
    named = (name in patterns or relative in patterns or stem + ".*" in patterns or
             (name.endswith(".cpp") and (header in patterns or relative_header in patterns)) or
             any("*" in p and (fnmatch.fnmatch(name, p) or fnmatch.fnmatch(relative, p))
                 for p in patterns))
    if not named:
        missing.append(f"{path}: not named in {readme}")
for line in missing:
    print(line)
if missing:
    print(f"lint: {len(missing)} file(s) under src/ are not named in their folder's README",
          file=sys.stderr)
    sys.exit(1)
