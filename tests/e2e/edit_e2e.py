#!/usr/bin/env python3
"""End-to-end runs of the trace editing, calculate and view commands through the real menus.

    edit_e2e.py --rvl PATH --rvltool PATH CASE

Each case builds a small data set with rvltool in a fresh temporary directory (drive C:),
opens it in the headless program, runs the commands by keys, saves the result and checks
the saved traces through `rvltool dump --json`. The saved file is then opened and saved
once more: what was stored must come back unchanged.
"""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, read_file, read_png, run_rvl, rvltool, tool_cases_main, write_file  # noqa: E402

OPEN = "key Enter\nkey Alt+F\nkey Enter\nkey I\ntype C:%s\nkey F12\n"
SAVE_CLOSE_QUIT = "key Alt+F\nkey S\ntype C:%s\nkey F12\nkey Esc\nkey Esc\nkey C\nkey Ctrl+F10\n"
NO_MOUSE = "1"  # the program's own argument: a digit keeps the mouse off

# Menu keys.
EDIT, CALC, VIEW = "key Alt+E\n", "key Alt+C\n", "key Alt+V\n"
ALL = "key A\n"  # during a range choice: every trace

DATA, LEVEL, BASIS, HIDDEN = 0x0001, 0x0002, 0x0010, 0x0080
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")
BASE_ROWS = [[1, 2, 3, 4, 5, 6, 7, 8], [10, 20, 30, 40, 50, 60, 70, 80], [5] * 8]


def make_set(tool, tmp, rows, name="base"):
    """A native data set of the given rows (equal lengths), imported from a number file."""
    write_file(os.path.join(tmp, "rows.txt"), (" ".join(str(v) for r in rows for v in r) + "\n").encode())
    path = os.path.join(tmp, name + ".rvl")
    rvltool(tool, "import", os.path.join(tmp, "rows.txt"), path, "--row-length", str(len(rows[0])))
    os.chmod(path, 0o644)
    return path


def dump(tool, path):
    return json.loads(rvltool(tool, "dump", path, "--json"))


def traces(d):
    """The traces of a dump in list order: (row, flags, values)."""
    by_index = {e["index"]: e for e in d["entries"]}
    out = []
    first = by_index[0]["first_child"]
    i = first
    while i >= 0:
        e = by_index[i]
        if e["type"] == 7:
            b = e["block"]
            out.append((b["row"], b["flags"], b["values"]))
        i = e["next"]
    return out


def values(d):
    return [t[2] for t in traces(d)]


def block(d, type_):
    return next(e["block"] for e in d["entries"] if e["type"] == type_)


def run(rvl, tool, tmp, body, source="base", args=(NO_MOUSE,)):
    """Opens the source, runs the keys of body, saves as out; then reopens out and saves it as
    back, which must hold the same traces. Returns the dump of out."""
    for name in ("out.rvl", "back.rvl"):
        if os.path.exists(os.path.join(tmp, name)):
            os.remove(os.path.join(tmp, name))
    r = run_rvl(rvl, tmp, list(args), OPEN % source + body + SAVE_CLOSE_QUIT % "out")
    check(r.rc == 0 and os.path.exists(os.path.join(tmp, "out.rvl")), "the run should save out.rvl:\n%s" % r)
    r = run_rvl(rvl, tmp, [NO_MOUSE], OPEN % "out" + SAVE_CLOSE_QUIT % "back")
    check(r.rc == 0, str(r))
    out = dump(tool, os.path.join(tmp, "out.rvl"))
    back = dump(tool, os.path.join(tmp, "back.rvl"))
    check(traces(out) == traces(back), "reopened and saved again, the traces should be the same:\n%s\n%s" %
          (traces(out), traces(back)))
    return out


def arith(key, constant=None, options="", enter=True):
    """A calculate-menu command with its constant (None keeps the form's; typed and stored with Enter,
    or left typed for F12 to take), applied to every trace."""
    typed = "" if constant is None else "type %s\n%s" % (constant, "key Enter\n" if enter else "")
    return CALC + "key %s\n" % key + typed + "key F12\n" + options + ALL + "key Esc\n"


def case_subtract_clip_option(rvl, tool, tmp):
    """Subtracting 3 stores negative differences on a new minimum; with the clip option (O E)
    subtracting 7 turns every negative difference into 0."""
    make_set(tool, tmp, BASE_ROWS)
    d = run(rvl, tool, tmp, arith("U", 3))
    check(values(d) == [[v - 3 for v in r] for r in BASE_ROWS], "plain subtraction: %s" % values(d))
    first = next(e["block"] for e in d["entries"] if e["type"] == 7)
    check(first["base"] == -2 and first["min_position"] == 0, "re-based on the new minimum: %s" % first)
    d = run(rvl, tool, tmp, arith("U", 7, "key O\nkey E\n"))
    check(values(d) == [[max(v - 7, 0) for v in r] for r in BASE_ROWS], "clipped subtraction: %s" % values(d))


def case_float_loss_and_clips(rvl, tool, tmp):
    """Values above 2^24 multiplied by 1.0 lose what a float cannot hold; the clip from below
    with its default constant -999999 changes nothing, the clip from above with 4 (typed, then
    F12 at once) caps."""
    small = [1, 2, 3, 5, 7]
    make_set(tool, tmp, [small])
    body = arith("A", 16777216) + arith("*") + arith("L")  # * is the multiply command's symbol key
    d = run(rvl, tool, tmp, body)
    check(values(d) == [[16777216, 16777218, 16777220, 16777220, 16777224]], "float32 loss: %s" % values(d))
    d = run(rvl, tool, tmp, arith("L") + arith("H", 4, enter=False))
    check(values(d) == [[1, 2, 3, 4, 4]], "clip below keeps, clip above caps: %s" % values(d))


def case_paste_insert_before(rvl, tool, tmp):
    """Two whole traces copied and pasted before the first trace at sample 2: two new traces of
    2 + 8 samples above it, filled from sample 2, the samples before reading as their base;
    then the copy added onto the third row from sample 4 stops at the row's end."""
    make_set(tool, tmp, BASE_ROWS)
    copy_two = EDIT + "key C\nkey Enter\nkey Down\nkey Enter\n"  # rows 0 and 1, whole
    to_sample_2 = "key Up\nkey Up\nkey Right\nkey Right\n"
    body = copy_two + to_sample_2 + EDIT + "key P\nkey I\nkey Enter\nkey Esc\n"
    d = run(rvl, tool, tmp, body)
    expect = [[1, 1] + BASE_ROWS[0], [10, 10] + BASE_ROWS[1]] + BASE_ROWS
    check(values(d) == expect, "insert before: %s" % values(d))
    check([t[0] for t in traces(d)] == [0, 1, 2, 3, 4], "rows renumbered: %s" % traces(d))
    add_at = "key Down\n" + "key Right\n" * 4  # from the copy's last row: row 2, sample 4
    d = run(rvl, tool, tmp, copy_two + add_at + EDIT + "key P\nkey A\nkey Enter\nkey Esc\n")
    check(values(d)[2] == [5] * 4 + [6, 7, 8, 9], "add stops at the trace's end: %s" % values(d))


def case_paste_into_other_window(rvl, tool, tmp):
    """A row copied in the second window and pasted with + after Alt+1 lands in the first window's
    data set; loading a file into the clipboard (View B) and pasting it with O replaces a row."""
    make_set(tool, tmp, BASE_ROWS)
    make_set(tool, tmp, [[1] * 8], "other")
    script = (OPEN % "base" + (OPEN % "other")[len("key Enter\n"):] + EDIT + "key C\nkey Enter\nkey Enter\n" +
              EDIT + "key P\nkey A\nkey Alt+1\nkey Enter\nkey Esc\n" +
              SAVE_CLOSE_QUIT % "out" + "key C\n")  # the second window closes without saving
    r = run_rvl(rvl, tmp, [NO_MOUSE], script)
    check(r.rc == 0, str(r))
    d = dump(tool, os.path.join(tmp, "out.rvl"))
    check(values(d) == [[v + 1 for v in BASE_ROWS[0]]] + BASE_ROWS[1:], "added in window 1: %s" % values(d))
    load = VIEW + "key B\ntype C:other\nkey F12\n"
    d = run(rvl, tool, tmp, load + "key Down\n" + EDIT + "key P\nkey O\nkey Enter\nkey Esc\n")
    check(values(d) == [BASE_ROWS[0], [1] * 8, BASE_ROWS[2]], "the loaded clipboard replaced row 1: %s" % values(d))


def case_attributes_and_common_scale(rvl, tool, tmp):
    """L and T set the logarithm and own-range bits on every trace, N clears the first again; D
    takes the view's scale from the smallest minimum and the largest maximum of the run, or of the
    whole image in a colour-band view."""
    make_set(tool, tmp, BASE_ROWS)
    wide_scale = VIEW + "key A\nkey Down\nkey Down\nkey Down\ntype -500\nkey Enter\ntype 900\nkey Enter\nkey F12\n"
    body = (VIEW + "key L\n" + ALL + "key Esc\n" + VIEW + "key T\n" + ALL + "key Esc\n" +
            VIEW + "key N\n" + ALL + "key Esc\n" + wide_scale)
    d = run(rvl, tool, tmp, body)
    check([t[1] for t in traces(d)] == [0x2001 | 0x2000] * 3, "flags: %s" % [hex(t[1]) for t in traces(d)])
    check((block(d, 3)["scale_min"], block(d, 3)["scale_max"]) == (-500, 900), "the form's scale: %s" % block(d, 3))
    shutil.copy(os.path.join(tmp, "out.rvl"), os.path.join(tmp, "wide.rvl"))
    d = run(rvl, tool, tmp, VIEW + "key D\nkey Down\nkey Enter\nkey Down\nkey Enter\nkey Esc\n", "wide")
    check((block(d, 3)["scale_min"], block(d, 3)["scale_max"]) == (5, 80), "rows 1 and 2: %s" % block(d, 3))
    # As colour bands the whole image gives the scale at once, without a choice.
    d = run(rvl, tool, tmp, "key 2\n" + VIEW + "key D\nkey 1\n", "wide")
    check((block(d, 3)["scale_min"], block(d, 3)["scale_max"]) == (1, 80), "the image: %s" % block(d, 3))


def case_split_and_join(rvl, tool, tmp):
    """A manual split at sample 0 yields an empty trace and the whole trace; joining three traces
    of one kind yields one trace of the three lengths; the automatic split cuts at quiet places."""
    make_set(tool, tmp, BASE_ROWS)
    d = run(rvl, tool, tmp, EDIT + "key S\nkey N\nkey Enter\nkey Esc\nkey Esc\n")
    check(values(d) == [[]] + BASE_ROWS, "split at 0: %s" % values(d))
    d = run(rvl, tool, tmp, EDIT + "key A\n" + ALL)
    check(values(d) == [BASE_ROWS[0] + BASE_ROWS[1] + BASE_ROWS[2]], "joined: %s" % values(d))
    make_set(tool, tmp, [[0, 0, 9, 9, 9, 0, 0, 9, 9, 0, 0, 9]], "quiet")
    form = "".join("type %s\nkey Enter\n" % v for v in (2, 5, 1, 0.5, 0))  # shortest, longest, window, 50 %, first
    d = run(rvl, tool, tmp, EDIT + "key S\nkey A\nkey Enter\n" + form + "key F12\nkey Esc\nkey Esc\n", "quiet")
    check(values(d) == [[0, 0], [9, 9], [9, 0, 0], [9, 9, 0], [0, 9]], "automatic split: %s" % values(d))


def case_split_by_click(rvl, tool, tmp):
    """In manual split mode a click on the first row of the chirp, 100 pixels into the rows at unit
    zoom, splits it at sample 100."""
    shutil.copy(os.path.join(SAMPLES, "chirp.rvl"), os.path.join(tmp, "chirp.rvl"))
    os.chmod(os.path.join(tmp, "chirp.rvl"), 0o644)
    before = values(dump(tool, os.path.join(tmp, "chirp.rvl")))
    click = "mouse move 108 40\nmouse press left\nmouse release left\n"
    d = run(rvl, tool, tmp, EDIT + "key S\nkey N\n" + click + "key Esc\nkey Esc\n", "chirp", args=())
    check(values(d) == [before[0][:100], before[0][100:]] + before[1:], "split at 100: %s" %
          [len(v) for v in values(d)])


def case_delete_and_invert(rvl, tool, tmp):
    """Deleting the middle trace of three renumbers the rest; invert gives largest - v per trace."""
    make_set(tool, tmp, BASE_ROWS)
    d = run(rvl, tool, tmp, EDIT + "key D\nkey Down\nkey Enter\nkey Enter\nkey Esc\n" + CALC + "key ~\n" + ALL)  # ~: invert
    check(values(d) == [[8 - v for v in BASE_ROWS[0]], [0] * 8], "deleted and inverted: %s" % values(d))
    check([t[0] for t in traces(d)] == [0, 1], "rows: %s" % traces(d))


def case_hide_show_mask(rvl, tool, tmp):
    """The last data trace hidden first; then, with the mask of the hide pair set to the level and
    basis kinds, H on every trace then S on every trace shows every trace again except that
    data trace, which is outside the mask."""
    make_set(tool, tmp, BASE_ROWS)
    rvltool(tool, "analyse", os.path.join(tmp, "base.rvl"), os.path.join(tmp, "an.rvl"), "--levels", "2",
            "--traces", "1-1")
    os.chmod(os.path.join(tmp, "an.rvl"), 0o644)
    before = traces(dump(tool, os.path.join(tmp, "an.rvl")))
    last_data = max(i for i, t in enumerate(before) if t[1] & DATA)
    hide_last = VIEW + "key H\n" + "key Down\n" * before[last_data][0] + "key Enter\nkey Enter\nkey Esc\n"
    mask_without_data = "key O\nkey T\nkey Enter\nkey F12\n"  # the kind list: Data unchecked
    body = (hide_last + VIEW + "key H\n" + mask_without_data + ALL + "key Esc\nshot hidden.png\n" +
            VIEW + "key S\n" + ALL + "key Esc\n")
    d = run(rvl, tool, tmp, body, "an")
    after = traces(d)
    for i, (b, a) in enumerate(zip(before, after)):
        want = b[1] | HIDDEN if i == last_data else b[1]
        check(a[1] == want, "trace %d flags %#x, expected %#x" % (i, a[1], want))
        check(a[2] == b[2], "values unchanged")
    check(after[last_data][0] == -1, "the hidden trace has no row")


def case_view_form_lock(rvl, tool, tmp):
    """With lock Y, x zoom 3 and y zoom 5 become 5 and 5 with rows 80 pixels tall (16-pixel
    characters); y zoom 20 without the lock gives rows of 255 pixels."""
    make_set(tool, tmp, BASE_ROWS)
    form = "type 3\nkey Enter\ntype 5\nkey Enter\ntype Y\nkey Enter\nkey F12\n"
    d = run(rvl, tool, tmp, VIEW + "key A\n" + form)
    v = block(d, 3)
    check((v["x_zoom"], v["y_zoom"], v["row_height"], v["aspect_lock"]) == (5, 5, 80, 1), "locked: %s" % v)
    d = run(rvl, tool, tmp, VIEW + "key A\nkey Enter\ntype 20\nkey Enter\nkey F12\n")
    v = block(d, 3)
    check((v["x_zoom"], v["y_zoom"], v["row_height"], v["aspect_lock"]) == (1, 20, 255, 0), "y zoom 20: %s" % v)
    d = run(rvl, tool, tmp, VIEW + "key A\nkey Down\nkey Down\nkey Down\ntype -5\nkey Enter\nkey Esc\n")
    check(block(d, 3)["scale_min"] == 1, "Esc leaves the view as it was: %s" % block(d, 3))


def case_panel_lists_defaultannot(rvl, tool, tmp):
    """The origin lines all on (G), the size line switched on (R), the cursor line (C) and the
    ruler (F) chosen: the data set's panel block and DEFAULTANNOT of rvl.cfg at exit hold them."""
    make_set(tool, tmp, BASE_ROWS)
    body = (VIEW + "key G\nkey Down\nkey Down\nkey Down\nkey Enter\nkey F12\n" +
            VIEW + "key R\nkey Enter\nkey F12\n" + VIEW + "key C\nkey Down\nkey Enter\n" +
            VIEW + "key F\nkey Down\nkey Enter\nshot panel.png\n")
    d = run(rvl, tool, tmp, body)
    want = [0] * 32
    for s in (0, 1, 2, 15, 30, 31):
        want[s] = 1
    check(block(d, 13)["switches"] == want, "panel switches: %s" % block(d, 13)["switches"])
    cfg = read_file(os.path.join(tmp, "rvl.cfg")).decode("latin-1")
    line = next(l for l in cfg.splitlines() if l.startswith("DEFAULTANNOT"))
    check([int(v) for v in line.split()[1:]] == want, "DEFAULTANNOT: %s" % line)


def case_copy_out_of_memory_says_so(rvl, tool, tmp):
    """Within a 4 MiB budget filled by an analysis, copying every visible
    trace runs out of memory: a box says the clipboard holds only part, and C
    closes it again."""
    write_file(os.path.join(tmp, "big.txt"),
               "".join(" ".join(str((i * (r + 3) * 29) % 1801 - 900) for i in range(512)) + "\n"
                       for r in range(300)).encode())
    rvltool(tool, "import", os.path.join(tmp, "big.txt"), os.path.join(tmp, "big.rvl"), "--row-length", "512")
    script = (OPEN % "big" + "key Alt+T\nkey W\nkey A\nkey C\n" +  # the analysis stops for memory
              "shot before.png\nkey Alt+E\nkey C\nkey O\nkey V\nshot box.png\nkey C\nshot after.png\n")
    r = run_rvl(rvl, tmp, ["--memory", "4", NO_MOUSE], script)
    check(r.rc == 0, str(r))

    def inside(name):  # a band inside the box, below its title
        _, _, rows = read_png(os.path.join(tmp, name))
        return [rows[y][x * 3:x * 3 + 3] for y in range(66, 80) for x in range(180, 440)]

    before, box = inside("before.png"), inside("box.png")
    check(len(set(box)) == 1 and box != before, "a box should cover the window after the failed copy")
    check(inside("after.png") == before, "C closes the box and gives the window back")


if __name__ == "__main__":
    sys.exit(tool_cases_main(globals(), "rvl-edit-"))
