#!/usr/bin/env python3
"""rvltool's own help and its refusals, run as a user would.

    rvltool_e2e.py --rvltool PATH CASE
"""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, run_one  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")
COMMANDS = ("analyse", "select", "reconstruct", "import", "export", "dump")


def tool(path, *args, cwd=None):
    return subprocess.run([path] + list(args), capture_output=True, timeout=60, cwd=cwd)


def case_help(rvltool, tmp):
    """The top-level help and every command's --help fit 80 columns; a command's help explains each
    option of its usage line on a line of its own and says what the defaults are."""
    top = tool(rvltool, "--help")
    check(top.returncode == 0, "rvltool --help ends with 0")
    texts = {"rvltool --help": top.stdout.decode()}
    for name in COMMANDS:
        r = tool(rvltool, name, "--help")
        check(r.returncode == 0, "%s --help ends with 0" % name)
        text = r.stdout.decode()
        texts[name + " --help"] = text
        check(name in texts["rvltool --help"], "the top-level help lists %s" % name)
        usage = text[:text.index("\n\n")]
        for option in sorted(set(re.findall(r"--[a-z-]+", usage))):
            check(re.search(r"^  %s\b" % re.escape(option), text, re.M),
                  "%s --help should explain %s:\n%s" % (name, option, text))
        check("default" in text, "%s --help names the defaults:\n%s" % (name, text))
    for what, text in texts.items():
        long_lines = [line for line in text.splitlines() if len(line) > 79]
        check(not long_lines, "%s: lines wider than 79 columns: %r" % (what, long_lines))


def case_reconstruct_without_packets(rvltool, tmp):
    """reconstruct on a file whose traces carry no packet list says that nothing was reconstructed,
    ends with 1 and writes no output; after analyse it reconstructs."""
    chirp = os.path.join(os.path.abspath(SAMPLES), "chirp.rvl")
    r = tool(rvltool, "reconstruct", chirp, "out.rvl", cwd=tmp)
    check(r.returncode == 1, "status 1, got %d: %s" % (r.returncode, r.stderr.decode()))
    check(b"nothing was reconstructed" in r.stderr, "the reason is given: %r" % r.stderr)
    check(not os.path.exists(os.path.join(tmp, "out.rvl")), "no output is written")
    r = tool(rvltool, "analyse", chirp, "an.rvl", cwd=tmp)
    check(r.returncode == 0, "analyse: %s" % r.stderr.decode())
    r = tool(rvltool, "reconstruct", "an.rvl", "out.rvl", cwd=tmp)
    check(r.returncode == 0 and os.path.exists(os.path.join(tmp, "out.rvl")),
          "an analysed file reconstructs: %s" % r.stderr.decode())


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvltool", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    return run_one(args.case, "rvltool-", lambda tmp: CASES[args.case](os.path.abspath(args.rvltool), tmp))


if __name__ == "__main__":
    sys.exit(main())
