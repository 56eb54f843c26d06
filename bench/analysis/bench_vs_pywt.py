#!/usr/bin/env python3
"""rvl against PyWavelets and numpy, timed side by side in one run; one table.

    bench_vs_pywt.py RVL_ANALYSIS_BENCH DECOMPOSITION_DUMP RVLTOOL [--no-import] [--dir DIR]

Rows of the table:

  * one trace of 512 samples, depth 8 (decomposition, entropy best basis and
    best level, nothing stored): the rvl_analysis_bench figure
    (packet_analysis/LABEL: the filters made and the tree allocated for the
    trace, as the program's own analysis command does) against one pywt.dwt
    call per level on all packets of the level stacked as rows, with the same
    search in numpy; and the same search as the batch runs it
    (packet_search_placed/LABEL: filters made once for the run, the tree laid
    out in scratch memory the thread keeps) against the same figure;
  * the whole process over 1,000 traces of 512 (C30, depth 8): `rvltool
    analyse IN.rvl OUT.rvl -j N`, file to file, against a PyWavelets script
    that loads the same traces from an .npy file, runs pywt.WaveletPacket
    (periodization, same filter) and the same search on each, and saves
    every level and the best basis with numpy.save; rvl on one core and on
    every core;
  * the speed-up of the whole process over 1,500 traces on 1, 2, 4, 8 and
    every core (rvl against itself on one core);
  * the import of a text number file of 4,097 rows of 4,096 values: `rvltool
    import` against numpy.loadtxt (left out with --no-import).

Times are the best of several runs (wall clock). Filter tables come from
decomposition_dump, so both sides use the very same coefficients. Run it
with Debian's /usr/bin/python3 and its python3-numpy and python3-pywt.
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import timeit

import numpy as np
import pywt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
import numpy_loadtxt  # noqa: E402

N, DEPTH = 512, 8
CORES = os.cpu_count() or 1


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
    """levels[l]: array (2^l, N / 2^l). Best-basis packets per level (bool
    arrays), best cost and best level."""
    costs = [entropy_rows(a) for a in levels]
    best = costs[-1]
    keep = [None] * len(costs)
    keep[-1] = np.ones(len(best), dtype=bool)
    for l in range(len(costs) - 2, -1, -1):
        children = best[0::2] + best[1::2]
        keep[l] = costs[l] < children
        best = np.where(keep[l], costs[l], children)
    totals = [c.sum() for c in costs]
    level, c = 0, totals[0]
    for l in range(len(totals) - 1, 0, -1):
        if totals[l] < c:
            level, c = l, totals[l]
    # Top down: a packet is in the basis when kept and no ancestor is.
    chosen, covered = [], np.zeros(1, dtype=bool)
    for l in range(len(costs)):
        pick = keep[l] & ~covered
        chosen.append(pick)
        covered = np.repeat(covered | pick, 2)
    return chosen, best[0], level


def stacked_dwt(x, w):
    levels = [x[None, :]]
    for _ in range(DEPTH):
        a, d = pywt.dwt(levels[-1], w, mode="periodization", axis=-1)
        nxt = np.empty((2 * a.shape[0], a.shape[1]))
        nxt[0::2], nxt[1::2] = a, d
        levels.append(nxt)
    return search(levels)


def wavelet_packet_results(x, w):
    """Every level trace (frequency order) and the best-basis trace of x."""
    wp = pywt.WaveletPacket(x, w, mode="periodization", maxlevel=DEPTH)
    levels = [np.array([x])]
    for l in range(1, DEPTH + 1):
        levels.append(np.array([n.data for n in wp.get_level(l, order="freq")]))
    chosen, _, best_level = search(levels)
    basis = np.empty(len(x))
    for l, pick in enumerate(chosen):
        rows = basis.reshape(len(pick), -1)
        rows[pick] = levels[l][pick]
    out = np.empty((DEPTH + 1, len(x)))
    for l in range(1, DEPTH + 1):
        out[l - 1] = levels[l].reshape(-1)
    out[DEPTH] = basis
    return out, best_level


def pywt_script(npy_in, npy_out, w):
    traces = np.load(npy_in)
    results = np.empty((len(traces), DEPTH + 1, traces.shape[1]))
    best = np.empty(len(traces), dtype=np.int16)
    for i, x in enumerate(traces):
        results[i], best[i] = wavelet_packet_results(x, w)
    np.save(npy_out, results)
    np.save(npy_out + ".best.npy", best)


def best_of(fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def per_call(fn, repeat=5):
    number, _ = timeit.Timer(fn).autorange()
    return min(timeit.repeat(fn, repeat=repeat, number=number)) / number


def traces_of(count):
    i = np.arange(N)
    return np.array([2000 + 900 * np.sin(0.01 * (r + 1) * i) + 300 * np.sin(1.7 * i + r) + (i * 7919 + r * 104729) % 97
                     for r in range(count)]).astype(np.int64)


def rvl_input(rvltool, folder, count):
    """TR<count>.RVL (imported through rvltool) and the same traces as .npy."""
    traces = traces_of(count)
    text = os.path.join(folder, "in%d.txt" % count)
    np.savetxt(text, traces, fmt="%d")
    # Not IN<count>.RVL: a native file named as the file it came from is marked read-only.
    native = os.path.join(folder, "tr%d.rvl" % count)
    if os.path.exists(native):
        os.chmod(native, 0o644)
        os.remove(native)
    subprocess.run([rvltool, "import", text, native, "--row-length", str(N)], check=True)
    npy = os.path.join(folder, "in%d.npy" % count)
    np.save(npy, traces.astype(np.float64))
    return native, npy


def rvl_analyse(rvltool, native, folder, jobs, runs=5):
    out = os.path.join(folder, "out.rvl")

    def run():
        # A fresh name each time: replacing a file makes the file system
        # write the old one out first, which is not the program's time.
        if os.path.exists(out):
            os.remove(out)
        subprocess.run([rvltool, "analyse", native, out, "--filter", "C30", "--levels", str(DEPTH), "-j", str(jobs)],
                       check=True)

    return best_of(run, runs)


def row(work, rvl, pywt_s=None, loadtxt=None, ratio=None, cores=1):
    def ms(v):
        if v is None:
            return "%13s" % "-"
        # Per-trace figures are a few microseconds: four decimals for them.
        return ("%10.4f ms" if v < 1e-3 else "%10.2f ms") % (v * 1e3)

    r = "%8.1fx" % ratio if ratio is not None else "%9s" % "-"
    print("%-52s %s %s %s %s %5d" % (work, ms(rvl), ms(pywt_s), ms(loadtxt), r, cores))


def main():
    args = sys.argv[1:]
    with_import = "--no-import" not in args
    args = [a for a in args if a != "--no-import"]
    folder = None
    if "--dir" in args:
        at = args.index("--dir")
        folder = args[at + 1]
        del args[at:at + 2]
    bench, dump, rvltool = args[0], args[1], args[2]
    folder = folder or tempfile.mkdtemp(prefix="rvl_bench_")
    os.makedirs(folder, exist_ok=True)

    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_filter=packet_analysis/|packet_search_placed/"], capture_output=True, text=True, check=True).stdout
    ours = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
            ours[b["run_name"]] = b["real_time"] * unit

    print("%-52s %13s %13s %13s %9s %5s" % ("work", "rvl", "PyWavelets", "numpy.loadtxt", "ratio", "cores"))
    rng = np.random.default_rng(42)
    i = np.arange(N)
    x = 1000.0 * np.sin(i * 0.07) + 300.0 * np.sin(i * 1.3) + rng.normal(0.0, 50.0, N)
    for label in ("D4", "C30", "V24"):
        w = filter_of(dump, label)
        st = per_call(lambda: stacked_dwt(x, w))
        rvl = ours["packet_analysis/%s" % label]
        row("one trace 512, depth 8, %s (stacked pywt.dwt)" % label, rvl, st, None, st / rvl)
        batch = ours.get("packet_search_placed/%s" % label)  # builds before it had no such benchmark
        if batch is not None:
            row("  the same, as the batch runs it (filters once)", batch, st, None, st / batch)

    w = filter_of(dump, "C30")
    native, npy = rvl_input(rvltool, folder, 1000)
    script = best_of(lambda: pywt_script(npy, os.path.join(folder, "pywt_out.npy"), w), 3)
    one = rvl_analyse(rvltool, native, folder, 1)
    every = rvl_analyse(rvltool, native, folder, CORES)
    row("1000 x 512 C30 depth 8, file to file (WaveletPacket)", one, script, None, script / one)
    row("1000 x 512 C30 depth 8, file to file (WaveletPacket)", every, script, None, script / every, CORES)

    native, _ = rvl_input(rvltool, folder, 1500)
    base = rvl_analyse(rvltool, native, folder, 1)
    for jobs in sorted({1, 2, 4, 8, CORES}):
        if jobs > CORES:
            continue
        t = base if jobs == 1 else rvl_analyse(rvltool, native, folder, jobs)
        row("1500 x 512 C30, speed-up over rvl on one core", t, None, None, base / t, jobs)

    if with_import:
        text = numpy_loadtxt.text_path(folder)
        # Not BIG.RVL: a native file named as the file it came from is marked read-only.
        target = os.path.join(folder, "bigtext.rvl")

        def run():
            if os.path.exists(target):
                os.remove(target)
            subprocess.run([rvltool, "--memory", "256", "import", text, target, "--row-length",
                            str(numpy_loadtxt.SAMPLES)], check=True)

        imp = best_of(run, 3)
        loadtxt = min(numpy_loadtxt.loadtxt_times(text, 3)) / 1e3
        # The import takes the processors that are idle, up to all of them.
        row("import 4097 x 4096 text, file to native file", imp, None, loadtxt, loadtxt / imp, CORES)
    print("(cores: threads given to rvl; this machine has %d processors, load average %.1f at the end;"
          " PyWavelets and numpy run on one)" % (CORES, os.getloadavg()[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
