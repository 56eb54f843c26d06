#!/usr/bin/env python3
"""Times numpy.loadtxt on the text number file that rvl_data_bench imports.

    python3 numpy_loadtxt.py [DIR]     (default $RVL_BENCH_DIR or /tmp/rvl_bench_data)

The file BIG.TXT (4,097 rows of 4,096 values) is written by the benchmark on
first use; if it is missing this script writes the same values. Prints the
best of three runs in milliseconds.
"""
import os
import sys
import time

import numpy as np

ROWS, SAMPLES = 4097, 4096


def value_grid():
    r = np.arange(ROWS, dtype=np.int64)[:, None]
    c = np.arange(SAMPLES, dtype=np.int64)[None, :]
    return (r * 131 + c * 17) % 1000


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("RVL_BENCH_DIR", "/tmp/rvl_bench_data")
    path = os.path.join(folder, "BIG.TXT")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        np.savetxt(path, value_grid(), fmt="%d")
    best = None
    for _ in range(3):
        start = time.perf_counter()
        data = np.loadtxt(path, dtype=np.int32)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    assert data.shape == (ROWS, SAMPLES), data.shape
    assert (data == value_grid()).all()
    print(f"numpy {np.__version__} loadtxt of {path}: {best * 1000:.0f} ms (best of 3)")


if __name__ == "__main__":
    main()
