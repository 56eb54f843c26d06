#!/usr/bin/env python3
"""Screens of the trace-table window, compared pixel for pixel with references.

    trace_screens.py --rvl PATH --rvltool PATH CASE            compare
    trace_screens.py --rvl PATH --rvltool PATH --update CASE   rewrite the reference of CASE

CASE is one of waveform, image, filled, transform, or all. Each case builds
its data set at test time from a shipped sample with rvltool (packet analysis,
coefficient selection) in a temporary directory, sets the information-panel
switches and segment labels it wants to show in the file itself, opens the
file through the File menu of the headless program, picks the display type
with 1, 2 or 3 and takes one shot, compared with
tests/e2e/trace_reference/<CASE>.png:

- waveform:  the two tones analysed to three levels, waveform rows twice as
             tall, with the origin, comment, trace-statistics, cursor and
             ruler lines, row numbers and level tags;
- image:     the small image as colour bands at zoom 4, with the ruler along
             both axes and the cursor line;
- filled:    the image as filled rows at zoom 3, a relief of rows three
             pixels apart;
- transform: the chirp analysed to four levels with 90 per cent of the
             energy kept: packet boundaries on the level and basis rows, the
             kept coefficients as highlighted segments, the three largest
             segments of each row labelled.

When a change to the look is intended, build rvl and rvltool, run

    python3 tests/e2e/trace_screens.py --rvl build/src/app/rvl \\
        --rvltool build/tools/rvltool/rvltool --update all

look at every picture it wrote, and commit them with the change. The data sets
analysed here carry the date of the run in their origin block, so the panel
shows no parent line.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (run_rvl, read_png, check)

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE_DIR = os.path.join(HERE, "trace_reference")
SAMPLES = os.path.join(HERE, "..", "..", "resources", "samples")

OPEN = "key Enter\nkey Alt+F\nkey Enter\nkey I\ntype D:%s\nkey F12\n"
CLOSE_AND_QUIT = "key Esc\nkey C\nkey Ctrl+F10\n"
NO_MOUSE = "1"  # the program's own argument: a digit keeps the mouse off

# Information-panel switches (bytes of the panel block).
RAW, IMAGE_COMMENT = 0, 2
TRACE_LINES = range(15, 22)  # size, minimum, maximum, average, energy (two lines), entropy, ratio
BOUNDARIES, LEVEL, SCALE, TRACE_COMMENT = 22, 23, 24, 25
CURSOR, RULER = 30, 31
PANEL_TYPE, SEGMENT_TYPE = 13, 8
SEGMENT_DISPLAY = 34          # header word: bit 0 selected, bit 1 label shown
SEGMENT_LABEL = 0x0002


def rvltool(tool, cwd, *args):
    r = subprocess.run([tool] + list(args), cwd=cwd, capture_output=True, timeout=120)
    e2e.check(r.returncode == 0, "rvltool %s failed: %s" % (" ".join(args), r.stderr.decode("latin-1")))
    return r.stdout


def entries(tool, path):
    return json.loads(rvltool(tool, os.path.dirname(path), "dump", path, "--json"))["entries"]


def patch(path, offset, data):
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(data)


def set_panel(tool, path, on):
    """Switches exactly the panel lines in `on` on (the ruler in mode 1)."""
    panels = [e for e in entries(tool, path) if e["type"] == PANEL_TYPE]
    e2e.check(len(panels) == 1, "%s should have one panel block" % path)
    patch(path, panels[0]["offset"], bytes(1 if i in on else 0 for i in range(32)))


def label_largest_segments(tool, path, count):
    """Shows the labels of the `count` segments of largest sum under every trace."""
    labelled = 0
    for e in entries(tool, path):
        if e["type"] == SEGMENT_TYPE and 1 <= e["block"]["place_by_sum"] <= count:
            patch(path, e["offset"] + SEGMENT_DISPLAY, struct.pack("<H", e["block"]["display"] | SEGMENT_LABEL))
            labelled += 1
    e2e.check(labelled > 0, "%s: no segments to label" % path)


# --- fixtures: each writes D:<name>.rvl into data and returns the keys after opening it ---------------

def fixture_waveform(tool, data):
    rvltool(tool, data, "analyse", os.path.join(SAMPLES, "tones.rvl"), "wave.rvl", "--filter", "C6", "--levels", "3")
    set_panel(tool, os.path.join(data, "wave.rvl"),
              {RAW, IMAGE_COMMENT, LEVEL, SCALE, TRACE_COMMENT, CURSOR, RULER, *TRACE_LINES})
    # Taller rows; the cursor onto the first level trace, 40 samples in.
    return "wave", "type 1\ntype Y\nkey Down\n" + "key Right\n" * 40


def fixture_image(tool, data):
    shutil.copyfile(os.path.join(SAMPLES, "image.rvl"), os.path.join(data, "image.rvl"))
    set_panel(tool, os.path.join(data, "image.rvl"), {IMAGE_COMMENT, CURSOR, RULER})
    return "image", "type 2\n" + "type M\n" * 3 + "key Down\n" * 12 + "key Right\n" * 20


def fixture_filled(tool, data):
    shutil.copyfile(os.path.join(SAMPLES, "image.rvl"), os.path.join(data, "image.rvl"))
    set_panel(tool, os.path.join(data, "image.rvl"), {IMAGE_COMMENT, RULER})
    return "image", "type 3\n" + "type M\n" * 2


def fixture_transform(tool, data):
    rvltool(tool, data, "analyse", os.path.join(SAMPLES, "chirp.rvl"), "level.rvl", "--filter", "D8", "--levels", "4")
    rvltool(tool, data, "select", "level.rvl", "kept.rvl", "--energy", "90")
    path = os.path.join(data, "kept.rvl")
    set_panel(tool, path, {BOUNDARIES, LEVEL, CURSOR, RULER, 19, 20, 21})
    label_largest_segments(tool, path, 3)
    # Taller rows; the cursor onto the level-2 trace.
    return "kept", "type 1\ntype Y\nkey Down\nkey Down\n" + "key Right\n" * 16


FIXTURES = {name[len("fixture_"):]: fn for name, fn in globals().items() if name.startswith("fixture_")}


def shot_of(rvl, tool, case, tmp):
    """Builds the case's data set, opens it, and returns the path of the shot."""
    data, run = os.path.join(tmp, "data"), os.path.join(tmp, "run")
    os.mkdir(data)
    os.mkdir(run)
    name, keys = FIXTURES[case](tool, data)
    script = OPEN % name + keys + "shot shot.png\n" + CLOSE_AND_QUIT
    r = e2e.run_rvl(rvl, run, ["--drive", "D=" + data, NO_MOUSE], script)
    e2e.check(r.rc == 0, "the run should end with 0:\n%s" % r)
    e2e.check(os.path.exists(os.path.join(run, "rvl.cfg")), "the program should have quit:\n%s" % r)
    return os.path.join(run, "shot.png")


def run_case(rvl, tool, case, update):
    tmp = tempfile.mkdtemp(prefix="rvl_trace_screens_")
    try:
        shot = shot_of(rvl, tool, case, tmp)
        ref = os.path.join(REFERENCE_DIR, case + ".png")
        if update:
            os.makedirs(REFERENCE_DIR, exist_ok=True)
            shutil.copyfile(shot, ref)
            return
        e2e.check(os.path.exists(ref), "no reference %s (run with --update)" % ref)
        diff = e2e.differences(shot, ref)
        e2e.check(diff is None, "%s: %s" % (case, diff))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--rvltool", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("case", choices=sorted(FIXTURES) + ["all"])
    args = ap.parse_args()
    cases = sorted(FIXTURES) if args.case == "all" else [args.case]
    rvl, tool = os.path.abspath(args.rvl), os.path.abspath(args.rvltool)
    return e2e.run_reported(lambda: [run_case(rvl, tool, case, args.update) for case in cases], args.update)

if __name__ == "__main__":
    sys.exit(main())
