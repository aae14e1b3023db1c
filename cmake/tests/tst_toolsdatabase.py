#!/usr/bin/env python3
"""Runs clang-tidy on one source of each kind of command in the database for
Clang's tools, <build>/clang-tools/compile_commands.json, so that every
option of the build reaches Clang's front end, which stops at one it does
not take. Usage: tst_toolsdatabase.py BUILD_FOLDER"""

import json
import shlex
import shutil
import subprocess
import sys
from pathlib import Path


def kind(command):
    """A command's options but its defines and include folders, which vary
    from target to target and never stop Clang."""
    return frozenset(word for word in shlex.split(command)[1:]
                     if word.startswith("-") and not word.startswith(("-D", "-I")))


def main():
    build = Path(sys.argv[1]).resolve()
    database = build / "clang-tools"
    if not shutil.which("clang-tidy"):
        print("clang-tidy is not installed (Debian package clang-tidy, in .ci/packages.sh)")
        return 1
    entries = json.loads((database / "compile_commands.json").read_text())
    sources = {}
    # The project's own files before those the build wrote.
    for entry in sorted(entries, key=lambda entry: Path(entry["file"]).is_relative_to(build)):
        sources.setdefault(kind(entry["command"]), entry["file"])
    failed = 0
    for source in sources.values():
        # One cheap check: Clang's parse of the file is what is tested.
        run = subprocess.run(["clang-tidy", "-p", str(database), "--quiet",
                              "--checks=-*,misc-unused-alias-decls", source],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            print(f"clang-tidy -p {database} {source} failed:\n{run.stdout}")
            failed += 1
    print(f"{len(sources) - failed} of {len(sources)} kinds of command taken")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
