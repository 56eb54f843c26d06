#!/usr/bin/env python3
"""Times numpy.loadtxt on the text number file that rvl_data_bench imports.

    python3 numpy_loadtxt.py [DIR] [--runs N]   (default $RVL_BENCH_DIR or /tmp/rvl_bench_data, 3 runs)

The file BIG.TXT (4,097 rows of 4,096 values) is written by the benchmark on
first use; if it is missing this script writes the same values. Prints the
median and the best of the runs in milliseconds; compare_import.py runs it
turn about with the benchmark.
"""
import os
import statistics
import sys
import time

import numpy as np

ROWS, SAMPLES = 4097, 4096


def value_grid():
    r = np.arange(ROWS, dtype=np.int64)[:, None]
    c = np.arange(SAMPLES, dtype=np.int64)[None, :]
    return (r * 131 + c * 17) % 1000


def text_path(folder):
    path = os.path.join(folder, "BIG.TXT")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        np.savetxt(path, value_grid(), fmt="%d")
    return path


def loadtxt_times(path, runs):
    """Milliseconds of each of runs loads; the last result is checked."""
    times = []
    data = None
    for _ in range(runs):
        start = time.perf_counter()
        data = np.loadtxt(path, dtype=np.int32)
        times.append((time.perf_counter() - start) * 1000)
    assert data.shape == (ROWS, SAMPLES), data.shape
    assert (data == value_grid()).all()
    return times


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    folder = args[0] if args else os.environ.get("RVL_BENCH_DIR", "/tmp/rvl_bench_data")
    path = text_path(folder)
    times = loadtxt_times(path, runs)
    print(f"numpy {np.__version__} loadtxt of {path}: median {statistics.median(times):.0f} ms, "
          f"best {min(times):.0f} ms of {runs}")


if __name__ == "__main__":
    main()
