#!/usr/bin/env python3
"""End-to-end runs of the file commands through the real menus of rvl.

    file_commands_e2e.py --rvl PATH --rvltool PATH CASE

Each case drives the headless program in a fresh temporary directory (drive
C:) and checks the files it wrote byte for byte or through `rvltool`.
"""
import os
import stat
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, read_file, run_rvl, rvltool, tool_cases_main, write_file  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")

# Key sequences of the menus.
OPEN = "key Alt+F\nkey Enter\nkey I\n"          # File, the open submenu, I: the load form
SAVE = "key Alt+F\nkey S\n"                      # File, S: the save form
KIND_TEXT = "key Alt+T\nkey Down\nkey Enter\n"  # kind list: the second entry, numbers as text
KIND_WKS = "key Alt+T\nkey End\nkey Enter\n"    # kind list: the last entry, the counts worksheet
CLOSE = "key Esc\nkey C\n"                       # close prompt: close without saving
IMPORT_ROW_3 = "key Down\nkey Down\ntype 3\nkey Enter\nkey F12\n"  # row length 3, then import


def trace_values(tool, tmp, name):
    """The samples of a native file, row after row, through rvltool's text export."""
    out = os.path.join(tmp, "check.txt")
    rvltool(tool, "export", os.path.join(tmp, name), out, "--kind", "text")
    return read_file(out)


def quit_ok(r, tmp):
    check(r.rc == 0, str(r))
    check(os.path.exists(os.path.join(tmp, "rvl.cfg")), "the program should have quit:\n%s" % r)


def case_import_save_reopen_export(rvl, tool, tmp):
    """A number file imported with row length 3, saved natively, exported as text and as a worksheet,
    reopened and saved again: every file holds the three rows 1 2 3 / 4 5 6 / 7."""
    write_file(os.path.join(tmp, "NUMS.TXT"), b"1 2 3 4 5 6 7\n")
    script = ("key Enter\n" + OPEN + KIND_TEXT + "type nums\nkey F12\n" + IMPORT_ROW_3 +
              SAVE + "type out\nkey F12\nkey Esc\n" +
              SAVE + KIND_TEXT + "type outt\nkey F12\nkey Esc\n" +
              SAVE + KIND_WKS + "type outw\nkey F12\nkey Esc\n" + CLOSE +
              OPEN + "key Alt+T\nkey Enter\ntype out\nkey F12\n" +
              SAVE + "type again\nkey F12\nkey Esc\n" + CLOSE + "key Ctrl+F10\n")
    r = run_rvl(rvl, tmp, [], script)
    quit_ok(r, tmp)
    rows = b"1 2 3 4 5 6 7 0 0 "  # each row padded with 0 to the longest
    check(read_file(os.path.join(tmp, "outt.txt")) == rows, "text export: %r" % read_file(os.path.join(tmp, "outt.txt")))
    check(trace_values(tool, tmp, "out.rvl") == rows, "the native save holds the imported rows")
    check(trace_values(tool, tmp, "again.rvl") == rows, "the reopened file saved again holds them too")
    dump = rvltool(tool, "dump", os.path.join(tmp, "out.rvl"))
    check("lrx: 3" in dump and "lry: 2" in dump, "import area lrx 3, lry 2:\n%s" % dump)
    wks = read_file(os.path.join(tmp, "outw.wks"))
    check(wks[:6] == struct.pack("<HHH", 0, 2, 0x0404), "worksheet begins with the BOF record")
    check(wks[6:18] == struct.pack("<HHHHHH", 6, 8, 0, 0, 5, 19), "range: 3 traces + 2 columns, 3 + 16 rows")
    check(wks[-4:] == struct.pack("<HH", 1, 0), "worksheet ends with the EOF record")
    cfg = read_file(os.path.join(tmp, "rvl.cfg"))
    check(b"IMPORTPARAM 1 0 3 -1\n" in cfg, "the import form's values are kept:\n%s" % cfg.decode())
    check(b"LOADPATH <> rvl 0\n" in cfg, "the last load stored its directory, extension and kind")


def case_overwrite_and_read_only(rvl, tool, tmp):
    """Saving over a file asks first and then closes the form; the read-only switch marks the file;
    a read-only target is refused and left as it was."""
    write_file(os.path.join(tmp, "NUMS.TXT"), b"5 6 7 8\n")
    script = ("key Enter\n" + OPEN + KIND_TEXT + "type nums\nkey F12\n" + IMPORT_ROW_3 +
              SAVE + "key R\ntype lock\nkey F12\nkey Esc\n" +      # read-only switch on, a new file
              SAVE + "type lock\nkey F12\nkey C\nkey Esc\n" +      # refused: box 147, the form stays
              SAVE + "key R\ntype twice\nkey F12\nkey Esc\n" +     # switch off again, a new file
              SAVE + "type twice\nkey F12\nkey O\n" +              # exists: the prompt, O overwrites
              "close\nkey C\n")                                      # the form is gone: quit prompt, close
    r = run_rvl(rvl, tmp, [], script)
    quit_ok(r, tmp)
    lock = os.path.join(tmp, "lock.rvl")
    check(not os.stat(lock).st_mode & stat.S_IWUSR, "the read-only switch leaves a read-only file")
    check(trace_values(tool, tmp, "lock.rvl") == b"5 6 7 8 0 0 ", "lock.rvl holds the data")
    check(trace_values(tool, tmp, "twice.rvl") == b"5 6 7 8 0 0 ", "twice.rvl was overwritten after O")
    check(os.stat(os.path.join(tmp, "twice.rvl")).st_mode & stat.S_IWUSR, "no read-only mark with the switch off")


def case_delete_files(rvl, tool, tmp):
    """Delete in marking mode: two files marked and deleted, a read-only one refused and kept."""
    for name in ("a.rvl", "b.rvl", "ro.rvl", "keep.txt"):
        write_file(os.path.join(tmp, name), b"x")
    os.chmod(os.path.join(tmp, "ro.rvl"), 0o444)
    script = ("key Enter\nkey Alt+F\nkey D\n"
              "key Enter\nkey Right\nkey Enter\nkey Right\nkey Enter\nkey C\n"  # a, b marked; ro: box 148
              "key F12\nkey Ctrl+F10\n")
    r = run_rvl(rvl, tmp, [], script)
    quit_ok(r, tmp)
    left = sorted(os.listdir(tmp))
    check("a.rvl" not in left and "b.rvl" not in left, "a and b deleted: %s" % left)
    check("ro.rvl" in left and "keep.txt" in left, "the read-only file and the other kind stay: %s" % left)


def case_comments_and_open_raw(rvl, tool, tmp):
    """Comment mode stores the image comment and a trace comment; opening the raw file of a data
    set saved under its raw name opens a second window (two close prompts on the way out)."""
    write_file(os.path.join(tmp, "NUMS.TXT"), b"1 2 3 4 5 6\n")
    script = ("key Enter\n" + OPEN + KIND_TEXT + "type nums\nkey F12\n" + IMPORT_ROW_3 +
              "key Alt+E\nkey N\nkey S\ntype hello image\nkey F12\n"      # image comment
              "key Enter\ntype first row\nkey F12\nkey Esc\n" +          # the cursor trace, leave the mode
              SAVE + "type nums\nkey F12\nkey Esc\n"                      # under its raw name: read-only
              "key Alt+F\nkey Enter\nkey W\n"                             # open raw: nums.rvl again
              "close\nkey C\nkey C\n")                                   # one close prompt per window
    r = run_rvl(rvl, tmp, ["-DEBUG"], script)
    quit_ok(r, tmp)
    dump = rvltool(tool, "dump", os.path.join(tmp, "nums.rvl"))
    check("hello image" in dump and "first row" in dump, "both comments are saved:\n%s" % dump)
    check(not os.stat(os.path.join(tmp, "nums.rvl")).st_mode & stat.S_IWUSR, "raw name = base name: read-only")
    log = read_file(os.path.join(tmp, "RVL.LOG")).decode("latin-1").splitlines()
    closes = [l for l in log if l.startswith("  43 C")]
    check(len(closes) == 2, "two windows to close, two C presses run:\n%s" % "\n".join(log))


def case_open_sample(rvl, tool, tmp):
    """A shipped sample opens from its drive, and the load spec remembers where."""
    script = "key Enter\n" + OPEN + "type D:chirp\nkey F12\n" + SAVE + "type C:\\mine\nkey F12\nkey Esc\n" + \
        CLOSE + "key Ctrl+F10\n"
    r = run_rvl(rvl, tmp, ["--drive", "D=" + os.path.abspath(SAMPLES)], script)
    quit_ok(r, tmp)
    check(trace_values(tool, tmp, "mine.rvl") == trace_values_of(tool, tmp, os.path.join(SAMPLES, "chirp.rvl")),
          "the saved copy holds the chirp")
    check(b"LOADPATH D:\\ rvl 0\n" in read_file(os.path.join(tmp, "rvl.cfg")), "LOADPATH names drive D:")


def case_drive_from_the_directory_list(rvl, tool, tmp):
    """Choosing a drive in the directory list leaves the highlight on that drive: Enter again
    stays there (instead of asking for the empty floppy in A:), and the file opens from it."""
    script = ("key Enter\n" + OPEN + "key Alt+P\nkey End\nkey Enter\nkey Enter\nkey F12\n" +
              "type chirp\nkey F12\n" + CLOSE + "key Ctrl+F10\n")
    r = run_rvl(rvl, tmp, ["--drive", "A=", "--drive", "D=" + os.path.abspath(SAMPLES)], script)
    quit_ok(r, tmp)
    check(b"LOADPATH D:\\ rvl 0\n" in read_file(os.path.join(tmp, "rvl.cfg")),
          "the chirp should have opened from D:\n%s" % read_file(os.path.join(tmp, "rvl.cfg")).decode("latin-1"))


def case_quit_from_the_base_window(rvl, tool, tmp):
    """With a data window current Ctrl+F10 and X leave the program running; closing the host window
    asks for the data window, Esc there keeps both, and the program ends from the base window."""
    script = ("key Enter\n" + OPEN + "type D:chirp\nkey F12\n" +
              "key Ctrl+F10\nkey Alt+S\nkey X\n" +                  # both quit keys refused in the data window
              SAVE + "type C:\\first\nkey F12\nkey Esc\n" +        # still running: the save works
              "close\nkey Esc\n" +                                  # the host window closes: prompt, back
              CLOSE +                                                # closed by hand: the program stays
              OPEN + "type D:chirp\nkey F12\n" + SAVE + "type C:\\second\nkey F12\nkey Esc\n" +
              CLOSE + "key Ctrl+F10\n")                             # from the base window: quit
    r = run_rvl(rvl, tmp, ["--drive", "D=" + os.path.abspath(SAMPLES)], script)
    quit_ok(r, tmp)
    for name in ("first.rvl", "second.rvl"):
        check(os.path.exists(os.path.join(tmp, name)), "%s written, so the program was still running" % name)


def case_set_four_times_the_budget(rvl, tool, tmp):
    """With a budget of 4 MiB a 16 MB data set (2,000 rows of 4,096 samples) opens, shows its last rows after
    Ctrl+End as it does with memory to spare, saves, and exports through rvltool under the same budget."""
    data = os.path.join(tmp, "data")
    os.mkdir(data)
    raw = bytes((r * 13 + k * 7) % 251 for r in range(2000) for k in range(4096))
    write_file(os.path.join(data, "big.bin"), raw)
    rvltool(tool, "import", os.path.join(data, "big.bin"), os.path.join(data, "bigset.rvl"),
            "--kind", "byte", "--row-length", "4096", "--signed", "N")
    shots = {}
    for budget in ("64", "4"):
        script = ("key Enter\n" + OPEN + "type D:bigset\nkey F12\nkey Ctrl+End\nidle 2\nshot end.png\n" +
                  SAVE + "type C:\\copy" + budget + "\nkey F12\nkey Esc\n" + CLOSE + "key Ctrl+F10\n")
        r = run_rvl(rvl, tmp, ["--memory", budget, "--drive", "D=" + data], script)
        quit_ok(r, tmp)
        shots[budget] = read_file(os.path.join(tmp, "end.png"))
        os.remove(os.path.join(tmp, "rvl.cfg"))
        out = os.path.join(tmp, "copy%s.bin" % budget)
        rvltool(tool, "--memory", "4", "export", os.path.join(tmp, "copy%s.rvl" % budget), out, "--kind", "byte")
        check(read_file(out) == raw, "the copy saved with %s MiB holds every row" % budget)
    check(shots["4"] == shots["64"], "the last rows show the same with 4 MiB as with 64 MiB")


def case_rvltool_refusals(rvl, tool, tmp):
    """rvltool refuses what the program refuses: a number file without a value (with a row length set),
    a counts worksheet of more traces than a worksheet has columns (nothing written, 253 still fit),
    and an analysis that runs out of memory says so with the budget."""
    def run(*args):
        return subprocess.run([tool] + list(args), capture_output=True, timeout=60)
    blank = os.path.join(tmp, "BLANK.TXT")
    write_file(blank, b"  \n")
    r = run("import", blank, os.path.join(tmp, "blank.rvl"), "--row-length", "3")
    check(r.returncode == 1, "an empty number file is refused: %r" % r)
    check(not os.path.exists(os.path.join(tmp, "blank.rvl")), "and nothing is written")
    for rows, ok in ((253, True), (254, False)):
        text = os.path.join(tmp, "W%d.TXT" % rows)
        write_file(text, b"1 2\n" * rows)
        native = os.path.join(tmp, "w%d.rvl" % rows)
        rvltool(tool, "import", text, native, "--row-length", "2")
        sheet = os.path.join(tmp, "w%d.wks" % rows)
        r = run("export", native, sheet, "--kind", "wks")
        check((r.returncode == 0) == ok, "%d traces: %r" % (rows, r))
        check(os.path.exists(sheet) == ok, "%d traces: a worksheet only when it fits" % rows)
        if not ok:
            check(b"at most 253 traces" in r.stderr, "the refusal says why: %r" % r.stderr)
    noise = os.path.join(tmp, "NOISE.TXT")
    write_file(noise, b"".join(b" ".join(b"%d" % ((r * 7919 + k * 104729) % 1999 - 999) for k in range(512)) + b"\n"
                               for r in range(300)))
    native = os.path.join(tmp, "noise.rvl")
    rvltool(tool, "import", noise, native, "--row-length", "512")
    r = run("--memory", "1", "analyse", native, os.path.join(tmp, "out.rvl"), "--filter", "D4")
    check(r.returncode == 1, "the analysis under 1 MiB fails: %r" % r)
    check(b"memory ran out (the budget is 1 MiB)" in r.stderr, "and says memory ran out: %r" % r.stderr)


def trace_values_of(tool, tmp, path):
    out = os.path.join(tmp, "check2.txt")
    rvltool(tool, "export", path, out, "--kind", "text")
    return read_file(out)


if __name__ == "__main__":
    sys.exit(tool_cases_main(globals(), "rvl-files-"))
