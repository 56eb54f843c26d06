#!/usr/bin/env python3
"""numpy array files through rvltool: exports read by numpy, arrays of every kind imported.

    npy_e2e.py --rvl PATH --rvltool PATH CASE

Needs numpy (python3-numpy); exits with 77 (skipped) without it.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, tool_cases_main  # noqa: E402
from host_files_e2e import TIMEOUT, tool_ok, tool_run  # noqa: E402

try:
    import numpy as np
except ImportError:
    print("numpy is not installed: skipped")
    sys.exit(77)

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")


def text_values(tool, native, tmp):
    """The values the text export writes (row after row, each padded to the widest), in order."""
    out = os.path.join(tmp, "ROWS.TXT")
    tool_ok(tool, ["export", native, out], tmp)
    with open(out) as f:
        return [int(v) for v in f.read().split()]


def exported(tool, native, tmp):
    """The data set as numpy reads its npy export."""
    tool_ok(tool, ["export", native, "OUT.NPY", "--kind", "npy"], tmp)
    return np.load(os.path.join(tmp, found(tmp, "OUT.NPY")))


def found(tmp, name):
    """The host name a DOS name was written under (the case may differ)."""
    for n in os.listdir(tmp):
        if n.upper() == name.upper():
            return n
    raise AssertionError("%s was not written" % name)


def case_export_read_by_numpy(rvl, tool, tmp):
    """The export is a float64 array numpy reads, one row per trace, holding what the text export
    writes: shorter traces padded with 0, no NaN; coefficient traces with negative values too."""
    np.save(os.path.join(tmp, "STREAM.npy"), np.arange(1000, dtype=np.int32) * 7 - 3000)
    tool_ok(tool, ["import", "STREAM.npy", "STREAM.RVL", "--row-length", "300"], tmp)  # 300, 300, 300, 100
    tool_ok(tool, ["analyse", os.path.join(SAMPLES, "chirp.rvl"), "CHIRP.RVL", "--filter", "D4", "--levels", "3"], tmp)
    arrays = {}
    for name, rows, columns in (("STREAM", 4, 300), ("CHIRP", 5, 512)):
        a = arrays[name] = exported(tool, name + ".RVL", tmp)
        check(a.dtype == np.float64 and a.shape == (rows, columns), "%s: %s %s" % (name, a.dtype, a.shape))
        check(not np.isnan(a).any(), "%s: no NaN" % name)
        check(a.reshape(-1).tolist() == [float(v) for v in text_values(tool, name + ".RVL", tmp)],
              "%s: the values of the text export" % name)
    a = arrays["STREAM"]
    check(a[0].tolist() == [float(v * 7 - 3000) for v in range(300)], "the first row: %s" % a[0, :4])
    check((a[3, 100:] == 0).all() and a[3, 99] == 999 * 7 - 3000, "the short row padded with 0")
    check(arrays["CHIRP"].min() < 0, "coefficients below 0 kept")


def case_import_arrays(rvl, tool, tmp):
    """1-D and 2-D arrays of integers and floats in either byte order import as the rows numpy
    holds (floats rounded to the nearest, ties to even), within the row length and sample limit."""
    grid = (np.arange(24).reshape(4, 6) * 1000 - 7000)
    cases = [
        ("int16 2-D", grid.astype("<i2"), [], grid.tolist()),
        ("uint8 2-D", (grid % 256).astype("u1"), [], (grid % 256).tolist()),
        # Far from 16 bits, close together: the sample code keeps offsets below 8192 exact.
        ("int32 big-endian", (grid // 10 - 3000000).astype(">i4"), [], (grid // 10 - 3000000).tolist()),
        ("int64 1-D", np.arange(10, dtype="<i8") - 5, [], [list(range(-5, 5))]),
        ("float64 rounded", np.array([[0.5, 1.5, -2.5, 2.6], [1000.5, -1001.5, 3.49, -0.51]]), [],
         [[0, 2, -2, 3], [1000, -1002, 3, -1]]),
        ("float32 1-D cut by the row length", np.arange(10, dtype="<f4") * 2, ["--row-length", "4"],
         [[0, 2, 4, 6], [8, 10, 12, 14], [16, 18]]),
        ("sample limit", grid.astype("<i4"), ["--sample-limit", "4"], [grid[0, :4].tolist()]),
        ("1-D longer than a row", np.arange(5000, dtype="<i4"), [],
         [list(range(4096)), list(range(4096, 5000))]),
    ]
    for name, array, options, want in cases:
        np.save(os.path.join(tmp, "A.npy"), array)
        if os.path.exists(os.path.join(tmp, "A.RVL")):
            os.remove(os.path.join(tmp, "A.RVL"))
        tool_ok(tool, ["import", "A.npy", "A.RVL"] + options, tmp)
        got = exported(tool, "A.RVL", tmp).tolist()
        widest = max(len(r) for r in want)
        check(got == [[float(v) for v in r] + [0.0] * (widest - len(r)) for r in want], "%s: %s" % (name, got[:3]))


def case_refused_arrays(rvl, tool, tmp):
    """Arrays no trace can hold are refused whole and nothing is written: NaN, infinities, values past
    32 bits, Fortran order, three dimensions, rows wider than 4,096, complex numbers, an empty array,
    a file that only starts like one."""
    bad = [
        ("NaN", np.array([1.0, np.nan])),
        ("infinity", np.array([[1.0, -np.inf]])),
        ("past 32 bits", np.array([2 ** 31], dtype=np.int64)),
        ("Fortran order", np.asfortranarray(np.arange(6, dtype=np.int32).reshape(2, 3))),
        ("three dimensions", np.zeros((2, 2, 2), dtype=np.int32)),
        ("wider than 4096", np.zeros((2, 5000), dtype=np.int16)),
        ("complex", np.zeros(4, dtype=np.complex128)),
        ("empty", np.zeros(0, dtype=np.int32)),
    ]
    for name, array in bad:
        np.save(os.path.join(tmp, "B.npy"), array)
        r = tool_run(tool, ["import", "B.npy", "B.RVL"], tmp)
        check(r.returncode == 1, "%s: refused (exit %d)" % (name, r.returncode))
        check(not os.path.exists(os.path.join(tmp, "B.RVL")), "%s: nothing written" % name)
    with open(os.path.join(tmp, "B.npy"), "wb") as f:
        f.write(b"\x93NUMPY\x01\x00\x40\x00{'descr': '<i4', 'fortran_order': False, ")
    r = tool_run(tool, ["import", "B.npy", "B.RVL"], tmp)
    check(r.returncode == 1 and not os.path.exists(os.path.join(tmp, "B.RVL")), "a cut header is refused")


if __name__ == "__main__":
    sys.exit(tool_cases_main(globals(), "rvl-npy-"))
