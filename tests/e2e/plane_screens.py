#!/usr/bin/env python3
"""Screens of the time-frequency plane, compared pixel for pixel with references.

    plane_screens.py --rvl PATH --rvltool PATH CASE            compare
    plane_screens.py --rvl PATH --rvltool PATH --update CASE   rewrite the reference of CASE

CASE is vga (display mode 18, 640 x 480, 15 greys), ega (mode 16, 640 x 350,
11 dithers) or all. The chirp is analysed to four levels with D8 by rvltool;
the program opens it, H on the best-basis trace opens the plane, the cursor
moves two tiles right and one up, T marks that coefficient, and the shot is
compared with tests/e2e/trace_reference/plane_<CASE>.png. Unmarked again and
left, the plane must give back the trace-table screen exactly, palette included.

After an intended change of the look, run with --update all, look at the
pictures and commit them with the change.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
from trace_screens import REFERENCE_DIR, SAMPLES, rvltool  # noqa: E402

OPEN = "key Enter\nkey Alt+F\nkey Enter\nkey I\ntype D:%s\nkey F12\n"
CLOSE_AND_QUIT = "key Esc\nkey C\nkey Ctrl+F10\n"
NO_MOUSE = "1"
MODES = {
    "vga": b"MODE 18 640 480 16 8\n",
    "ega": b"MODE 16 640 350 14 8\n",
}


def config(mode_line):
    lines = e2e.DEFAULT_CFG.split(b"\n")
    return b"\n".join(mode_line.rstrip(b"\n") if l.startswith(b"MODE ") else l for l in lines)


def run_case(rvl, tool, case, update):
    tmp = tempfile.mkdtemp(prefix="rvl_plane_screens_")
    try:
        data, run = os.path.join(tmp, "data"), os.path.join(tmp, "run")
        os.mkdir(data)
        os.mkdir(run)
        rvltool(tool, data, "analyse", os.path.join(SAMPLES, "chirp.rvl"), "plane.rvl", "--filter", "D8",
                "--levels", "4")
        e2e.write_file(os.path.join(run, "rvl.cfg"), config(MODES[case]))
        script = (OPEN % "plane" + "key Down\n" * 5 + "shot table.png\nkey Alt+T\nkey H\nkey Enter\n"
                  "key Right\nkey Right\nkey Up\nkey T\nshot plane.png\nkey T\nkey Esc\nkey Esc\nshot back.png\n"
                  + CLOSE_AND_QUIT)
        r = e2e.run_rvl(rvl, run, ["--drive", "D=" + data, NO_MOUSE], script)
        e2e.check(r.rc == 0, "the run should end with 0:\n%s" % r)
        shot = lambda name: os.path.join(run, name)  # noqa: E731
        e2e.check(e2e.differences(shot("back.png"), shot("table.png")) is None,
                  "%s: leaving the plane should give the screen back: %s"
                  % (case, e2e.differences(shot("back.png"), shot("table.png"))))
        ref = os.path.join(REFERENCE_DIR, "plane_%s.png" % case)
        if update:
            shutil.copyfile(shot("plane.png"), ref)
            return
        e2e.check(os.path.exists(ref), "no reference %s (run with --update)" % ref)
        diff = e2e.differences(shot("plane.png"), ref)
        e2e.check(diff is None, "%s: %s" % (case, diff))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--rvltool", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("case", choices=sorted(MODES) + ["all"])
    args = ap.parse_args()
    cases = sorted(MODES) if args.case == "all" else [args.case]
    try:
        for case in cases:
            run_case(os.path.abspath(args.rvl), os.path.abspath(args.rvltool), case, args.update)
    except e2e.Failure as f:
        print("FAIL: %s" % f)
        return 1
    except subprocess.TimeoutExpired as e:
        print("FAIL: the run did not end in time: %s" % e.cmd)
        return 1
    print("updated" if args.update else "ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
