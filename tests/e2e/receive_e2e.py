#!/usr/bin/env python3
"""End-to-end receptions: the headless program receives images from the
instrument simulator (tools/scan_instrument.py) over a socat pseudo-terminal
pair bound to COM2, and the files it saves are checked through `rvltool dump
--json` against the values the simulator sent.

    receive_e2e.py --rvl PATH --rvltool PATH [--update] CASE

The checksum case also compares the screen with its abort box pixel for pixel
with tests/e2e/receive_reference/; --update rewrites that picture.
"""
import argparse
import json
import os
import shutil
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import Run, check, read_png, run_one  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "receive_reference")
INSTRUMENT = os.path.join(HERE, "..", "..", "tools", "scan_instrument.py")
RECEIVE = "key Enter\nkey Alt+F\nkey R\ntype IMAGE1\nkey F12\n"  # banner, File, R: receive into IMAGE1
SAVE = "key Alt+F\nkey S\nkey F12\n"  # File, S, F12: save under its own name, as a native .rvl file
TIMEOUT = 120
SKIPPED = 77  # CTest's skip status for these cases


class Line:
    """A socat pair of pseudo-terminals in tmp: `rvl_side` and `instrument_side`."""

    def __init__(self, tmp):
        self.rvl_side = os.path.join(tmp, "com2")
        self.instrument_side = os.path.join(tmp, "instrument")
        self.proc = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=" + self.rvl_side, "pty,raw,echo=0,link=" + self.instrument_side],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(self.rvl_side) and os.path.exists(self.instrument_side):
                return
            time.sleep(0.05)
        raise RuntimeError("socat made no pseudo-terminals")

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)


def receive(rvl, tmp, script, instrument_args, stop_instrument=False, then=None):
    """Runs rvl with the script and the instrument beside it; returns the
    program's run, the instrument's exit status and its report line. With
    stop_instrument the instrument is ended once the program has ended; with
    `then` a second instrument run with those arguments follows the first,
    and its status and report are returned instead."""
    with open(os.path.join(tmp, "script.txt"), "w", encoding="utf-8") as f:
        f.write(script)
    line = Line(tmp)
    try:
        prog = subprocess.Popen([rvl, "--headless", "--script", "script.txt", "--com2", line.rvl_side, "-DEBUG"],
                                cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        inst = subprocess.Popen([sys.executable, INSTRUMENT, line.instrument_side, "--expect",
                                 os.path.join(tmp, "expect.json")] + instrument_args,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if then is not None:
            inst.communicate(timeout=TIMEOUT)
            inst = subprocess.Popen([sys.executable, INSTRUMENT, line.instrument_side, "--expect",
                                     os.path.join(tmp, "expect.json")] + then,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = prog.communicate(timeout=TIMEOUT)
        if stop_instrument:
            inst.terminate()
        iout, ierr = inst.communicate(timeout=TIMEOUT)
    finally:
        line.close()
    report = (iout + ierr).decode("latin-1").strip()
    return Run(prog, out, err), inst.returncode, report


def dump_rows(tool, path):
    r = subprocess.run([tool, "dump", path, "--json"], capture_output=True, timeout=60)
    check(r.returncode == 0, "rvltool dump failed: %s" % r.stderr.decode("latin-1"))
    tree = json.loads(r.stdout)
    return tree, [e["block"]["values"] for e in tree["entries"] if e["type"] == 7]


def expected(tmp):
    with open(os.path.join(tmp, "expect.json"), encoding="ascii") as f:
        return json.load(f)["rows"]


def log_lines(tmp):
    path = os.path.join(tmp, "RVL.LOG")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return f.read().decode("latin-1").splitlines()


def case_two_frames(rvl, tool, tmp):
    """Two frames, the first call answered twice: the file holds the second frame
    exactly as sent, as a read-only raw file with the instrument's header."""
    r, status, report = receive(rvl, tmp, RECEIVE + "idle 40000\nshot end.png\n",
                                ["--frames", "2", "--call-twice", "--rows", "45", "--columns", "64"])
    check(r.rc == 0, str(r))
    check(status == 0, "instrument: %s" % report)
    print("instrument: %s" % report)
    path = os.path.join(tmp, "IMAGE1.cap")
    check(os.path.exists(path), "nothing saved:\n%s" % r)
    tree, rows = dump_rows(tool, path)
    check(rows == expected(tmp), "the saved image differs from the second frame sent")
    header = tree["entries"][0]["block"]
    check((header["lrx"], header["lry"], header["counting_time"]) == (64, 45, 100), "header %s" % header)
    flags = {e["block"]["flags"] for e in tree["entries"] if e["type"] == 7}
    check(flags == {1}, "received traces should be data traces: %s" % flags)
    check(not os.stat(path).st_mode & stat.S_IWUSR, "a received file is a raw file, read-only")


def case_bad_checksum(rvl, tool, tmp, update=False):
    """A checksum off by one: no frame is saved, the checksum box says so over
    the image received (closed with C), and what came in can still be saved by hand."""
    r, status, report = receive(rvl, tmp, RECEIVE + "idle 20000\nshot box.png\nkey C\n" + SAVE,
                                ["--bad-checksum", "--rows", "25", "--columns", "40"])
    check(r.rc == 0, str(r))
    check(status == 0, "instrument: %s" % report)
    check(not os.path.exists(os.path.join(tmp, "IMAGE1.cap")), "a frame with a wrong checksum was saved")
    ref = os.path.join(REFERENCE, "checksum_box.png")
    if update:
        os.makedirs(REFERENCE, exist_ok=True)
        shutil.copyfile(os.path.join(tmp, "box.png"), ref)
    check(read_png(os.path.join(tmp, "box.png")) == read_png(ref), "the screen differs from %s" % ref)
    boxes = [l for l in log_lines(tmp) if l.startswith("  43 C")]
    check(len(boxes) == 1, "the abort box should have been closed with C: %s" % log_lines(tmp))
    _, rows = dump_rows(tool, os.path.join(tmp, "IMAGE1.rvl"))
    check(rows == expected(tmp), "the samples received before the trailer should all be kept")


def case_silent_sender(rvl, tool, tmp):
    """An instrument that falls silent half way: the program stays usable (the
    file menu saves what came so far) and the reception goes on waiting."""
    # Every idle call on the silent line waits at most a few milliseconds for
    # it, so 5000 of them leave the instrument seconds to send its share.
    r, _, report = receive(rvl, tmp, RECEIVE + "idle 5000\n" + SAVE + "idle 10\n",
                                ["--stop-after", "700", "--hold", "60", "--rows", "30", "--columns", "40"],
                                stop_instrument=True)
    check(r.rc == 0, str(r))
    check("fell silent after 700 bytes" in report, "the instrument should have stopped on purpose: %s" % report)
    check(not [l for l in log_lines(tmp) if l.startswith("  43 C")], "no box expected")
    _, rows = dump_rows(tool, os.path.join(tmp, "IMAGE1.rvl"))
    want = expected(tmp)
    got = [(v, want[i][j]) for i, row in enumerate(rows) for j, v in enumerate(row)]
    present = [g for g in got if g[0] != 0]  # missing samples read as the base, 0
    check(0 < len(present) < len(got), "part of the image expected, %d of %d samples" % (len(present), len(got)))
    check(all(v == w for v, w in present), "a sample stored differs from the one sent")


def case_window_closed(rvl, tool, tmp):
    """Closing the window mid-reception ends the reception with its data set;
    the next reception starts afresh and saves its own image."""
    script = (RECEIVE + "idle 600\nkey Esc\nkey C\n"  # close prompt: close without saving
              "key Alt+F\nkey R\ntype SECOND\nkey F12\nidle 40000\n")
    r, status, report = receive(rvl, tmp, script, ["--window", "1", "--timeout", "3", "--rows", "60"],
                                then=["--rows", "30", "--columns", "30"])
    check(r.rc == 0, str(r))
    check(status == 0, "second instrument: %s" % report)
    check(not os.path.exists(os.path.join(tmp, "IMAGE1.cap")), "the closed reception saved a frame")
    _, rows = dump_rows(tool, os.path.join(tmp, "SECOND.cap"))
    check(rows == expected(tmp), "the second reception's image differs from what was sent")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--rvltool", required=True)
    ap.add_argument("--update", action="store_true")
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    if not shutil.which("socat"):
        print("skipped %s: socat is not installed (tools/setup.sh installs it)" % args.case)
        return SKIPPED
    extra = {"update": True} if args.update else {}
    return run_one(args.case, "rvl-receive-",
                   lambda tmp: CASES[args.case](os.path.abspath(args.rvl), os.path.abspath(args.rvltool), tmp, **extra))


if __name__ == "__main__":
    sys.exit(main())
