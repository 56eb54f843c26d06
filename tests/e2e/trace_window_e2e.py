#!/usr/bin/env python3
"""End-to-end runs of the trace-table window through the real program.

    trace_window_e2e.py --rvl PATH CASE

Each case opens a shipped sample from drive D: in the headless program (the
mouse kept off, so that the pointer never lands in a screen shot), moves,
zooms and switches the display by keys, and compares screen shots: a cursor
moved away and back, a zoom undone and the unit zoom must give back the very
screen the window first showed.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, read_file, read_png, run_one, run_rvl  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")
OPEN = "key Enter\nkey Alt+F\nkey Enter\nkey I\ntype D:%s\nkey F12\n"
CLOSE_AND_QUIT = "key Esc\nkey C\nkey Ctrl+F10\n"
NO_MOUSE = "1"  # the program's own argument: a digit keeps the mouse off


def run(rvl, tmp, sample, body):
    script = OPEN % sample + body + CLOSE_AND_QUIT
    r = run_rvl(rvl, tmp, ["--drive", "D=" + os.path.abspath(SAMPLES), NO_MOUSE], script)
    check(r.rc == 0, str(r))
    check(os.path.exists(os.path.join(tmp, "rvl.cfg")), "the program should have quit:\n%s" % r)
    return lambda name: read_file(os.path.join(tmp, name))


def case_waveform_moves_and_zoom(rvl, tmp):
    """Cursor moves and an undone zoom leave the waveform screen as it was."""
    shot = run(rvl, tmp, "chirp", "shot open.png\nkey Right\nkey Right\nshot moved.png\nkey Left\nkey Left\n"
               "shot back.png\ntype X\nshot zoomed.png\ntype x\nshot unzoomed.png\ntype 3\nshot filled.png\n"
               "type 1\nshot waveform.png\n")
    check(shot("moved.png") != shot("open.png"), "the cursor should have moved")
    check(shot("back.png") == shot("open.png"), "the cursor moved back restores the screen exactly")
    check(shot("zoomed.png") != shot("open.png"), "X should zoom the rows")
    check(shot("unzoomed.png") == shot("open.png"), "x after X repaints the same screen")
    check(shot("filled.png") != shot("open.png"), "3 should show filled rows")
    check(shot("waveform.png") == shot("open.png"), "1 brings the waveform rows back")


def case_image_box_zoom_and_reset(rvl, tmp):
    """Zoom to a box chosen with keys on a colour-band image, then back to unit zoom."""
    shot = run(rvl, tmp, "image", "shot open.png\nkey Alt+V\ntype Z\nkey Enter\nkey Down\nkey Right\nkey Enter\n"
               "shot box.png\nkey Alt+V\ntype O\nshot reset.png\nkey Alt+V\ntype Z\nkey Enter\nkey Esc\nkey Esc\n"
               + "key Left\nkey Up\n" * 15 + "shot left.png\n")
    check(shot("box.png") != shot("open.png"), "the box should fill the window")
    check(shot("reset.png") != shot("box.png"), "O should undo the box zoom")
    # The corner starts 15 samples and 15 rows beyond the anchor; back there, nothing else changed.
    check(shot("left.png") == shot("reset.png"), "Esc twice leaves the selection with nothing changed")


def case_zoom_out_after_paging(rvl, tmp):
    """Magnified and scrolled to the right, m shows the whole trace again: the view is not left
    scrolled (Ctrl+Home, back to the start, changes nothing)."""
    shot = run(rvl, tmp, "chirp", "type M\n" + "key Ctrl+Right\n" * 400 + "shot paged.png\ntype m\n"
               "shot out.png\nkey Ctrl+Home\nshot home.png\n")
    check(shot("paged.png") != shot("out.png"), "m should zoom out")
    check(shot("out.png") == shot("home.png"), "after zooming out the view starts at the first sample")


def case_comments_show_at_once(rvl, tmp):
    """An image and a trace comment show (panel line, row label) as soon as they are stored,
    exactly as the saved file shows them when it is opened again."""
    shot = run(rvl, tmp, "chirp", "shot plain.png\n"
               "key Alt+E\nkey N\nkey S\ntype hello image\nkey F12\n"   # comment mode, the image comment
               "key Enter\ntype trace note\nkey F12\nkey F12\n"         # the trace's, leave comment mode
               "key Alt+F\nkey S\ntype C:\\noted\nkey F12\nkey Esc\nshot stored.png\n"
               "key Esc\nkey C\nkey Alt+F\nkey I\ntype C:\\noted\nkey F12\nshot reopened.png\n")
    check(shot("stored.png") != shot("plain.png"), "the comments should show in the window")
    # Below the menu strip (whose highlight follows the last menu used).
    stored, reopened = (read_png(os.path.join(tmp, n))[2][16:] for n in ("stored.png", "reopened.png"))
    check(stored == reopened, "the window shows what the saved file holds")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    return run_one(args.case, "rvl-trace-", lambda tmp: CASES[args.case](os.path.abspath(args.rvl), tmp))


if __name__ == "__main__":
    sys.exit(main())
