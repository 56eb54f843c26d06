#!/usr/bin/env python3
"""The desktop window under a virtual X server, driven by real X key events.

    desktop_e2e.py --rvl PATH CASE

Each case that needs a window starts its own Xvfb on a free display and
drives rvl there with xdotool, as a user at the keyboard would. A case
exits with 77 (skipped) only when Xvfb is not there or cannot start; a
missing xdotool is a failure, since the test setup installs both.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import RUN_TIMEOUT, check, read_file, run_one  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")
SKIPPED = 77
SCREEN_W, SCREEN_H = 1280, 1024
# 40 characters through four directory levels: every one must arrive for the
# file to be found.
DEEP_DIRS = ["a1b2c3d4", "e5f6g7h8", "i9j0k1l2", "m3n4"]
DEEP_PATH = "D:\\" + "\\".join(DEEP_DIRS) + "\\chirp"


class Skip(Exception):
    pass


class Display:
    """An Xvfb of SCREEN_W x SCREEN_H on a display number it picks itself."""

    def __enter__(self):
        xvfb = shutil.which("Xvfb")
        if xvfb is None:
            raise Skip("Xvfb is not installed")
        check(shutil.which("xdotool") is not None, "xdotool is not installed (tools/setup.sh --tests installs it)")
        rd, wr = os.pipe()
        self.proc = subprocess.Popen(
            [xvfb, "-displayfd", str(wr), "-screen", "0", "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp"],
            pass_fds=(wr,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(wr)
        number = b""
        deadline = time.time() + 20
        while time.time() < deadline and not number.endswith(b"\n"):
            chunk = os.read(rd, 16)
            if not chunk:
                break
            number += chunk
        os.close(rd)
        if not number.strip().isdigit():
            self.proc.kill()
            self.proc.wait()
            raise Skip("Xvfb could not start")
        self.name = ":" + number.strip().decode()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=10)

    def env(self):
        env = dict(os.environ, DISPLAY=self.name, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")
        return env

    def xdotool(self, *args):
        r = subprocess.run(["xdotool"] + list(args), env=self.env(), capture_output=True, timeout=RUN_TIMEOUT)
        check(r.returncode == 0, "xdotool %s: %s" % (" ".join(args), r.stderr.decode("latin-1")))
        return r.stdout.decode("latin-1")


class Program:
    """rvl in a window on `display`, with the window found and focused."""

    def __init__(self, display, cwd, args, env=None):
        self.display = display
        self.proc = subprocess.Popen([RVL] + args, cwd=cwd, env=dict(display.env(), **(env or {})),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # SDL may replace its first window while it sets up the renderer:
        # the window is the one still there a moment after it appeared.
        self.window, seen = None, None
        deadline = time.time() + RUN_TIMEOUT
        while self.window is None and time.time() < deadline and self.proc.poll() is None:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                               env=display.env(), capture_output=True, timeout=RUN_TIMEOUT)
            ids = r.stdout.split()
            found = ids[-1].decode() if ids else None
            if found is not None and found == seen:
                self.window = found
            seen = found
            time.sleep(0.3)
        if self.window is None:
            check(False, "no window appeared: %s" % self.finish(kill=True)[1].decode("latin-1"))
        for _ in range(20):
            r = subprocess.run(["xdotool", "windowfocus", self.window], env=display.env(), capture_output=True,
                               timeout=RUN_TIMEOUT)
            if r.returncode == 0:
                break
            time.sleep(0.25)
        check(r.returncode == 0, "the window cannot take the focus: %s" % r.stderr.decode("latin-1"))

    def keys(self, *names):
        self.display.xdotool("key", "--delay", "60", *names)

    def type(self, text, delay_ms):
        self.display.xdotool("type", "--delay", str(delay_ms), text)

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def finish(self, kill=False, wait=RUN_TIMEOUT):
        """Waits `wait` seconds for the end (then kills); returns (stdout, stderr)."""
        if kill:
            self.proc.kill()
        try:
            return self.proc.communicate(timeout=wait)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.communicate()


def start_program(display, tmp, args=()):
    os.makedirs(os.path.join(tmp, "d"), exist_ok=True)
    p = Program(display, tmp, ["--drive", "D=" + os.path.join(tmp, "d")] + list(args))
    time.sleep(0.3)
    p.keys("Return")  # the banner
    time.sleep(0.5)
    return p


# --- cases ---------------------------------------------------------------------


def typed_path_opens(tmp, delay_ms):
    """Types DEEP_PATH into the open form at `delay_ms` a key, F12, then quits;
    the file opens (and rvl.cfg keeps its directory) only if every key arrived."""
    deep = os.path.join(tmp, "d", *DEEP_DIRS)
    os.makedirs(deep)
    shutil.copy(os.path.join(SAMPLES, "chirp.rvl"), deep)
    check(len(DEEP_PATH) == 40, "the path is 40 characters")
    with Display() as d:
        p = start_program(d, tmp)
        p.keys("alt+f", "i")
        time.sleep(0.3)
        p.type(DEEP_PATH, delay_ms)
        p.keys("F12")
        time.sleep(0.5)
        p.keys("Escape")  # the close prompt of the data window
        time.sleep(0.3)
        p.keys("c")  # close it without saving
        time.sleep(0.3)
        p.keys("ctrl+F10")  # the program ends from the base window
        out, err = p.finish(wait=10)
    cfg_path = os.path.join(tmp, "rvl.cfg")
    check(p.proc.returncode == 0 and os.path.exists(cfg_path),
          "rvl should have opened the file and ended (status %d): %s" % (p.proc.returncode, err.decode("latin-1")))
    loadpath = re.search(r"^LOADPATH (\S*)", read_file(cfg_path).decode("latin-1"), re.M)
    expected = DEEP_PATH[:DEEP_PATH.rindex("\\") + 1]
    check(loadpath and loadpath.group(1).upper() == expected.upper(),
          "the typed path should have opened its file; rvl.cfg has %r" % (loadpath and loadpath.group(0)))


def case_typing(tmp):
    """40 characters typed at 5 ms a key into the open form all arrive."""
    typed_path_opens(tmp, 5)


def case_typing_fast(tmp):
    """The same at 1 ms a key: keys that come while a pass runs wait for the next one."""
    typed_path_opens(tmp, 1)


def case_idle(tmp):
    """The window at rest, the pointer inside it, takes next to no processor time."""
    with Display() as d:
        p = start_program(d, tmp)
        d.xdotool("mousemove", "--window", p.window, "300", "200")
        time.sleep(1.0)
        before, t0 = p.cpu_seconds(), time.time()
        time.sleep(3.0)
        share = (p.cpu_seconds() - before) / (time.time() - t0)
        print("idle: %.1f%% of one core" % (100 * share))
        p.finish(kill=True)
    check(share < 0.10, "the idle window used %.0f%% of a core" % (100 * share))


def case_scale_fallback(tmp):
    """--scale 3 on a 1280 x 1024 screen opens a window that fits, and says so."""
    with Display() as d:
        p = Program(d, tmp, ["--scale", "3"])
        geometry = d.xdotool("getwindowgeometry", p.window)
        out, err = p.finish(kill=True)
    size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
    check(size is not None, "xdotool gave no geometry: %s" % geometry)
    w, h = int(size.group(1)), int(size.group(2))
    check(w <= SCREEN_W and h <= SCREEN_H, "the window is %dx%d, larger than the screen" % (w, h))
    check((w, h) == (1280, 960), "scale 2 is the largest that fits: %dx%d" % (w, h))
    check(b"scale 3" in err and b"scale 2" in err, "stderr should say which scale is used: %r" % err)


def case_no_sound_device(tmp):
    """The audio layer's complaints about a missing device stay out of sight: at most one line says
    the bell is silent, and the window works."""
    with Display() as d:
        p = Program(d, tmp, [], env={"SDL_AUDIODRIVER": "alsa"})
        time.sleep(0.5)
        p.keys("Return")
        time.sleep(0.5)
        out, err = p.finish(kill=True)
    lines = err.decode("latin-1").splitlines()
    check(len(lines) <= 1, "at most one line about the sound: %r" % lines)
    check(all("sound" in line for line in lines), "the line is about the sound: %r" % lines)
    check(b"Press Enter" in out, "the program ran: %r" % out[:200])


def case_no_display(tmp):
    """Without a display the window program says so in one line and ends with 1."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    proc = subprocess.run([RVL], cwd=tmp, env=env, capture_output=True, timeout=RUN_TIMEOUT)
    lines = proc.stderr.decode("latin-1").splitlines()
    check(proc.returncode == 1, "exit status %d, expected 1: %r" % (proc.returncode, proc.stderr))
    check(len(lines) == 1 and "display" in lines[0].lower() and "--headless" in lines[0],
          "one line naming the missing display: %r" % lines)
    check(b"Press Enter" not in proc.stdout, "the banner should not wait for a key that cannot come")


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}
RVL = None


def main():
    global RVL
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    RVL = os.path.abspath(args.rvl)
    skipped = []

    def body(tmp):
        try:
            CASES[args.case](tmp)
        except Skip as e:
            skipped.append(str(e))

    rc = run_one(args.case, "rvl-desktop-", body)
    if skipped:
        print("skipped %s: %s" % (args.case, skipped[0]))
        return SKIPPED
    return rc


if __name__ == "__main__":
    sys.exit(main())
