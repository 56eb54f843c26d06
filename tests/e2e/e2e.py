#!/usr/bin/env python3
"""End-to-end runs of the real rvl binary, each in a fresh temporary directory.

    e2e.py --rvl PATH [--cmake CMAKE --build-dir DIR] CASE

Every case drives the program through the headless runner (or, for the
desktop case, the offscreen SDL driver) and checks what a user would see:
standard output, exit status and the files left behind.
"""
import argparse
import os
import shutil
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

RUN_TIMEOUT = 60  # seconds; a run that hangs fails instead of blocking ctest

DEFAULT_CFG = (
    b"CAPDIR .\\rmsgs\\\n"
    b"MODE 18 640 480 16 8\n"
    b"ATTRIB1 63 48 80\n"
    b"ATTRIB2 124 120 94\n"
    b"ATTRIB3 31 30 94\n"
    b"ATTRIB4 47 36 95\n"
    b"MENU 47 23 95\n"
    b"TWODCOLORS 0 1 9 3 11 2 10 4 12 6 \n"
    b"RECEIVEPORT COM2\n"
    b"\n"
    b"LOADPATH <> rvl 0\n"
    b"RECEIVEPATH <> cap\n"
    b"MACROPATH <> mac\n"
    b"IMPORTPARAM 1 0 -1 -1\n"
    b"DEFAULTANNOT " + b"0 " * 32 + b"\n"
)
QUIT_SCRIPT = "key Enter\nkey Ctrl+F10\n"
MISSING_MSG = b"\nBAD OR MISSING MESSAGE FILE"


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


class Run:
    def __init__(self, proc, out, err):
        self.rc = proc.returncode
        self.out = out
        self.err = err

    def __str__(self):
        return "exit %s\n--- stdout ---\n%s\n--- stderr ---\n%s" % (
            self.rc, self.out.decode("latin-1"), self.err.decode("latin-1"))


def run_rvl(rvl, cwd, args, script=None, env=None):
    cmd = [rvl, "--headless"]
    if script is not None:
        path = os.path.join(cwd, "script.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        cmd += ["--script", "script.txt"]
    proc = subprocess.run(cmd + args, cwd=cwd, capture_output=True, timeout=RUN_TIMEOUT, env=env)
    return Run(proc, proc.stdout, proc.stderr)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_png(path):
    """Decodes an 8-bit RGB PNG (what the runner writes): (width, height, rows of bytes)."""
    data = read_file(path)
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG file" % path)
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        check(zlib.crc32(kind + body) == crc, "%s: bad CRC in chunk %r" % (path, kind))
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            check(depth == 8 and colour == 2, "%s: not 8-bit RGB" % path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 3
    check(len(raw) == height * (stride + 1), "%s: pixel data of the wrong size" % path)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 0xFF
            else:
                check(ftype == 0, "%s: unknown filter %d" % (path, ftype))
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def differences(shot, ref, mask=None):
    """None when the pictures are equal, else what differs (size, or the box of differing pixels).
    mask(rows) may blank out what is not compared."""
    w1, h1, rows1 = read_png(shot)
    w2, h2, rows2 = read_png(ref)
    if (w1, h1) != (w2, h2):
        return "%dx%d, reference %dx%d" % (w1, h1, w2, h2)
    if mask:
        rows1, rows2 = mask(rows1), mask(rows2)
    cols = set()
    bad = []
    for y in range(h1):
        if rows1[y] != rows2[y]:
            bad.append(y)
            cols.update(x for x in range(w1) if rows1[y][3 * x:3 * x + 3] != rows2[y][3 * x:3 * x + 3])
    if not bad:
        return None
    return "%d rows differ, pixels in x %d..%d, y %d..%d" % (len(bad), min(cols), max(cols), bad[0], bad[-1])


def compare_shots(tmp, names, ref_of, update, mask=None):
    """Compares the shots NAME.png in tmp with their references ref_of(NAME), or with update
    copies them there; mask(name, rows) may blank out what is not compared."""
    failures = []
    for name in names:
        shot, ref = os.path.join(tmp, name + ".png"), ref_of(name)
        if update:
            os.makedirs(os.path.dirname(ref), exist_ok=True)
            shutil.copyfile(shot, ref)
        elif not os.path.exists(ref):
            failures.append("%s: no reference %s (run with --update)" % (name, ref))
        else:
            diff = differences(shot, ref, mask and (lambda rows, n=name: mask(n, rows)))
            if diff:
                failures.append("%s: %s" % (name, diff))
    check(not failures, "\n".join(failures))


def run_reported(body, update):
    """main() of a reference-screen script: runs body(), prints the verdict; the exit status."""
    try:
        body()
    except Failure as f:
        print("FAIL: %s" % f)
        return 1
    except subprocess.TimeoutExpired as e:
        print("FAIL: the run did not end in time: %s" % e.cmd)
        return 1
    print("updated" if update else "ok")
    return 0


# --- cases ---------------------------------------------------------------------

def case_banner_and_quit(rvl, tmp, _):
    """The banner, Enter, Ctrl+F10: exit 0 and the default configuration written."""
    r = run_rvl(rvl, tmp, [], QUIT_SCRIPT)
    check(r.rc == 0, "Ctrl+F10 should end with 0:\n%s" % r)
    lines = r.out.decode("latin-1").split("\n")
    title = [l for l in lines if "1.02" in l]
    check(len(title) == 1 and re.search(r"\bVersion 1\.02\b", title[0]), "one title line with 1.02:\n%s" % r)
    check(b"WARRANTY" in r.out.upper(), "a warranty notice:\n%s" % r)
    check(b"\nPress Enter To Continue \n" in r.out, "the prompt:\n%s" % r)
    check(MISSING_MSG not in r.out, "the shipped message file should be found:\n%s" % r)
    check(read_file(os.path.join(tmp, "rvl.cfg")) == DEFAULT_CFG, "rvl.cfg should hold the defaults")
    check(not os.path.exists(os.path.join(tmp, "RVL.LOG")), "no log without -DEBUG")


def case_config_rewritten(rvl, tmp, _):
    """An existing rvl.cfg is rewritten in full at exit, and identically the second time."""
    cfg = os.path.join(tmp, "rvl.cfg")
    write_file(cfg, b"mode 3 640 200 8 8\nUNKNOWN 5 6\nRECEIVEPORT COM7\n")
    for attempt in (1, 2):
        r = run_rvl(rvl, tmp, [], QUIT_SCRIPT)
        check(r.rc == 0, "run %d:\n%s" % (attempt, r))
        check(read_file(cfg) == DEFAULT_CFG, "run %d: rvl.cfg should be the default file" % attempt)


def case_debug_log(rvl, tmp, _):
    """-DEBUG creates RVL.LOG; -debug in lower case does not."""
    r = run_rvl(rvl, tmp, ["-DEBUG"], QUIT_SCRIPT)
    check(r.rc == 0, str(r))
    check(os.path.isfile(os.path.join(tmp, "RVL.LOG")), "-DEBUG should create RVL.LOG")
    os.remove(os.path.join(tmp, "RVL.LOG"))
    r = run_rvl(rvl, tmp, ["-debug"], QUIT_SCRIPT)
    check(r.rc == 0, str(r))
    check(not os.path.exists(os.path.join(tmp, "RVL.LOG")), "-debug is not the debug switch")


def case_missing_message_file(rvl, tmp, _):
    """CAPDIR naming a directory without rvl.msg: the message, exit 0, nothing rewritten."""
    os.mkdir(os.path.join(tmp, "empty"))
    cfg_text = b"CAPDIR .\\empty\n"
    write_file(os.path.join(tmp, "rvl.cfg"), cfg_text)
    r = run_rvl(rvl, tmp, [], QUIT_SCRIPT)
    check(r.rc == 0, "a missing message file still ends with 0:\n%s" % r)
    check(r.out.endswith(MISSING_MSG), "the message should end the output:\n%s" % r)
    check(read_file(os.path.join(tmp, "rvl.cfg")) == cfg_text, "rvl.cfg must stay as it was")


def case_resources_option(rvl, tmp, _):
    """--resources replaces the shipped resources behind the default CAPDIR."""
    os.mkdir(os.path.join(tmp, "nothing"))
    r = run_rvl(rvl, tmp, ["--resources", os.path.join(tmp, "nothing")], QUIT_SCRIPT)
    check(r.rc == 0 and r.out.endswith(MISSING_MSG), "an empty resource directory has no messages:\n%s" % r)
    r = run_rvl(rvl, tmp, ["--resources", os.path.join(tmp, "absent")], QUIT_SCRIPT)
    check(r.rc == 2 and b"absent" in r.err, "a resource directory that does not exist is refused:\n%s" % r)


BAD_LINES = [
    "key NoSuchKey",
    "key",
    "key Enter Esc",
    "code 0x10000",
    "code 12",
    "code 0x0000",
    "mouse press middle",
    "mouse move 10",
    "mouse move -1 5",
    "mouse jump 1 2",
    "idle many",
    "wait -5",
    "shot",
    "type",
    "frobnicate 3",
    "Key Enter",
]


def case_script_errors(rvl, tmp, _):
    """A malformed line stops the run before the program starts, with status 2 and the line named."""
    for bad in BAD_LINES:
        script = "# a comment\n\n%s\nkey Enter\nkey Ctrl+F10\n" % bad
        r = run_rvl(rvl, tmp, [], script)
        where = "bad line %r" % bad
        check(r.rc == 2, "%s: status 2 expected:\n%s" % (where, r))
        check(b"line 3" in r.err, "%s: the message should name line 3:\n%s" % (where, r))
        check(b"1.02" not in r.out, "%s: the program must not have started:\n%s" % (where, r))
        check(not os.path.exists(os.path.join(tmp, "rvl.cfg")), "%s: nothing written" % where)


def case_script_end_stops(rvl, tmp, _):
    """A script that ends before the program quits stops the run with 0 (no shutdown, no rvl.cfg)."""
    r = run_rvl(rvl, tmp, ["--shot-at-exit", "last.png"], "key Enter\n")
    check(r.rc == 0, str(r))
    check(not os.path.exists(os.path.join(tmp, "rvl.cfg")), "the run stopped inside the program")
    width, height, _ = read_png(os.path.join(tmp, "last.png"))
    check((width, height) == (640, 480), "the exit shot shows the graphics screen, got %dx%d" % (width, height))


def case_shots(rvl, tmp, _):
    """shot writes the current screen 1:1: the text banner, then the 640 x 480 graphics screen."""
    script = "shot banner.png\nkey Enter\nshot screen.png\nkey Ctrl+F10\n"
    r = run_rvl(rvl, tmp, ["--shot-at-exit", "exit.png"], script)
    check(r.rc == 0, str(r))
    width, height, rows = read_png(os.path.join(tmp, "banner.png"))
    check((width, height) == (640, 400), "banner shot should be 640x400 text, got %dx%d" % (width, height))
    colours = {row[i:i + 3] for row in rows for i in range(0, len(row), 3)}
    check(len(colours) >= 2, "the banner shot should show text")
    lit_rows = [y for y, row in enumerate(rows) if row.strip(b"\0")]
    check(lit_rows and lit_rows[0] < 48, "the title should be at the top, lit rows start at %s" % lit_rows[:1])
    for name in ("screen.png", "exit.png"):
        width, height, _ = read_png(os.path.join(tmp, name))
        check((width, height) == (640, 480), "%s should be 640x480, got %dx%d" % (name, width, height))
    check(read_file(os.path.join(tmp, "screen.png")) == read_file(os.path.join(tmp, "exit.png")),
          "the exit shot is the screen the program showed before quitting")
    r = run_rvl(rvl, tmp, [], "key Enter\nshot %s\n" % os.path.join(tmp, "no", "such", "dir.png"))
    check(r.rc == 1 and b"line 2" in r.err, "an unwritable shot stops the run and names the line:\n%s" % r)
    # An exit shot that cannot be written fails the run too, whether the
    # program quit or the script ended first.
    for script in (QUIT_SCRIPT, "key Enter\n"):
        r = run_rvl(rvl, tmp, ["--shot-at-exit", os.path.join(tmp, "no", "such", "exit.png")], script)
        check(r.rc == 1 and b"cannot write" in r.err, "an unwritable exit shot ends with 1:\n%s" % r)


def case_input_commands(rvl, tmp, _):
    """Typing, raw codes, mouse, idle and wait all pass and the quit key still arrives."""
    script = ("key Enter\n"
              "type Hello, World! 123 ~\n"
              "code 0x5500\n"
              "key Alt+F\nkey Esc\nkey GreyHome\nkey Shift+Tab\nkey Ctrl+Left\nkey Keypad7\n"
              "mouse move 320 240\nmouse press left\nidle 3\nmouse release left\n"
              "mouse press right\nwait 20\nmouse release right\n"
              "idle 0\nwait 0\n"
              "key Ctrl+F10\n")
    r = run_rvl(rvl, tmp, [], script)
    check(r.rc == 0, str(r))
    check(read_file(os.path.join(tmp, "rvl.cfg")) == DEFAULT_CFG, "the quit key should have ended the program")


def case_host_options(rvl, tmp, _):
    """--help lists every host option; bad ones stop with 2 before the program starts."""
    r = subprocess.run([rvl, "--help"], cwd=tmp, capture_output=True, timeout=RUN_TIMEOUT)
    check(r.returncode == 0, "--help ends with 0")
    for opt in ("--headless", "--script", "--shot-at-exit", "--scale", "--drive", "--memory", "--com1",
                "--com4", "--resources", "--no-sound", "--help"):
        check(opt.encode() in r.stdout, "--help should list %s" % opt)
    check(b"Resource directory: " in r.stdout and b"CAPDIR" not in r.stdout,
          "--help names the resource directory in plain words:\n%s" % r.stdout.decode("latin-1"))
    check(all(len(line) <= 80 for line in r.stdout.decode("latin-1").splitlines() if "directory:" not in line),
          "--help fits 80 columns")
    for args in (["--bogus"], ["--scale", "0"], ["--scale=x"], ["--memory", "-1"], ["--drive", "1=/tmp"],
                 ["--script", "x.txt"], ["--headless", "--script", "missing.txt"]):
        r = subprocess.run([rvl] + args, cwd=tmp, capture_output=True, timeout=RUN_TIMEOUT)
        check(r.returncode == 2 and r.stderr, "%s should be refused with 2: %r" % (args, r.stderr))
        check(b"1.02" not in r.stdout, "%s: the program must not start" % args)
    check(not os.path.exists(os.path.join(tmp, "rvl.cfg")), "nothing written by refused runs")


def case_installed(rvl, tmp, extra):
    """After cmake --install, rvl started from any directory finds its resources."""
    check(extra.cmake and extra.build_dir, "the install case needs --cmake and --build-dir")
    prefix = os.path.join(tmp, "prefix")
    inst = subprocess.run([extra.cmake, "--install", extra.build_dir, "--prefix", prefix, "--component", "rvl"],
                          capture_output=True, timeout=300)
    check(inst.returncode == 0, "cmake --install failed: %s" % inst.stderr.decode("latin-1"))
    installed = os.path.join(prefix, "bin", "rvl")
    share = os.path.join(prefix, "share", "rvl")
    check(os.path.isfile(os.path.join(share, "rvl.msg")), "the message file is installed")
    work = os.path.join(tmp, "elsewhere")
    os.mkdir(work)
    r = subprocess.run([installed, "--help"], cwd=work, capture_output=True, timeout=RUN_TIMEOUT)
    check(os.path.realpath(share).encode() in r.stdout,
          "the installed program should use its own resources:\n%s" % r.stdout.decode("latin-1"))
    r = run_rvl(installed, work, [], QUIT_SCRIPT)
    check(r.rc == 0 and MISSING_MSG not in r.out, str(r))
    check(read_file(os.path.join(work, "rvl.cfg")) == DEFAULT_CFG, "CAPDIR is written back unchanged")


def case_desktop_close(rvl, tmp, _):
    """The desktop window (offscreen driver): closing it takes the quit path, so rvl.cfg is written."""
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy")
    # Under the leak checker: the video driver's own libraries keep blocks to
    # the end (unloaded modules, nothing of ours); the headless cases check ours.
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
    proc = subprocess.Popen([rvl], cwd=tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        time.sleep(1.0)
        # One close request at the banner ends the program (SIGTERM is SDL's quit event).
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=RUN_TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
    if proc.returncode == 1 and b"cannot open a window" in err:
        print("no offscreen video driver in this SDL build; case skipped")
        return
    check(proc.returncode == 0, "closing the window ends with 0: %s" % err.decode("latin-1"))
    check(b"1.02" in out, "the banner is copied to standard output")
    check(read_file(os.path.join(tmp, "rvl.cfg")) == DEFAULT_CFG, "rvl.cfg written on close")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def run_one(name, prefix, body):
    """Runs body(tmp) in a fresh temporary directory and prints the verdict of
    case `name`; returns the exit status (0 passed, 1 failed)."""
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        try:
            body(tmp)
        except Failure as e:
            print("FAILED %s: %s" % (name, e))
            return 1
        except subprocess.TimeoutExpired as e:
            print("FAILED %s: the run did not end within %s s: %s" % (name, RUN_TIMEOUT, e.cmd))
            return 1
    print("passed %s" % name)
    return 0


def rvltool(tool, *args):
    """Runs rvltool with args; its standard output, or a failure when it fails."""
    r = subprocess.run([tool] + list(args), capture_output=True, timeout=RUN_TIMEOUT)
    check(r.returncode == 0, "rvltool %s failed: %s" % (" ".join(args), r.stderr.decode("latin-1")))
    return r.stdout.decode("latin-1")


def tool_cases_main(namespace, prefix):
    """main() of a script whose cases take (rvl, rvltool, tmp): the case_* functions of namespace,
    chosen by name on the command line after --rvl and --rvltool."""
    cases = {name[len("case_"):]: fn for name, fn in namespace.items() if name.startswith("case_")}
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--rvltool", required=True)
    ap.add_argument("case", choices=sorted(cases))
    args = ap.parse_args()
    rvl, tool = os.path.abspath(args.rvl), os.path.abspath(args.rvltool)
    return run_one(args.case, prefix, lambda tmp: cases[args.case](rvl, tool, tmp))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--cmake")
    ap.add_argument("--build-dir")
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    return run_one(args.case, "rvl-e2e-", lambda tmp: CASES[args.case](os.path.abspath(args.rvl), tmp, args))


if __name__ == "__main__":
    sys.exit(main())
