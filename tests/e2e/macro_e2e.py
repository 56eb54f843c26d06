#!/usr/bin/env python3
"""End-to-end runs of the keystroke macros through the real menus of rvl.

    macro_e2e.py --rvl PATH --rvltool PATH CASE

A macro recorded from typed keys, saved, and run again must do what the typed
keys did: the data sets saved after typing and after the replay are the same.
"""
import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, read_file, run_rvl, tool_cases_main, write_file  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")

OPEN_CHIRP = "key Alt+F\nkey Enter\nkey I\ntype D:chirp\nkey F12\n"  # the load form, the chirp
ANALYSE_ALL = "key Alt+T\nkey W\nkey A\n"                          # Transforms, packet analysis of every trace
MACROS = "key Alt+S\nkey M\n"                                       # System, the macro menu
CLOSE = "key Esc\nkey C\n"                                          # close prompt: close without saving


def save_as(name):
    return "key Alt+F\nkey S\ntype C:\\%s\nkey F12\nkey Esc\n" % name


def dump(tool, path):
    """The entries of a native file through rvltool, without the save's own time stamp."""
    r = subprocess.run([tool, "dump", path, "--json"], capture_output=True, timeout=60)
    check(r.returncode == 0, "rvltool dump %s failed: %s" % (path, r.stderr.decode("latin-1")))
    entries = json.loads(r.stdout)["entries"]
    for e in entries:
        if e["name"] == "origin":
            del e["block"]["parent_time"]
    return entries


def macro_codes(path):
    data = read_file(path)
    check(len(data) == 240, "a macro file is 240 bytes, not %d" % len(data))
    codes = struct.unpack("<120H", data)
    return list(codes[:codes.index(0)] if 0 in codes else codes)


def case_record_and_replay(rvl, tool, tmp):
    """Keys recorded while opening a sample and analysing it replay to the same data set."""
    script = ("key Enter\n" + MACROS + "key C\nkey R\n" +  # create: record
              OPEN_CHIRP + ANALYSE_ALL + "key Ctrl+F12\n" +  # the keys, then the end of the recording
              "key F12\ntype C:\\OPENCH\nkey F12\n" +     # editor F12: the save dialog, the name
              save_as("typed") + CLOSE +
              MACROS + "key R\ntype C:\\OPENCH\nkey F12\n" +  # run it
              save_as("replayed") + CLOSE + "key Ctrl+F10\n")
    r = run_rvl(rvl, tmp, ["--drive", "D=" + os.path.abspath(SAMPLES)], script)
    check(r.rc == 0 and os.path.exists(os.path.join(tmp, "rvl.cfg")), "the program should have quit:\n%s" % r)
    codes = macro_codes(os.path.join(tmp, "OPENCH.mac"))
    expect = [0x2100, 13, ord("I")] + [ord(c) for c in "D:chirp"] + [0x8600, 0x1400, ord("W"), ord("A")]
    check(codes == expect, "recorded %s, expected %s" % ([hex(c) for c in codes], [hex(c) for c in expect]))
    typed = dump(tool, os.path.join(tmp, "typed.rvl"))
    replayed = dump(tool, os.path.join(tmp, "replayed.rvl"))
    check(len(typed) > 6, "the analysis should have added level traces: %d entries" % len(typed))
    check(typed == replayed, "the replay saved another data set than the typed keys")
    check(b"MACROPATH C:\\ mac\n" in read_file(os.path.join(tmp, "rvl.cfg")), "MACROPATH names where it was saved")


def case_edit_short_file(rvl, tool, tmp):
    """A short macro file reads as its codes and then 95s; in the editor Del removes entries,
    the quote goes in only after a second press, typed letters keep their case."""
    # 4 bytes: 'x', then Esc; the rest of the 120 entries read as 95.
    write_file(os.path.join(tmp, "SHORT.mac"), struct.pack("<2H", ord("x"), 27))
    script = ("key Enter\n" + MACROS + "key E\ntype C:\\SHORT\nkey F12\n" +  # edit SHORT
              "key Home\nkey Del\nkey Del\ntype \"\"q\nkey F12\n" +  # x and Esc out, a quote and q in
              "type C:\\EDITED\nkey F12\n" + "key Ctrl+F10\n")
    r = run_rvl(rvl, tmp, [], script)
    check(r.rc == 0, str(r))
    codes = macro_codes(os.path.join(tmp, "EDITED.mac"))
    check(codes[:3] == [ord('"'), ord("q"), 95] and codes[3:] == [95] * 117,
          "edited macro: %s" % codes[:4])


if __name__ == "__main__":
    sys.exit(tool_cases_main(globals(), "rvl-macro-"))
