#!/usr/bin/env python3
"""Independent check of full wavelet packet decompositions.

Computes, with numpy and nothing of the program but the printed filter
tables, what decomposition_dump prints: the Daubechies tables by their own
spectral factorisation, every packet by the periodic convolution-decimation
formula child[i] = sum_k f[k] x[(2i + k - s) mod N] with the frequency-ordering
rule, the entropy costs, the best basis (ties to the children), the best level
(ties to level 0, then to the deepest) and the largest coefficient below the
root, and compares.

    decomposition_check.py PATH/TO/decomposition_dump
"""
import subprocess
import sys

import numpy as np

CASES = [("D4", 512, 8), ("C30", 512, 8), ("V24", 256, 6), ("B18", 64, 5), ("D20", 128, 6),
         ("C6", 32, 4), ("D2", 16, 3), ("S8", 64, 5)]


def daubechies(length):
    """Extremal-phase Daubechies low-pass filter by spectral factorisation."""
    n = length // 2
    if n == 1:
        return np.array([1.0, 1.0]) / np.sqrt(2.0)
    from math import comb
    p = [comb(n - 1 + k, k) for k in range(n)]          # P(y), lowest power first
    ys = np.roots(p[::-1])
    h = np.array([1.0 + 0j])
    for y in ys:
        b = 2.0 - 4.0 * y
        d = np.sqrt(b * b - 4.0)
        z = (b + d) / 2.0 if abs((b + d) / 2.0) < 1 else (b - d) / 2.0
        h = np.convolve(h, [1.0, -z])
    for _ in range(n):
        h = np.convolve(h, [1.0, 1.0])
    h = h.real
    return h * np.sqrt(2.0) / h.sum()


def step(x, f, s):
    n = len(x)
    i = np.arange(n // 2)[:, None]
    k = np.arange(len(f))[None, :]
    return (x[(2 * i + k - s) % n] * f[None, :]).sum(axis=1)


def entropy(c):
    e = c * c
    e = e[e != 0]
    return float(-(e * np.log(e)).sum())


def run(dump, label, n, depth, rng):
    x = np.round(rng.normal(0.0, 300.0, n) + 1000.0 * np.sin(np.arange(n) * 0.11))
    out = subprocess.run([dump, label, str(depth)], input=" ".join("%d" % v for v in x),
                         capture_output=True, text=True, check=True).stdout.split("\n")
    rows = [line.split() for line in out if line]
    length, s_low, s_high = map(int, rows[0][1:])
    low = np.array([float(v) for v in rows[1][1:]])
    high = np.array([float(v) for v in rows[2][1:]])
    problems = []
    # Tables: the mirror rule exactly, and Daubechies by our own factorisation.
    if not np.array_equal(high, np.array([(-1) ** k * low[length - 1 - k] for k in range(length)])):
        problems.append("high-pass table is not the mirror of the low-pass table")
    if label[0] in "DS" and np.max(np.abs(low - daubechies(length))) > 1e-12:
        problems.append("Daubechies table differs from the factorisation by %g" % np.max(np.abs(low - daubechies(length))))
    # Packets, level by level, in frequency order.
    levels = [[x.astype(float)]]
    for level in range(depth):
        nxt = []
        for p, parent in enumerate(levels[-1]):
            for a in (0, 1):
                use_low = (p + a) % 2 == 0
                nxt.append(step(parent, low if use_low else high, s_low if use_low else s_high))
        levels.append(nxt)
    scale = np.max(np.abs(x))
    for level in range(depth + 1):
        got = np.array([float(v) for v in rows[3 + level][2:]])
        want = np.concatenate(levels[level])
        err = np.max(np.abs(got - want)) / scale
        if err > 1e-12:
            problems.append("level %d differs by %g of the signal" % (level, err))
    costs = {}
    for row in rows:
        if row[0] == "cost":
            costs[(int(row[1]), int(row[2]))] = float(row[3])
    want_cost = {(l, f): entropy(levels[l][f]) for l in range(depth + 1) for f in range(1 << l)}
    for key, value in want_cost.items():
        if abs(costs[key] - value) > 1e-9 * max(1.0, abs(value)):
            problems.append("cost of %s: %r, numpy %r" % (key, costs[key], value))

    def best(l, f):
        if l == depth:
            return want_cost[(l, f)], [(l, f)]
        c0, b0 = best(l + 1, 2 * f)
        c1, b1 = best(l + 1, 2 * f + 1)
        if want_cost[(l, f)] < c0 + c1:
            return want_cost[(l, f)], [(l, f)]
        return c0 + c1, b0 + b1

    want_basis = best(0, 0)[1]
    got_basis = [(int(r[1]), int(r[2])) for r in rows if r[0] == "basis"]
    if got_basis != want_basis:
        problems.append("best basis %s, numpy %s" % (got_basis, want_basis))
    totals = [sum(want_cost[(l, f)] for f in range(1 << l)) for l in range(depth + 1)]
    want_level, c = 0, totals[0]
    for l in range(depth, 0, -1):
        if totals[l] < c:
            want_level, c = l, totals[l]
    got_level = int([r for r in rows if r[0] == "best_level"][0][1])
    if got_level != want_level:
        problems.append("best level %d, numpy %d" % (got_level, want_level))
    got_max = float([r for r in rows if r[0] == "maximum"][0][1])
    want_max = max(np.max(np.concatenate(levels[l])) for l in range(1, depth + 1))
    if abs(got_max - want_max) > 1e-12 * scale:
        problems.append("largest coefficient %r, numpy %r" % (got_max, want_max))
    return problems


def main():
    dump = sys.argv[1]
    rng = np.random.default_rng(20)
    failed = False
    for label, n, depth in CASES:
        problems = run(dump, label, n, depth, rng)
        print("%-4s N=%-4d D=%d: %s" % (label, n, depth, "ok" if not problems else "; ".join(problems)))
        failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
