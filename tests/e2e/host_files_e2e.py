#!/usr/bin/env python3
"""The files rvltool and rvl write on the host: runs side by side, a full disk.

    host_files_e2e.py --rvl PATH --rvltool PATH CASE

Each case works in a fresh temporary directory and checks the host files
left behind byte for byte.
"""
import os
import resource
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, read_file, read_png, run_rvl, tool_cases_main, write_file  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")
TIMEOUT = 120

RUNS = 10  # rvltool runs side by side
ANALYSIS = ["--filter", "D4", "--levels", "6"]


def tool_run(tool, args, cwd, limit=None):
    """rvltool with `args`; with `limit` every file it writes is held to that many bytes, as on a
    disk that fills (writes beyond it fail instead of killing the process)."""
    def hold():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([tool] + args, cwd=cwd, capture_output=True, timeout=TIMEOUT,
                          preexec_fn=hold if limit is not None else None)


def tool_ok(tool, args, cwd):
    r = tool_run(tool, args, cwd)
    check(r.returncode == 0, "rvltool %s: exit %d\n%s" % (" ".join(args), r.returncode, r.stderr.decode("latin-1")))


def without_stamp(tool, path):
    """The bytes of a native file with the date and time of its making blanked out (the origin
    block's parent date and time), so runs at different moments compare equal."""
    data = bytearray(read_file(path))
    dump = subprocess.run([tool, "dump", path], capture_output=True, timeout=TIMEOUT).stdout.decode("latin-1")
    origin = [line.split() for line in dump.splitlines() if line.split()[2:3] == ["origin"]]
    check(len(origin) == 1, "%s: one origin block:\n%s" % (path, dump))
    at = int(origin[0][3])
    data[at + 28:at + 38] = bytes(10)  # parent date (3 words) and time (4 bytes)
    return bytes(data)


def case_concurrent_analyse(rvl, tool, tmp):
    """Ten `rvltool analyse` runs started together into one directory all succeed, each output equal
    to the same analysis run alone, and nothing is left behind; the same again in a directory that
    holds a hundred save temporaries left by killed runs of earlier versions."""
    # Ten inputs of one size with one analysis, so that the runs reach their saves together, and
    # different data, so that an output holding another run's data shows.
    alone = os.path.join(tmp, "alone")
    os.mkdir(alone)
    for k in range(RUNS):
        text = os.path.join(tmp, "IN%d.TXT" % k)
        write_file(text, "".join(" ".join(str((r * 7919 + c * 104729 + k * 15485863) % 2000 - 1000)
                                          for c in range(512)) + "\n" for r in range(100)).encode())
        tool_ok(tool, ["import", text, os.path.join(tmp, "IN%d.RVL" % k), "--row-length", "512"], tmp)
        tool_ok(tool, ["analyse", os.path.join(tmp, "IN%d.RVL" % k), os.path.join(alone, "OUT%d.RVL" % k)] + ANALYSIS,
                tmp)
    # A collision is a matter of timing: three rounds into clean directories.
    for round_, leftovers in enumerate((0, 0, 0, 100)):
        together = os.path.join(tmp, "together%d" % round_)
        os.mkdir(together)
        for k in range(leftovers):
            write_file(os.path.join(together, "RVLSAV%02d.TMP" % k), b"left by a killed save")
        procs = [subprocess.Popen([tool, "analyse", os.path.join(tmp, "IN%d.RVL" % k),
                                   os.path.join(together, "OUT%d.RVL" % k)] + ANALYSIS, cwd=tmp,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for k in range(RUNS)]
        results = [p.communicate(timeout=TIMEOUT) + (p.returncode,) for p in procs]
        for k, (out, err, rc) in enumerate(results):
            check(rc == 0, "%d leftovers, run %d: exit %d\n%s" % (leftovers, k, rc, err.decode("latin-1")))
        outputs = set()
        for k in range(RUNS):
            got = without_stamp(tool, os.path.join(together, "OUT%d.RVL" % k))
            check(got == without_stamp(tool, os.path.join(alone, "OUT%d.RVL" % k)),
                  "%d leftovers: OUT%d.RVL differs from the run alone" % (leftovers, k))
            outputs.add(got)
        check(len(outputs) == RUNS, "the ten analyses should give ten different files")
        left = sorted(n for n in os.listdir(together) if not n.startswith("RVLSAV"))
        check(left == sorted("OUT%d.RVL" % k for k in range(RUNS)), "only the outputs are new: %s" % left)


def case_full_disk_keeps_old_files(rvl, tool, tmp):
    """On a disk that fills while writing, an export or a save over an existing file fails and leaves
    it as it was, with no partial file under any name; with room the same command succeeds."""
    src = os.path.join(SAMPLES, "chirp.rvl")
    for name, args in [("OLD.TXT", ["export", src, "OLD.TXT", "--kind", "text"]),
                       ("OLD.WKS", ["export", src, "OLD.WKS", "--kind", "wks"]),
                       ("OLD.WRD", ["export", src, "OLD.WRD", "--kind", "word"]),
                       ("OLD.RVL", ["analyse", src, "OLD.RVL", "--filter", "D4"])]:
        write_file(os.path.join(tmp, name), b"old contents")
        r = tool_run(tool, args, tmp, limit=512)
        check(r.returncode != 0, "%s: a full disk must fail the command" % name)
        check(read_file(os.path.join(tmp, name)) == b"old contents", "%s: the old file must stay whole" % name)
        check(sorted(os.listdir(tmp)) == [name], "%s: nothing else left: %s" % (name, os.listdir(tmp)))
        tool_ok(tool, args, tmp)
        check(len(read_file(os.path.join(tmp, name))) > 512, "%s: written in full with room" % name)
        os.remove(os.path.join(tmp, name))


OPEN = "key Alt+F\nkey Enter\nkey I\n"          # File, the open submenu, I: the load form
SAVE = "key Alt+F\nkey S\n"                      # File, S: the save form
KIND_TEXT = "key Alt+T\nkey Down\nkey Enter\n"  # kind list: the second entry, numbers as text


def case_links_stay_inside(rvl, tool, tmp):
    """With links in drive D: that lead out of its directory, the program opens nothing through
    them, saves nothing through them and does not write through a linked file; a link that stays
    inside works."""
    drive, outside, run = (os.path.join(tmp, n) for n in ("d", "outside", "run"))
    for d in (drive, outside, run):
        os.mkdir(d)
    chirp = read_file(os.path.join(SAMPLES, "chirp.rvl"))
    write_file(os.path.join(outside, "secret.rvl"), chirp)
    write_file(os.path.join(outside, "keep.txt"), b"keep")
    write_file(os.path.join(drive, "chirp.rvl"), chirp)
    os.symlink("../outside", os.path.join(drive, "lnkdir"))
    os.symlink("../outside/keep.txt", os.path.join(drive, "lnkfile.txt"))
    os.symlink("chirp.rvl", os.path.join(drive, "inlink.rvl"))
    script = ("key Enter\n" + OPEN + "type D:lnkdir\\secret\nkey F12\nshot open.png\nkey Esc\n" +
              OPEN + "type D:inlink\nkey F12\n" +
              SAVE + "type D:lnkdir\\escaped\nkey F12\nkey C\nkey Esc\n" +
              SAVE + KIND_TEXT + "type D:lnkfile\nkey F12\nkey C\nkey Esc\n" +
              "close\nkey C\n")
    r = run_rvl(rvl, run, ["--drive", "D=" + drive], script)
    check(r.rc == 0 and os.path.exists(os.path.join(run, "rvl.cfg")), "the program should have quit:\n%s" % r)
    check(sorted(os.listdir(outside)) == ["keep.txt", "secret.rvl"], "nothing new outside: %s" % os.listdir(outside))
    check(read_file(os.path.join(outside, "keep.txt")) == b"keep", "the linked file outside is untouched")
    check(os.path.islink(os.path.join(drive, "lnkfile.txt")), "the link itself stays")
    check(sorted(os.listdir(drive)) == ["chirp.rvl", "inlink.rvl", "lnkdir", "lnkfile.txt"],
          "nothing new in the drive: %s" % os.listdir(drive))
    width, height, rows = read_png(os.path.join(run, "open.png"))
    # Below the form: the desktop, not the grey of a trace-table window holding the file outside.
    grey = sum(row[x * 3:x * 3 + 3] == b"\xaa\xaa\xaa" for row in rows[300:440] for x in range(100, 540))
    check(grey == 0, "the file outside should not open (%d grey pixels below the form)" % grey)


if __name__ == "__main__":
    sys.exit(tool_cases_main(globals(), "rvl-host-"))
