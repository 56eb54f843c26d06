#!/usr/bin/env python3
"""Bytes per second of one reception: the headless program receives a
ROWS x COLUMNS image from the instrument simulator over a socat pair of
pseudo-terminals, and the simulator's report line (bytes, seconds, bytes per
second from its first call to the last echo) is printed.

    receive_rate.py --rvl PATH [--rows 200] [--columns 200] [--window 32]

Run it a few times and compare the printed rates (the figure is the
simulator's, not the wall time of the run):
    for i in 1 2 3 4 5; do bench/receive/receive_rate.py --rvl build/src/app/rvl; done
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INSTRUMENT = os.path.join(HERE, "..", "..", "tools", "scan_instrument.py")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--rows", type=int, default=200)
    ap.add_argument("--columns", type=int, default=200)
    ap.add_argument("--window", type=int, default=32)
    args = ap.parse_args()
    rvl = os.path.abspath(args.rvl)
    with tempfile.TemporaryDirectory(prefix="rvl-rate-") as tmp:
        a, b = os.path.join(tmp, "com2"), os.path.join(tmp, "instrument")
        line = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while not (os.path.exists(a) and os.path.exists(b)):
                time.sleep(0.02)
            with open(os.path.join(tmp, "script.txt"), "w", encoding="ascii") as f:
                f.write("key Enter\nkey Alt+F\nkey R\ntype RATE\nkey F12\nidle 2000000\n")
            prog = subprocess.Popen([rvl, "--headless", "--script", "script.txt", "--com2", a], cwd=tmp,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            inst = subprocess.run([sys.executable, INSTRUMENT, b, "--rows", str(args.rows), "--columns",
                                   str(args.columns), "--window", str(args.window)],
                                  capture_output=True, text=True, timeout=600)
            prog.wait(timeout=600)
            saved = os.path.exists(os.path.join(tmp, "RATE.cap"))
        finally:
            line.terminate()
            line.wait()
    print("window %d, %dx%d: %s%s" % (args.window, args.columns, args.rows, (inst.stdout + inst.stderr).strip(),
                                      "" if saved else " (nothing saved)"))
    return 0 if inst.returncode == 0 and saved else 1


if __name__ == "__main__":
    sys.exit(main())
