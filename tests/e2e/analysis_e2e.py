#!/usr/bin/env python3
"""End-to-end runs of the Transforms menu through the real program.

    analysis_e2e.py --rvl PATH --rvltool PATH CASE

Each case opens a data set from drive D: in the headless program (mouse kept
off), drives a command of the Transforms menu by keys, saves the data set on
drive C: and reads what was written through `rvltool dump --json`.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, run_one, run_rvl  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "samples")
OPEN = "key Enter\nkey Alt+F\nkey Enter\nkey I\ntype D:%s\nkey F12\n"
SAVE = "key Alt+F\nkey S\ntype C:\\out\nkey F12\n"
QUIT = "key Esc\nkey C\nkey Ctrl+F10\n"
NO_MOUSE = "1"
TRANSFORMS = "key Alt+T\n"
ANALYSE_ALL = TRANSFORMS + "key W\nkey A\n"

LEVEL, TRANSFORM, RECONSTRUCTED, BASIS, PACKETS = 0x0002, 0x0004, 0x0008, 0x0010, 0x0100


def rvltool(tool, *args):
    r = subprocess.run([tool] + list(args), capture_output=True)
    check(r.returncode == 0, "rvltool %s failed: %s" % (" ".join(args), r.stderr.decode("latin-1")))
    return r.stdout


def dump(tool, path):
    return json.loads(rvltool(tool, "dump", path, "--json"))["entries"]


def traces(entries):
    """The traces in list order (the root's children from its first child),
    each as its block with its node index and children added."""
    by_index = {e["index"]: e for e in entries}
    out = []
    i = by_index[0]["first_child"]
    while i != -1:
        e = by_index[i]
        if e["type"] == 7:
            kids, c = [], e["first_child"]
            while c != -1:
                kids.append(by_index[c])
                c = by_index[c]["next"]
            t = dict(e["block"], index=i, children=kids)
            out.append(t)
        i = e["next"]
    return out


def basis_of(trace):
    for c in trace["children"]:
        if c["type"] == 14:
            return c["block"]
    return None


def segments_of(trace):
    # A segment item is (row, trace, first, end).
    return [tuple(c["block"]["item"][2:4]) for c in trace["children"] if c["type"] == 8]


def session(rvl, tmp, inputs, name, body):
    """Opens D:name (inputs: host files copied onto drive D:), runs body,
    saves as C:\\out.rvl and quits; the traces of out.rvl."""
    drive = os.path.join(tmp, "in")
    os.makedirs(drive, exist_ok=True)
    for f in inputs:
        shutil.copy(f, drive)
    script = OPEN % name + body + SAVE + QUIT
    r = run_rvl(rvl, tmp, ["--drive", "D=" + drive, NO_MOUSE], script)
    check(r.rc == 0, str(r))
    out = os.path.join(tmp, "out.rvl")
    check(os.path.exists(out), "the data set should have been saved:\n%s" % r)
    return out


def waves(tool, tmp):
    """waves.txt as a native file of 8 traces of 32 samples."""
    path = os.path.join(tmp, "waves.rvl")
    rvltool(tool, "import", os.path.join(SAMPLES, "waves.txt"), path, "--kind", "text", "--row-length", "32")
    return path


def keys(name, n):
    return ("key %s\n" % name) * n


def flags(ts):
    return [t["flags"] for t in ts]


def case_analyse_all_and_skip_level_traces(rvl, tool, tmp):
    """W over the first trace, then over a run from its first level trace to
    the next data trace: the level traces are passed over, the data trace
    gets its results after it."""
    body = TRANSFORMS + "key W\nkey Enter\nkey Enter\n"  # the first trace alone
    # Rows now: 0 data, 1-4 levels, 5 basis, 6 the second data trace.
    body += TRANSFORMS + "key W\nkey Down\nkey Enter\n" + keys("Down", 5) + "key Enter\n"
    ts = traces(dump(tool, session(rvl, tmp, [waves(tool, tmp)], "waves", body)))
    f = flags(ts)
    check(len(ts) == 8 + 2 * 5, "two traces analysed to 4 levels and a basis each: %s" % f)
    for start in (0, 6):
        check(f[start] & 1 and not f[start] & TRANSFORM, "row %d is a data trace: %s" % (start, f))
        check(all(x & LEVEL for x in f[start + 1:start + 5]), "four level traces follow row %d: %s" % (start, f))
        check(f[start + 5] & BASIS, "the best basis follows them: %s" % f)
    check(all(x & 1 and not x & TRANSFORM for x in f[12:]), "the other traces are untouched: %s" % f)
    # The first trace's results were not replaced by results of their own.
    check(all(basis_of(t) is not None for t in ts[1:6]), "each result keeps its BasisBlock")


def case_analyse_in_position_order(rvl, tool, tmp):
    """W with the view in position order leaves the new level traces in
    position order: each equals the frequency-order result of rvltool with its
    packets interleaved sample by sample; F puts them back."""
    src = os.path.join(SAMPLES, "tones.rvl")
    ref = os.path.join(tmp, "ref.rvl")
    rvltool(tool, "analyse", src, ref, "--filter", "C6")
    expected = traces(dump(tool, ref))
    body = TRANSFORMS + "key P\n" + ANALYSE_ALL
    got = traces(dump(tool, session(rvl, tmp, [src], "tones", body)))
    check(len(got) == len(expected) == 10, "a trace, 8 levels and the best basis: %d" % len(got))
    for e, g in zip(expected[1:9], got[1:9]):
        k = basis_of(e)["count"]
        n = len(e["values"])
        m = n // k
        interleaved = [0] * n
        for f in range(k):
            for j in range(m):
                interleaved[f + j * k] = e["values"][j + m * f]
        check(g["values"] == interleaved, "level with %d packets is in position order" % k)
    os.remove(os.path.join(tmp, "out.rvl"))
    back = traces(dump(tool, session(rvl, tmp, [], "tones", body + TRANSFORMS + "key F\n")))
    check([t["values"] for t in back] == [t["values"] for t in expected], "F gives the frequency order back")


def case_reconstruct_packet_traces_only(rvl, tool, tmp):
    """R over the data trace and its first two level traces reconstructs the
    level traces (0x0100) and passes over the data trace; R over everything
    reaches the end of the data set like any other run."""
    body = ANALYSE_ALL + TRANSFORMS + "key R\nkey Enter\nkey Down\nkey Down\nkey Enter\n"
    ts = traces(dump(tool, session(rvl, tmp, [os.path.join(SAMPLES, "tones.rvl")], "tones", body)))
    f = flags(ts)
    rec = [i for i, x in enumerate(f) if x & RECONSTRUCTED]
    check(rec == [2, 4], "one reconstruction after each of the two level traces: %s" % f)
    check(all(f[i - 1] & PACKETS for i in rec), "each follows a trace with a packet list: %s" % f)
    check(all(f[i] == 0x240C for i in rec), "reconstructions carry 0x240C: %s" % f)
    check(len(ts[2]["values"]) == 512, "a reconstruction has the trace's 512 samples")

    # P in the choice: the option list; Enter unchecks "replace" (item 0),
    # F12 keeps it, so a second reconstruction joins the first.
    os.remove(os.path.join(tmp, "out.rvl"))
    once = TRANSFORMS + "key R\nkey Down\nkey Enter\nkey Enter\n"  # level 1 alone; the cursor stays there
    body = ANALYSE_ALL + once + TRANSFORMS + "key R\nkey P\nkey Enter\nkey F12\nkey Enter\nkey Enter\n"
    f = flags(traces(dump(tool, session(rvl, tmp, [], "tones", body))))
    check(f[1] & LEVEL and f[2] & RECONSTRUCTED and f[3] & RECONSTRUCTED and f[4] & LEVEL,
          "two reconstructions after level 1 once replacing is off: %s" % f)

    os.remove(os.path.join(tmp, "out.rvl"))
    body = ANALYSE_ALL + TRANSFORMS + "key R\nkey A\n"
    ts = traces(dump(tool, session(rvl, tmp, [], "tones", body)))
    f = flags(ts)
    check(sum(1 for x in f if x & RECONSTRUCTED) == 9, "every level and basis trace reconstructed: %s" % f)
    check(f[-1] & RECONSTRUCTED and f[-2] & BASIS, "the last trace's reconstruction ends the list: %s" % f)
    # The best basis rebuilds the analysed signal to within the storage precision.
    data, basis_rec = ts[0]["values"], ts[-1]["values"]
    worst = max(abs(a - b) for a, b in zip(data, basis_rec))
    check(worst <= max(abs(v) for v in data) * 0.002 + 1, "the basis reconstructs the data (off by %d)" % worst)


def case_selection_mode_keeps_segments(rvl, tool, tmp):
    """S: A over all traces keeps 90 per cent of the energy by default; N adds
    a segment by hand; leaving the mode with F12 or with Esc keeps them, and
    the trace-table menu works again (the save runs through it)."""
    for leave in ("F12", "Esc"):
        body = ANALYSE_ALL + TRANSFORMS + "key S\nkey A\nkey A\nkey Esc\n"
        # A manual segment on the data trace: samples 3 .. 12 (the corner
        # starts 15 samples beyond the anchor).
        body += "key N\nkey Ctrl+Home\n" + keys("Right", 3) + "key Enter\n" + keys("Left", 6) + "key Enter\nkey Esc\n"
        body += "key %s\n" % leave
        out = session(rvl, tmp, [os.path.join(SAMPLES, "tones.rvl")], "tones", body)
        ts = traces(dump(tool, out))
        check(segments_of(ts[0]) == [(3, 13)], "%s: the manual segment stays: %s" % (leave, segments_of(ts[0])))
        for t in ts[1:]:
            check(segments_of(t), "%s: every level and basis trace keeps segments" % leave)
            b = basis_of(t)
            share = b["subset_energy"] / b["energy"]
            check(0.85 <= share <= 0.9, "%s: the kept share is about 90 per cent (%.3f)" % (leave, share))
        os.remove(out)


def case_selection_rules_and_delete(rvl, tool, tmp):
    """O during the automatic choice: C with a share of 50 keeps half of every
    level trace's coefficients; Del with A deletes every segment again."""
    body = ANALYSE_ALL + TRANSFORMS + "key S\nkey A\nkey O\nkey C\ntype 50\nkey F12\nkey A\nkey Esc\nkey F12\n"
    out = session(rvl, tmp, [os.path.join(SAMPLES, "tones.rvl")], "tones", body)
    for t in traces(dump(tool, out))[1:]:
        kept = sum(end - first for first, end in segments_of(t))
        check(kept == len(t["values"]) // 2, "half of the coefficients kept: %d of %d" % (kept, len(t["values"])))
    os.remove(out)
    body += TRANSFORMS + "key S\nkey Del\nkey A\nkey Esc\nkey Esc\n"
    out = session(rvl, tmp, [], "tones", body)
    check(not any(segments_of(t) for t in traces(dump(tool, out))), "Del with A leaves no segment")


def case_too_long_trace_refused(rvl, tool, tmp):
    """W over a trace of more than 512 samples shows the error box and leaves
    the data set as it was."""
    text = os.path.join(tmp, "long.txt")
    with open(text, "w") as f:
        f.write(" ".join(str((i * 37) % 101) for i in range(600)) + "\n")
    path = os.path.join(tmp, "long.rvl")
    rvltool(tool, "import", text, path, "--kind", "text", "--row-length", "600")
    body = ANALYSE_ALL + "shot box.png\nkey Esc\n"
    ts = traces(dump(tool, session(rvl, tmp, [path], "long", body)))
    check(len(ts) == 1 and ts[0]["flags"] & 1, "nothing added: %s" % flags(ts))
    check(os.path.exists(os.path.join(tmp, "box.png")), "the run reached the box")


def case_basis_building(rvl, tool, tmp):
    """B: a level-2 packet inside a chosen level-1 packet is refused; F12 with
    half the trace chosen says why (C closes the box), builds nothing and
    stays in the mode; the two
    level-1 halves build a basis trace with two entries and 0x0514 that holds
    the level-1 trace's values."""
    body = ANALYSE_ALL + TRANSFORMS + "key B\n"
    body += "key Down\nkey Enter\n"            # level 1, sample 0: packet [0, 255]
    body += "key Down\nkey Enter\n"            # level 2, sample 0: inside it, refused
    body += "key F12\nkey C\n"                # half the trace: the box, no build; the choice and the mode stay
    body += "key Up\n" + keys("Right", 300) + "key Enter\n"  # level 1, sample 300: [256, 511]
    body += "key F12\n"
    ts = traces(dump(tool, session(rvl, tmp, [os.path.join(SAMPLES, "tones.rvl")], "tones", body)))
    f = flags(ts)
    built = [t for t in ts if t["flags"] == 0x0514]
    check(len(built) == 1, "one basis built by hand: %s" % f)
    b = basis_of(built[0])
    check(b["count"] == 2 and all(p[1] == 1 for p in b["packets"]), "two level-1 entries: %s" % b["packets"])
    check(sorted((p[3], p[4]) for p in b["packets"]) == [(0, 255), (256, 511)], "the two halves: %s" % b["packets"])
    check(all(p[0] == 0 for p in b["packets"]), "no chosen bit in the new block")
    check(built[0]["values"] == ts[1]["values"], "the built basis holds the level-1 coefficients")
    for t in ts:
        bb = basis_of(t)
        check(bb is None or all(p[0] & 1 == 0 for p in bb["packets"]), "leaving clears every chosen bit")


def case_parameter_form_and_viewer(rvl, tool, tmp):
    """P during W's choice: the levels field limits the depth; V opens the
    filter viewer, where Enter on the row of D4 makes it the filter."""
    body = TRANSFORMS + "key W\nkey P\n"
    body += "key V\n" + keys("Down", 7) + "key Enter\nkey F12\n"  # row 7: the eighth label, D4
    body += "key Down\ntype 3\nkey Enter\nkey F12\nkey A\n"
    ts = traces(dump(tool, session(rvl, tmp, [os.path.join(SAMPLES, "tones.rvl")], "tones", body)))
    check(len(ts) == 1 + 3 + 1, "three levels and the best basis: %s" % flags(ts))
    check(all(basis_of(t)["filter"] == "D4" for t in ts[1:]), "analysed with D4: %s" % basis_of(ts[1])["filter"])


def case_run_out_of_memory_then_save(rvl, tool, tmp):
    """W over 300 traces of 512 samples within a 4 MiB budget: the results do
    not all fit, the run stops with its error box; R over every trace then
    finds no room either and says so; what was made is saved whole: every
    data trace, each analysed one followed by its levels."""
    rows, n = 300, 512
    text = os.path.join(tmp, "big.txt")
    with open(text, "w") as f:
        for r in range(rows):
            f.write(" ".join(str((i * (r + 7) * 37) % 2001 - 1000) for i in range(n)) + "\n")
    drive = os.path.join(tmp, "in")
    os.makedirs(drive)
    rvltool(tool, "import", text, os.path.join(drive, "big.rvl"), "--kind", "text", "--row-length", str(n))
    script = OPEN % "big" + ANALYSE_ALL + "key C\n" + TRANSFORMS + "key R\nkey A\nkey C\n" + SAVE + QUIT
    r = run_rvl(rvl, tmp, ["--memory", "4", "--drive", "D=" + drive, NO_MOUSE], script)
    check(r.rc == 0, str(r))
    out = os.path.join(tmp, "out.rvl")
    check(os.path.exists(out), "the partly analysed data set should have been saved:\n%s" % r)
    ts = traces(dump(tool, out))
    data = [i for i, t in enumerate(ts) if not t["flags"] & TRANSFORM]
    check(len(data) == rows, "every data trace is kept: %d of %d" % (len(data), rows))
    analysed = [i for k, i in enumerate(data) if (data[k + 1] if k + 1 < rows else len(ts)) - i > 1]
    check(0 < len(analysed) < rows, "the run stopped part way: %d traces analysed" % len(analysed))
    check(analysed == data[:len(analysed)], "the analysed traces are the first ones")
    for i in analysed:
        check(ts[i + 1]["flags"] & LEVEL and basis_of(ts[i + 1]) is not None,
              "row %d is followed by its level traces: %s" % (i, flags(ts[i:i + 3])))


def case_split_level_trace_then_reconstruct(rvl, tool, tmp):
    """A level trace split by hand: its parts keep the kind but carry no packet
    list (the BasisBlock went with the split trace), so R over every trace
    passes them over and reconstructs each other level and basis trace."""
    split = "key Down\nkey Alt+E\nkey S\nkey N\n" + keys("Right", 40) + "key Enter\nkey Esc\nkey Esc\n"
    body = ANALYSE_ALL + split + TRANSFORMS + "key R\nkey A\n"
    ts = traces(dump(tool, session(rvl, tmp, [os.path.join(SAMPLES, "tones.rvl")], "tones", body)))
    f = flags(ts)
    parts = ts[1:3]
    check(all(t["flags"] & LEVEL and not t["flags"] & PACKETS and basis_of(t) is None for t in parts),
          "the two parts are level traces without packets: %s" % f)
    check(sum(len(t["values"]) for t in parts) == 512, "the parts hold the 512 coefficients")
    rest = ts[3:]
    packet_traces = [i for i, t in enumerate(rest) if t["flags"] & PACKETS]
    check(len(packet_traces) > 1, "the other results are still packet traces: %s" % f)
    for i in packet_traces:
        check(i + 1 < len(rest) and rest[i + 1]["flags"] & RECONSTRUCTED,
              "every packet trace is followed by its reconstruction: %s" % f)


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rvl", required=True)
    ap.add_argument("--rvltool", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    args = ap.parse_args()
    return run_one(args.case, "rvl-analysis-",
                   lambda tmp: CASES[args.case](os.path.abspath(args.rvl), os.path.abspath(args.rvltool), tmp))


if __name__ == "__main__":
    sys.exit(main())
