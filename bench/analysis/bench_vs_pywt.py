#!/usr/bin/env python3
"""The packet analysis against PyWavelets, timed in the same run.

For one 512-sample trace at depth 8 (decomposition, entropy best basis and
best level, nothing stored) and for the 200 x 512 data set:

  * WaveletPacket: pywt.WaveletPacket with the same filter (periodization),
    every node's entropy, best basis and best level searched in numpy;
  * stacked dwt: one pywt.dwt call per level on all packets of the level
    stacked as rows, the same numpy search;
  * rvl: the rvl_analysis_bench figures (packet_analysis/LABEL, and
    analysis_200x512 which also stores the nine traces of every trace).

    bench_vs_pywt.py PATH/TO/rvl_analysis_bench PATH/TO/decomposition_dump

The filter tables are taken from decomposition_dump, so both sides use the
very same coefficients.
"""
import json
import subprocess
import sys
import timeit

import numpy as np
import pywt

N, DEPTH = 512, 8


def filter_of(dump, label):
    out = subprocess.run([dump, label, "1"], input="1 2", capture_output=True, text=True, check=True).stdout.split("\n")
    low = [float(v) for v in out[1].split()[1:]]
    high = [float(v) for v in out[2].split()[1:]]
    # Our analysis correlates (child[i] = sum_k f[k] x[2i + k - s]); pywt
    # convolves, so its decomposition filters are ours reversed.
    return pywt.Wavelet(label, filter_bank=[low[::-1], high[::-1], low, high])


def entropy_rows(c):
    e = c * c
    with np.errstate(divide="ignore", invalid="ignore"):
        t = np.where(e != 0, e * np.log(np.where(e != 0, e, 1.0)), 0.0)
    return -t.sum(axis=-1)


def search(levels):
    """levels[l]: array (2^l, N / 2^l). Best basis cost and best level."""
    costs = [entropy_rows(a) for a in levels]
    best = costs[-1]
    for l in range(len(costs) - 2, -1, -1):
        children = best[0::2] + best[1::2]
        best = np.where(costs[l] < children, costs[l], children)
    totals = [c.sum() for c in costs]
    level, c = 0, totals[0]
    for l in range(len(totals) - 1, 0, -1):
        if totals[l] < c:
            level, c = l, totals[l]
    return best[0], level


def with_wavelet_packet(x, w):
    wp = pywt.WaveletPacket(x, w, mode="periodization", maxlevel=DEPTH)
    levels = [np.array([x])]
    for l in range(1, DEPTH + 1):
        levels.append(np.array([n.data for n in wp.get_level(l, order="natural")]))
    return search(levels)


def with_stacked_dwt(x, w):
    levels = [x[None, :]]
    for _ in range(DEPTH):
        a, d = pywt.dwt(levels[-1], w, mode="periodization", axis=-1)
        nxt = np.empty((2 * a.shape[0], a.shape[1]))
        nxt[0::2], nxt[1::2] = a, d
        levels.append(nxt)
    return search(levels)


def per_call(fn, repeat=5, number=None):
    if number is None:
        t = timeit.Timer(fn)
        number, _ = t.autorange()
    return min(timeit.repeat(fn, repeat=repeat, number=number)) / number


def main():
    bench, dump = sys.argv[1], sys.argv[2]
    rng = np.random.default_rng(42)
    i = np.arange(N)
    x = 1000.0 * np.sin(i * 0.07) + 300.0 * np.sin(i * 1.3) + rng.normal(0.0, 50.0, N)
    rows = [2000 + 900 * np.sin(0.01 * (r + 1) * i) + 300 * np.sin(1.7 * i + r) for r in range(200)]
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_filter=packet_analysis|analysis_200x512"],
                         capture_output=True, text=True, check=True).stdout
    ours = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
            ours[b["run_name"]] = b["real_time"] * unit
    print("one trace of %d samples, depth %d (decomposition, entropy best basis and best level)" % (N, DEPTH))
    print("%-5s %14s %14s %10s %16s %16s" % ("", "WaveletPacket", "stacked dwt", "rvl", "WP / rvl", "dwt / rvl"))
    for label in ("D4", "C30", "V24"):
        w = filter_of(dump, label)
        wp = per_call(lambda: with_wavelet_packet(x, w))
        st = per_call(lambda: with_stacked_dwt(x, w))
        rvl = ours.get("packet_analysis/%s" % label)
        print("%-5s %11.3f ms %11.3f ms %7.4f ms %15.1fx %15.1fx" % (label, wp * 1e3, st * 1e3, rvl * 1e3, wp / rvl, st / rvl))
    print()
    print("200 traces of %d samples, depth 8 (rvl also stores 9 traces per trace)" % N)
    for label in ("C30", "D4"):
        w = filter_of(dump, label)
        wp = per_call(lambda: [with_wavelet_packet(r, w) for r in rows], repeat=3, number=1)
        st = per_call(lambda: [with_stacked_dwt(r, w) for r in rows], repeat=3, number=1)
        rvl = ours.get("analysis_200x512/%s" % label)
        print("%-5s %11.1f ms %11.1f ms %7.1f ms %15.1fx %15.1fx" % (label, wp * 1e3, st * 1e3, rvl * 1e3, wp / rvl, st / rvl))
    return 0


if __name__ == "__main__":
    sys.exit(main())
