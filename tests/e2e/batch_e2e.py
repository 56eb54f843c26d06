#!/usr/bin/env python3
"""Batches of rvltool runs: threads within a run, GNU parallel over many files.

    batch_e2e.py --rvl PATH --rvltool PATH CASE

A case that needs GNU parallel (or rsync, for the run across hosts) exits with 77 (skipped) when it is not
installed.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, read_file, tool_cases_main, write_file  # noqa: E402
from host_files_e2e import TIMEOUT, tool_ok, without_stamp  # noqa: E402

SKIPPED = 77
FILES = 20


def inputs(tool, tmp, count, rows):
    """count native files IN00.RVL ... of `rows` traces of 512 each, different data in each."""
    names = []
    for k in range(count):
        text = os.path.join(tmp, "IN%02d.TXT" % k)
        write_file(text, "".join(" ".join(str((r * 7919 + c * 104729 + k * 15485863) % 3000 - 1500 + (c * (k + 1)) % 97)
                                          for c in range(512)) + "\n" for r in range(rows)).encode())
        name = os.path.join(tmp, "IN%02d.RVL" % k)
        tool_ok(tool, ["import", text, name, "--row-length", "512"], tmp)
        names.append(name)
    return names


def case_threads_give_the_same_file(rvl, tool, tmp):
    """rvltool analyse on 1, 4 and every processor writes the same bytes."""
    [source] = inputs(tool, tmp, 1, 300)
    files = {}
    for jobs in ("1", "4", str(os.cpu_count() or 1)):
        # One name in directories of their own: the file records its name.
        folder = os.path.join(tmp, "j" + jobs)
        os.mkdir(folder)
        out = os.path.join(folder, "OUT.RVL")
        tool_ok(tool, ["analyse", source, out, "--filter", "C30", "-j", jobs], tmp)
        files[jobs] = without_stamp(tool, out)
    check(len(files["1"]) > 300 * 9 * 1066, "the file holds every result")
    for jobs, data in files.items():
        check(data == files["1"], "-j %s wrote another file than -j 1" % jobs)


def case_select_and_reconstruct_threads_give_the_same_file(rvl, tool, tmp):
    """rvltool select (each rule) and reconstruct (each option, over earlier reconstructions) on 1,
    4 and every processor write the same bytes."""
    [source] = inputs(tool, tmp, 1, 40)
    analysed = os.path.join(tmp, "AN.RVL")
    tool_ok(tool, ["analyse", source, analysed, "--filter", "C30", "-j", "4"], tmp)
    # Reconstructions over a selection, and beside reconstructions made before.
    selected = os.path.join(tmp, "SEL.RVL")
    tool_ok(tool, ["select", analysed, selected, "--energy", "95", "-j", "1"], tmp)
    again = os.path.join(tmp, "AGAIN.RVL")
    tool_ok(tool, ["reconstruct", selected, again, "--kept-only", "-j", "1"], tmp)
    runs = [
        (analysed, ["select", "--energy", "90"]),
        (analysed, ["select", "--count", "12"]),
        (analysed, ["select", "--threshold", "3"]),
        (analysed, ["reconstruct"]),
        (again, ["reconstruct", "--kept-only"]),
        (again, ["reconstruct", "--keep-earlier"]),
    ]
    for k, (start, run) in enumerate(runs):
        files = {}
        for jobs in ("1", "4", str(os.cpu_count() or 1)):
            folder = os.path.join(tmp, "r%d-j%s" % (k, jobs))
            os.mkdir(folder)
            out = os.path.join(folder, "OUT.RVL")
            tool_ok(tool, [run[0], start, out] + run[1:] + ["-j", jobs], tmp)
            files[jobs] = without_stamp(tool, out)
        check(len(files["1"]) > len(read_file(start)) // 2, "%s: the file holds the traces" % run)
        for jobs, data in files.items():
            check(data == files["1"], "%s: -j %s wrote another file than -j 1" % (" ".join(run), jobs))


def case_parallel_equals_one_by_one(rvl, tool, tmp):
    """Twenty files analysed by GNU parallel, several at once, equal the same files analysed one
    after the other."""
    if not shutil.which("parallel"):
        print("GNU parallel is not installed: skipped")
        sys.exit(SKIPPED)
    names = inputs(tool, tmp, FILES, 40)
    one, many = os.path.join(tmp, "one"), os.path.join(tmp, "many")
    os.mkdir(one)
    os.mkdir(many)
    for name in names:
        tool_ok(tool, ["analyse", name, os.path.join(one, os.path.basename(name)), "--filter", "D4", "-j", "1"], tmp)
    # As the README shows it: one rvltool per processor, each on one thread.
    r = subprocess.run(["parallel", "--will-cite", "--halt", "now,fail=1", tool, "analyse", "{}", "many/{/}",
                        "--filter", "D4", "-j", "1", ":::"] + [os.path.basename(n) for n in names],
                       cwd=tmp, capture_output=True, timeout=TIMEOUT)
    check(r.returncode == 0, "parallel: exit %d\n%s" % (r.returncode, r.stderr.decode("latin-1")))
    check(sorted(os.listdir(many)) == sorted(os.listdir(one)), "the same files: %s" % sorted(os.listdir(many)))
    outputs = set()
    for name in sorted(os.listdir(one)):
        a = without_stamp(tool, os.path.join(one, name))
        check(a == without_stamp(tool, os.path.join(many, name)), "%s differs under parallel" % name)
        outputs.add(a)
    check(len(outputs) == FILES, "twenty different analyses")


# Stands in for ssh: `ssh [options] HOST [--] COMMAND...` runs COMMAND in a folder of the host's own, as a
# login on another machine with rvltool on its PATH would, so the README's --sshlogin line runs here.
STAND_IN_SSH = """#!/bin/sh
while [ $# -gt 0 ]; do
  case "$1" in
    -l|-p|-o|-i|-S|-e) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
host="$1"; shift
[ "$1" = "--" ] && shift
mkdir -p "%(hosts)s/$host" && cd "%(hosts)s/$host" || exit 255
# A login sets SHELL from the account, and parallel's remote worker runs the job with it.
SHELL=/bin/sh PATH="%(bin)s:$PATH" exec sh -c "$*"
"""


def case_parallel_across_hosts(rvl, tool, tmp):
    """The README's run across hosts: GNU parallel sends each file to a host (two stand-in hosts and this
    one), runs rvltool there, brings the result back and cleans up; the results equal the files analysed
    here one by one."""
    for program in ("parallel", "rsync"):
        if not shutil.which(program):
            print("%s is not installed: skipped" % program)
            sys.exit(SKIPPED)
    names = [os.path.basename(n) for n in inputs(tool, tmp, 6, 20)]
    os.mkdir(os.path.join(tmp, "data"))
    for name in names:
        os.rename(os.path.join(tmp, name), os.path.join(tmp, "data", name))
    hosts, bin_dir = os.path.join(tmp, "hosts"), os.path.join(tmp, "bin")
    os.mkdir(bin_dir)
    os.symlink(os.path.abspath(tool), os.path.join(bin_dir, "rvltool"))
    ssh = os.path.join(tmp, "ssh")
    write_file(ssh, (STAND_IN_SSH % {"hosts": hosts, "bin": bin_dir}).encode())
    os.chmod(ssh, 0o755)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    r = subprocess.run(["parallel", "--will-cite", "--halt", "now,fail=1", "--ssh", ssh,
                        "--sshlogin", "2/alpha,2/beta,:", "--transferfile", "{}", "--return", "out/{/}", "--cleanup",
                        "mkdir -p out && rvltool analyse {} out/{/} --filter C30 -j 1", ":::"] +
                       ["data/" + n for n in names], cwd=tmp, env=env, capture_output=True, timeout=TIMEOUT)
    check(r.returncode == 0, "parallel: exit %d\n%s" % (r.returncode, r.stderr.decode("latin-1")))
    check(sorted(os.listdir(os.path.join(tmp, "out"))) == sorted(names), "every result came back")
    ran = [h for h in sorted(os.listdir(hosts)) if os.path.isdir(os.path.join(hosts, h))]
    check(ran == ["alpha", "beta"], "both stand-in hosts were used: %s" % ran)
    for h in ran:
        left = [f for _, _, files in os.walk(os.path.join(hosts, h)) for f in files]
        check(not left, "%s cleaned up: %s" % (h, left))
    os.mkdir(os.path.join(tmp, "here"))
    for name in names:
        here = os.path.join(tmp, "here", name)
        tool_ok(tool, ["analyse", os.path.join(tmp, "data", name), here, "--filter", "C30", "-j", "1"], tmp)
        check(without_stamp(tool, here) == without_stamp(tool, os.path.join(tmp, "out", name)),
              "%s differs when analysed on another host" % name)


if __name__ == "__main__":
    sys.exit(tool_cases_main(globals(), "rvl-batch-"))
