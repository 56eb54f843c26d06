#!/usr/bin/env python3
"""Runs the text import benchmarks and numpy.loadtxt turn about on the same file.

    /usr/bin/python3 compare_import.py BENCH [--rounds N] [DIR]

BENCH is the rvl_data_bench program. Each round runs the import, import and
save, and statistics benchmarks once (3 iterations each) and then three
numpy.loadtxt loads, so both see the same state of the machine. Prints the
median of the rounds for each and the ratio of the medians.
"""
import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_loadtxt  # noqa: E402

NAMES = {"BM_ImportText": "import", "BM_ImportTextSerial": "import, serial", "BM_ImportTextAndSave": "import + save", "BM_Statistics": "statistics"}


def bench_round(bench, folder):
    env = dict(os.environ, RVL_BENCH_DIR=folder)
    out = subprocess.run([bench, "--benchmark_filter=ImportText|Statistics", "--benchmark_format=json"],
                         env=env, check=True, capture_output=True, text=True).stdout
    got = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"].split("/")[0]
        got[NAMES[name]] = b["real_time"]  # milliseconds (the benchmarks' unit)
    return got


def main():
    args = sys.argv[1:]
    rounds = 5
    if "--rounds" in args:
        at = args.index("--rounds")
        rounds = int(args[at + 1])
        del args[at:at + 2]
    bench = args[0]
    folder = args[1] if len(args) > 1 else os.environ.get("RVL_BENCH_DIR", "/tmp/rvl_bench_data")
    bench_round(bench, folder)  # writes the files on first use
    path = numpy_loadtxt.text_path(folder)
    results = {name: [] for name in list(NAMES.values()) + ["numpy.loadtxt"]}
    for _ in range(rounds):
        for name, ms in bench_round(bench, folder).items():
            results[name].append(ms)
        results["numpy.loadtxt"].append(statistics.median(numpy_loadtxt.loadtxt_times(path, 3)))
    for name, values in results.items():
        print(f"{name:>14}: median {statistics.median(values):7.1f} ms  ({', '.join(f'{v:.0f}' for v in values)})")
    ratio = statistics.median(results["numpy.loadtxt"]) / statistics.median(results["import"])
    print(f"numpy.loadtxt / import: {ratio:.2f}")


if __name__ == "__main__":
    main()
