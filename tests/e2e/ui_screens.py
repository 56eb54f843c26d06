#!/usr/bin/env python3
"""Screens of the window toolkit, compared pixel for pixel with references.

    ui_screens.py --rvl PATH MODE          compare (MODE: mode18 or mode3)
    ui_screens.py --rvl PATH --update MODE rewrite the references of MODE

A headless run opens the start screen, the File and System pull-downs, the
program information form and two message boxes (the drive prompt of the open
form over the empty floppy drive A:, and the box naming a file that is not
there), taking a shot of each; in mode 18 a second run with a budget of 1 MiB
shows the boxes of a cut-short import and of an export that runs out of
memory. The shots
are compared with tests/e2e/ui_reference/<MODE>_<name>.png. When a change to
the look is intended, run the script with --update (after building rvl) and
commit the new pictures with the change:

    python3 tests/e2e/ui_screens.py --rvl build/src/app/rvl --update mode18
    python3 tests/e2e/ui_screens.py --rvl build/src/app/rvl --update mode3

The free-memory figure of the program information form depends on how much
memory the rest of the program holds, which changes with every message added;
the cells of that one value are left out of the comparison.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (run_rvl, read_png, check)

REFERENCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ui_reference")

MODES = {
    # MODE line, cell width and height
    "mode18": ("MODE 18 640 480 16 8\n", 8, 16),
    "mode3": ("MODE 3 640 200 8 8\n", 8, 8),
}

SCRIPT = """key Enter
shot start.png
key Alt+F
shot file.png
key Esc
key Alt+S
shot system.png
key A
shot info.png
key Esc
key Alt+F
key Enter
key I
type A:x
key F12
shot box.png
key Esc
key Esc
key Alt+F
key I
type C:nothere
key F12
shot missing.png
key Esc
key Esc
key Ctrl+F10
"""
SHOTS = ("start", "file", "system", "info", "box", "missing")

# With a budget of 1 MiB a number file of 700 rows of 1,000 values comes in
# cut short, and a text export of it then runs out of memory: the two boxes
# must show their whole texts, the second one the budget. Only the boxes are
# compared (how many rows came in depends on what the rest of the program
# holds); the rectangles are those of mode 18.
MEMORY_ROW = " ".join(str(i % 97) for i in range(1000))
MEMORY_SCRIPT = """key Enter
key Alt+F
key Enter
key I
key Alt+T
key Down
key Enter
type big
key F12
key Down
key Down
type 1000
key Enter
key F12
shot import_short.png
key Esc
key Alt+F
key S
key Alt+T
key Down
key Enter
type out
key F12
shot no_memory.png
key Esc
key Esc
key Ctrl+F10
"""
MEMORY_SHOTS = {"import_short": (100, 45, 530, 225), "no_memory": (110, 125, 450, 305)}  # left, top, right, bottom


def masked(mode, name, rows):
    """The rows with the free-memory value blanked out (info shot only)."""
    if name != "info":
        return rows
    _, cw, ch = MODES[mode]
    # The form's free-memory field: row 5 of the form, value ending at column
    # 40 from the label start at column 1; the form's inner area starts one
    # cell inside its frame, whose place follows from the form placement
    # rules (5 cells below and 3 right of the desktop's corner).
    inner_top = (1 + 5 + 1) * ch
    inner_left = (3 + 1) * cw
    top = inner_top + 5 * ch
    left = inner_left + (1 + 40 - 10) * cw
    out = []
    for y, row in enumerate(rows):
        if top <= y < top + ch:
            row = row[:left * 3] + b"\0" * (10 * cw * 3) + row[(left + 10 * cw) * 3:]
        out.append(row)
    return out


def only_box(rows, box):
    """The rows with everything outside box (left, top, right, bottom) blanked out."""
    left, top, right, bottom = box
    out = []
    for y, row in enumerate(rows):
        if top <= y <= bottom:
            row = b"\0" * (left * 3) + row[left * 3:(right + 1) * 3] + b"\0" * (len(row) - (right + 1) * 3)
        else:
            row = b"\0" * len(row)
        out.append(row)
    return out


def run(rvl, mode, update):
    tmp = tempfile.mkdtemp(prefix="rvl_ui_")
    try:
        e2e.write_file(os.path.join(tmp, "rvl.cfg"), MODES[mode][0].encode())
        r = e2e.run_rvl(rvl, tmp, [], SCRIPT)
        e2e.check(r.rc == 0, "the run should end with 0:\n%s" % r)
        names = list(SHOTS)
        if mode == "mode18":
            e2e.write_file(os.path.join(tmp, "BIG.TXT"), ("\n".join([MEMORY_ROW] * 700) + "\n").encode())
            r = e2e.run_rvl(rvl, tmp, ["--memory", "1"], MEMORY_SCRIPT)
            e2e.check(r.rc == 0, "the run with 1 MiB should end with 0:\n%s" % r)
            names += list(MEMORY_SHOTS)

        def mask(name, rows):
            box = MEMORY_SHOTS.get(name)
            return only_box(rows, box) if box else masked(mode, name, rows)

        e2e.compare_shots(tmp, names, lambda name: os.path.join(REFERENCE_DIR, "%s_%s.png" % (mode, name)),
                          update, mask)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("mode", choices=sorted(MODES))
    args = ap.parse_args()
    try:
        run(args.rvl, args.mode, args.update)
    except e2e.Failure as f:
        print("FAIL: %s" % f)
        return 1
    print("updated" if args.update else "ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
