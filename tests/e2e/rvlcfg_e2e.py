#!/usr/bin/env python3
"""End-to-end runs of rvlcfg through its menus, forms and colour editors.

    rvlcfg_e2e.py --rvl PATH --rvltool PATH CASE    (--rvltool names rvlcfg here)

Each case writes an rvl.cfg, drives rvlcfg headless in a fresh directory and
checks the files it wrote; one case starts rvl afterwards and looks at its screen.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import check, read_file, read_png, run_rvl, tool_cases_main, write_file  # noqa: E402

# Every key with a value other than rvlcfg's defaults, in the writer's own layout.
FULL_CFG = (
    b"CAPDIR .\\rmsgs\\\n"
    b"MODE 18 640 480 16 8\n"
    b"ATTRIB1 17 48 80\n"
    b"ATTRIB2 124 120 94\n"
    b"ATTRIB3 31 30 94\n"
    b"ATTRIB4 47 36 95\n"
    b"MENU 31 23 95\n"
    b"TWODCOLORS 15 1 9 3 11 2 10 4 12 6 \n"
    b"RECEIVEPORT COM3\n"
    b"\n"
    b"LOADPATH D:\\DATA\\ txt 1\n"
    b"RECEIVEPATH C:\\SCANS\\ cap\n"
    b"MACROPATH C:\\MAC\\ mac\n"
    b"IMPORTPARAM 0 12 64 -1\n"
    b"DEFAULTANNOT " + b"1 0 " * 16 + b"\n"
)
QUIT = "key Ctrl+F10\n"
SAVE = "key S\ntype %s\nkey F12\n"


def cfg_lines(path):
    return {line.split(b" ", 1)[0]: line for line in read_file(path).split(b"\n") if line}


def run_cfg(rvlcfg, tmp, script, cfg=FULL_CFG):
    write_file(os.path.join(tmp, "rvl.cfg"), cfg)
    r = run_rvl(rvlcfg, tmp, [], script)
    check(r.rc == 0, str(r))
    check(b"RVL CONFIGURATION Program v1.0" in r.out, "the title is printed first:\n%s" % r)
    return r


def case_display_presets(rvl, rvlcfg, tmp):
    """"e" gives the EGA preset, "X" changes nothing, "v" gives the VGA preset back; the port shows 1-4."""
    to = lambda letter: "key P\nkey Down\ntype %s\nkey Enter\nkey F12\n" % letter  # noqa: E731
    run_cfg(rvlcfg, tmp, to("e") + SAVE % "ega" + to("X") + SAVE % "x" + to("v") +
            "key P\nkey Down\nkey Down\ntype 1\nkey Enter\nkey F12\n" + QUIT)
    check(cfg_lines(os.path.join(tmp, "ega.cfg"))[b"MODE"] == b"MODE 16 640 350 14 8", "e: the EGA preset")
    check(cfg_lines(os.path.join(tmp, "x.cfg"))[b"MODE"] == b"MODE 16 640 350 14 8", "X: nothing changes")
    final = cfg_lines(os.path.join(tmp, "rvl.cfg"))
    check(final[b"MODE"] == b"MODE 18 640 480 16 8", "v: the VGA preset again")
    check(final[b"RECEIVEPORT"] == b"RECEIVEPORT COM1", "port 1 is COM1: %r" % final[b"RECEIVEPORT"])


def case_save_writes_name_and_cap(rvl, rvlcfg, tmp):
    """Saving writes NAME.cfg and cap.cfg alike; saving again over it asks first, O overwrites."""
    run_cfg(rvlcfg, tmp, SAVE % "mine" + "key C\nkey M\nkey b\nkey F12\n" +
            SAVE % "mine" + "key ?\nkey Esc\n" +   # the prompt: back, then the form closes
            SAVE % "mine" + "key O\n" + QUIT)
    mine, cap = read_file(os.path.join(tmp, "mine.cfg")), read_file(os.path.join(tmp, "cap.cfg"))
    check(mine == cap, "mine.cfg and cap.cfg differ")
    check(cfg_lines(os.path.join(tmp, "mine.cfg"))[b"MENU"] == b"MENU 47 23 95", "overwritten with the new colours")


def case_colour_keys(rvl, rvlcfg, tmp):
    """F on 0x11 gives 0x10, B on 0x10 gives 0 which becomes 16, two-dimensional 15 raised becomes 0;
    Esc leaves an editor without storing."""
    run_cfg(rvlcfg, tmp, "key C\nkey W\nkey F\nkey F12\n" +             # ATTRIB1 17 -> 16
            "key C\nkey W\nkey Down\nkey B\nkey Esc\n" +                  # dropped
            "key C\nkey M\nkey Right\nkey Right\nkey Left\nkey B\nkey F12\n" +  # MENU normal 0x17 -> 0x07
            "key C\nkey T\nkey f\nkey F12\n" + QUIT)                    # colour 15 -> 0
    final = cfg_lines(os.path.join(tmp, "rvl.cfg"))
    check(final[b"ATTRIB1"] == b"ATTRIB1 16 48 80", "ATTRIB1: %r" % final[b"ATTRIB1"])
    check(final[b"ATTRIB2"] == b"ATTRIB2 124 120 94", "ATTRIB2 untouched: %r" % final[b"ATTRIB2"])
    check(final[b"MENU"] == b"MENU 31 7 95", "MENU: %r" % final[b"MENU"])
    check(final[b"TWODCOLORS"] == b"TWODCOLORS 0 1 9 3 11 2 10 4 12 6 ", "TWODCOLORS: %r" % final[b"TWODCOLORS"])


def case_untouched_settings_kept(rvl, rvlcfg, tmp):
    """Every setting the user does not edit is written back as it was read."""
    run_cfg(rvlcfg, tmp, "key P\nkey F12\nkey C\nkey M\nkey F12\n" + QUIT)
    check(read_file(os.path.join(tmp, "rvl.cfg")) == FULL_CFG, "rvl.cfg changed:\n%s" % read_file(
        os.path.join(tmp, "rvl.cfg")).decode("latin-1"))


def case_rvl_shows_the_colours(rvl, rvlcfg, tmp):
    """rvl started after rvlcfg changed the menu colours draws its strip in them."""
    cfg = FULL_CFG.replace(b"MENU 31 23 95", b"MENU 47 23 95")
    run_cfg(rvlcfg, tmp, "key C\nkey M\nkey Right\nkey b\nkey F12\n" + QUIT, cfg)  # normal 0x17 -> 0x27
    check(cfg_lines(os.path.join(tmp, "rvl.cfg"))[b"MENU"] == b"MENU 47 39 95", "MENU stored")
    r = run_rvl(rvl, tmp, [], "key Enter\nidle 2\nshot rvl.png\nkey Ctrl+F10\n")
    check(r.rc == 0, str(r))
    _, _, rows = read_png(os.path.join(tmp, "rvl.png"))
    pixel = rows[8][630 * 3:630 * 3 + 3]
    check(pixel == b"\x00\xaa\x00", "the strip's background should be green (colour 2), not %r" % pixel)


def case_fresh_directory(rvl, rvlcfg, tmp):
    """In a directory without rvl.cfg rvlcfg starts from its defaults, and rvl starts from what it wrote."""
    r = run_rvl(rvlcfg, tmp, [], "key P\nkey Down\nkey Down\ntype 2\nkey Enter\nkey F12\n" + QUIT)
    check(r.rc == 0 and b"BAD OR MISSING" not in r.out, str(r))
    lines = cfg_lines(os.path.join(tmp, "rvl.cfg"))
    check(lines[b"CAPDIR"] == b"CAPDIR .\\rmsgs\\", "CAPDIR: %r" % lines[b"CAPDIR"])
    check(lines[b"RECEIVEPORT"] == b"RECEIVEPORT COM2", "port 2: %r" % lines.get(b"RECEIVEPORT"))
    check(lines[b"MACROPATH"] == b"MACROPATH <> mac", "MACROPATH: %r" % lines[b"MACROPATH"])
    # rvl saves a recorded macro under the extension rvlcfg wrote.
    record = "key Alt+S\nkey M\nkey C\nkey R\nkey Alt+F\nkey Esc\nkey Ctrl+F12\nkey F12\ntype C:\\MACX\nkey F12\n"
    r = run_rvl(rvl, tmp, [], "key Enter\n" + record + "key Ctrl+F10\n")
    check(r.rc == 0 and b"BAD OR MISSING" not in r.out, "rvl after rvlcfg:\n%s" % r)
    check(os.path.exists(os.path.join(tmp, "MACX.mac")), "the macro should be saved as MACX.mac: %s" % os.listdir(tmp))


def case_missing_message_file(rvl, rvlcfg, tmp):
    """Without its message file rvlcfg says which one and ends at once."""
    r = run_cfg(rvlcfg, tmp, QUIT, FULL_CFG.replace(b".\\rmsgs\\", b".\\nothere\\"))
    check(r.out.endswith(b"\nBAD OR MISSING MESSAGE FILE: rvlcfg.msg"), "stdout: %r" % r.out)


if __name__ == "__main__":
    sys.exit(tool_cases_main(globals(), "rvlcfg-"))
