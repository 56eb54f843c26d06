#!/usr/bin/env python3
"""Arranging trace-table windows, compared pixel for pixel with references.

    wm_screens.py --rvl PATH CASE            compare
    wm_screens.py --rvl PATH --update CASE   rewrite the references of CASE

Each case opens three shipped samples from drive D: in the headless program
and arranges their windows, taking shots that are compared with
tests/e2e/wm_reference/<CASE>_<name>.png:

- keys_mode18: tile, move the third window with the Window menu and the
  cursor keys (a shot with the outline showing), resize it, cascade, raise
  the first window with Alt+1, maximise and restore it, halve it, and bring
  the next window up through the window list (Alt+0);
- keys_mode3:  the same in text mode 3, where the outline is drawn with
  box characters;
- mouse_mode18: tile by keys, then drag the move corner and the resize
  corner of the third window, click the first window to raise it, and use
  its maximise button twice.

Besides the references, every case checks what must hold whatever the look:
Esc during a move gives back the very screen, and maximising twice leaves
the screen as it was. When a change to the look is intended, build rvl, run

    python3 tests/e2e/wm_screens.py --rvl build/src/app/rvl --update CASE

for each case, look at every picture it wrote, and commit them with the change.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402  (run_rvl, read_file, check)

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE_DIR = os.path.join(HERE, "wm_reference")
SAMPLES = os.path.join(HERE, "..", "..", "resources", "samples")

OPEN = "key Alt+F\nkey Enter\nkey I\ntype D:%s\nkey F12\n"
OPEN_THREE = "key Enter\n" + "".join(OPEN % s for s in ("chirp", "tones", "image"))
CLOSE_THREE_AND_QUIT = "key Esc\nkey C\n" * 3 + "key Ctrl+F10\n"
NO_MOUSE = "1"  # the program's own argument: a digit keeps the mouse off
MODES = {"mode18": "MODE 18 640 480 16 8\n", "mode3": "MODE 3 640 200 8 8\n"}


def repeat(key, n):
    return ("key %s\n" % key) * n


KEYS = (OPEN_THREE + "key Alt+W\ntype T\nshot tiled.png\n"
        # move the third window: the outline first, Esc, then for real
        "key Alt+W\ntype M\n" + repeat("Right", 8) + repeat("Down", 2) + "shot moving.png\n"
        "key Esc\nshot left.png\n"
        "key Alt+W\ntype M\n" + repeat("Right", 8) + repeat("Down", 2) + "key Enter\nshot moved.png\n"
        "key Alt+W\ntype R\n" + repeat("Left", 10) + repeat("Up", 3) + "shot resizing.png\nkey Enter\n"
        "shot resized.png\n"
        "key Alt+W\ntype L\nshot cascade.png\n"
        "key Alt+1\nshot raised.png\n"
        "key Alt+W\ntype X\nshot maximised.png\nkey Alt+W\ntype X\nshot restored.png\n"
        "key Alt+W\ntype Z\nshot half.png\n"
        # the window list, current window first: the second entry (window 3) comes to the front
        "key Alt+0\nshot list.png\nkey Down\nkey Enter\nshot listed.png\n" + CLOSE_THREE_AND_QUIT)


def drag(y0, x0, y1, x1):
    return ("mouse move %d %d\nmouse press left\nidle 2\nmouse move %d %d\nidle 2\nmouse release left\nidle 2\n"
            % (x0, y0, x1, y1))


def click(y, x):
    return "mouse move %d %d\nmouse press left\nidle 2\nmouse release left\nidle 2\n" % (x, y)


# Tiled on 640 x 480: 312 x 224 tiles, the third window at (240, 0).
MOUSE = (OPEN_THREE + "key Alt+W\ntype T\nshot tiled.png\n"
         + drag(244, 4, 200, 160) + "shot moved.png\n"      # move corner: to (192, 160)
         + drag(412, 468, 330, 560) + "shot resized.png\n"  # resize corner: 144 x 408
         + click(100, 50) + "shot raised.png\n"             # the first window comes on top
         + click(20, 284) + "shot maximised.png\n"          # its maximise button
         + click(20, 612) + "shot restored.png\n"
         + CLOSE_THREE_AND_QUIT)

CASES = {
    # mode, program arguments, script, shots
    "keys_mode18": ("mode18", [NO_MOUSE], KEYS,
                    ("tiled", "moving", "moved", "resizing", "resized", "cascade", "raised", "maximised", "half", "list",
                     "listed")),
    "keys_mode3": ("mode3", [NO_MOUSE], KEYS,
                   ("tiled", "moving", "moved", "resizing", "resized", "cascade", "raised", "maximised", "half", "list",
                     "listed")),
    "mouse_mode18": ("mode18", [], MOUSE, ("tiled", "moved", "resized", "raised", "maximised")),
}


def shots_taken(script):
    return [line.split()[1][:-4] for line in script.splitlines() if line.startswith("shot ")]


def run_case(rvl, case, update):
    mode, args, script, shots = CASES[case]
    tmp = tempfile.mkdtemp(prefix="rvl_wm_")
    try:
        e2e.write_file(os.path.join(tmp, "rvl.cfg"), MODES[mode].encode())
        r = e2e.run_rvl(rvl, tmp, ["--drive", "D=" + os.path.abspath(SAMPLES)] + args, script)
        e2e.check(r.rc == 0, "the run should end with 0:\n%s" % r)
        e2e.check(os.path.exists(os.path.join(tmp, "rvl.cfg")), "the program should have quit:\n%s" % r)

        def shot(name):
            return e2e.read_file(os.path.join(tmp, name + ".png"))

        if "left" in shots_taken(script):
            e2e.check(shot("left") == shot("tiled"), "Esc during a move gives the screen back")
            e2e.check(shot("moving") != shot("tiled"), "the outline shows while moving")
        if mode != "mode3":  # text mode: the BIOS cursor may end up in another cell
            e2e.check(shot("restored") == shot("raised"), "maximising twice leaves the screen as it was")
        e2e.check(shot("moved") != shot("tiled") and shot("resized") != shot("moved"), "the windows changed")
        e2e.compare_shots(tmp, shots, lambda name: os.path.join(REFERENCE_DIR, "%s_%s.png" % (case, name)),
                          update)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("case", choices=sorted(CASES) + ["all"])
    args = ap.parse_args()
    cases = sorted(CASES) if args.case == "all" else [args.case]
    rvl = os.path.abspath(args.rvl)
    return e2e.run_reported(lambda: [run_case(rvl, case, args.update) for case in cases], args.update)

if __name__ == "__main__":
    sys.exit(main())
