#!/usr/bin/env python3
"""The analysis command through the real program: W over all traces of a
data set of 200 traces of 512 samples, menus, range choice, engine and the
redraw of the window included.

    analyse_command.py --rvl build/src/app/rvl --rvltool build/tools/rvltool/rvltool [--runs 15]

The data set holds the signal of the engine's benchmark (dataset_bench.cpp).
Two headless scripts run in turn: one opens the file, starts W and takes
all traces (A), the other opens it, starts W and leaves the choice with Esc;
both end with a screen shot, so the redraw after the command is in the
first. The difference of the medians is what the command costs.
"""
import argparse
import math
import os
import statistics
import subprocess
import tempfile
import time

OPEN = "key Enter\nkey Alt+F\nkey Enter\nkey I\ntype D:big\nkey F12\nkey Alt+T\nkey W\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--rvltool", required=True)
    ap.add_argument("--runs", type=int, default=15)
    args = ap.parse_args()
    args.rvl, args.rvltool = os.path.abspath(args.rvl), os.path.abspath(args.rvltool)
    with tempfile.TemporaryDirectory(prefix="rvl_analyse_bench_") as tmp:
        data = os.path.join(tmp, "data")
        os.mkdir(data)
        text = os.path.join(data, "big.txt")
        with open(text, "w") as f:
            for r in range(200):
                f.write(" ".join(str(int(2000 + 900 * math.sin(0.01 * (r + 1) * i) + 300 * math.sin(1.7 * i + r)
                                          + (i * 7919 + r * 104729) % 97)) for i in range(512)) + "\n")
        subprocess.run([args.rvltool, "import", text, os.path.join(data, "big.rvl"), "--kind", "text",
                        "--row-length", "512"], check=True, capture_output=True)
        scripts = {"analyse": OPEN + "key A\nshot s.png\n", "baseline": OPEN + "key Esc\nshot s.png\n"}
        times = {k: [] for k in scripts}
        for name, body in scripts.items():
            with open(os.path.join(tmp, name + ".txt"), "w") as f:
                f.write(body)
        for _ in range(args.runs):
            for name in scripts:
                t = time.perf_counter()
                subprocess.run([args.rvl, "--headless", "--script", name + ".txt", "--drive", "D=" + data, "1"],
                               cwd=tmp, check=True, capture_output=True)
                times[name].append(time.perf_counter() - t)
        for name, ts in times.items():
            print("%-9s median %6.1f ms  best %6.1f ms" % (name, statistics.median(ts) * 1e3, min(ts) * 1e3))
        print("W over 200 x 512 with the redraw: %.1f ms (median difference)"
              % ((statistics.median(times["analyse"]) - statistics.median(times["baseline"])) * 1e3))


if __name__ == "__main__":
    main()
