#!/usr/bin/env python3
"""A scanning instrument on a serial line, for trying rvl's receiver.

    scan_instrument.py DEVICE [options]

Opens DEVICE (a serial device or one side of a pseudo-terminal pair, e.g. made
by `socat -d -d pty,raw,echo=0 pty,raw,echo=0`) and sends one or more frames of
a made-up image: the handshake (0x14 until answered by 0x06, then 0xEB), the
header, serpentine passes over groups of 20 lines coded as delta, absolute and
repeat packets, and the trailer with its checksum. From the header on, every
byte must come back as its echo, at most --window bytes behind (1: each before
the next goes out); a wrong or missing echo ends the run with exit status 3.

--expect FILE writes the values of the last frame sent as JSON ({"rows":
[[...], ...]}) for comparison with `rvltool dump --json` of the saved file. On
success the tool prints one line: the bytes sent from the first header on, the
seconds from then to the last echo, and bytes per second.

Exit status: 0 sent, 2 bad options or device, 3 the receiver stopped answering
or echoed a wrong byte, 4 stopped on purpose (--stop-after).
"""
import argparse
import collections
import json
import os
import select
import sys
import termios
import time
import tty

CALL, ACK, START, PING = 0x14, 0x06, 0xEB, 0x00
ESC, ABSOLUTE, REPEAT, END, PASS, COUNT = 0x80, 0x81, 0x82, 0x83, 0x84, 0x85
SIGNATURE = bytes([0x03, 0x00, 0xA6, 0x00])
SUM_START = 0x5555
GROUP = 20  # lines per predictor


class LineError(Exception):
    pass


class Stop(Exception):
    pass


def sample_encode(v):
    """The receiver's 16-bit sample code of offset v >= 0 (truncating)."""
    e = 0
    while e < 7 and v + 8192 >= (16384 << e):
        e += 1
    m = ((v + 8192) >> e) - 8192
    return min((e << 13) | m, 0xFFFE)


def sample_decode(code):
    if code == 0xFFFF:
        return 0
    return ((8192 + (code & 0x1FFF)) << (code >> 13)) - 8192


def image(columns, rows, frame):
    """A test picture: ramps, plateaus (repeat packets) and steps too large for
    a delta (absolute packets); values 0 .. 8191 stay exact."""
    out = []
    for r in range(rows):
        row = []
        for c in range(columns):
            v = 10 + ((r * 3 + c * (1 + r % 4) + frame * 17) % 90)
            if (c // 6) % 3 == 1:
                v = 40 + 5 * (r % 7)  # a plateau
            if (c + r + frame) % 23 == 0:
                v += 150  # a step too large for a delta
            row.append(v)
        out.append(row)
    return out


class Line:
    """The instrument's side of the line. Bytes go out up to `window` ahead of
    their echoes, as on a full-duplex line where the echoes come back while
    the next bytes are on their way; window 1 waits for every echo."""

    def __init__(self, fd, timeout, window):
        self.fd = fd
        self.timeout = timeout
        self.window = window
        self.sent = 0
        self.sum = SUM_START
        self.limit = None  # bytes after which the instrument falls silent
        self.unechoed = collections.deque()

    def read_byte(self, timeout=None):
        r, _, _ = select.select([self.fd], [], [], self.timeout if timeout is None else timeout)
        if not r:
            return None
        b = os.read(self.fd, 1)
        return b[0] if b else None

    def put(self, b):
        os.write(self.fd, bytes([b]))

    def take_echoes(self, wait):
        """Checks the echoes that have come back; waits for one when `wait`."""
        r, _, _ = select.select([self.fd], [], [], self.timeout if wait else 0)
        if not r:
            if wait:
                raise LineError("no echo of byte %d (0x%02X)" % (self.sent - len(self.unechoed) + 1,
                                                                self.unechoed[0]))
            return
        for got in os.read(self.fd, 4096):
            if not self.unechoed:
                raise LineError("0x%02X came back unasked after byte %d" % (got, self.sent))
            want = self.unechoed.popleft()
            if got != want:
                raise LineError("byte %d: sent 0x%02X, echo 0x%02X" % (self.sent - len(self.unechoed), want, got))

    def send(self, b, summed=True):
        """One byte of the header, data or trailer: sent, summed, its echo checked."""
        if self.limit is not None and self.sent >= self.limit:
            raise Stop()
        self.put(b)
        self.sent += 1
        self.unechoed.append(b)
        if summed:
            self.sum = (self.sum + b) & 0xFFFF
        self.take_echoes(False)
        while len(self.unechoed) >= self.window:
            self.take_echoes(True)

    def drain(self):
        while self.unechoed:
            self.take_echoes(True)

    def handshake(self, call_twice):
        """Calls until answered; with call_twice the first answer is called again."""
        calls = 0
        deadline = time.monotonic() + self.timeout
        while True:
            self.put(CALL)
            calls += 1
            got = self.read_byte(0.5)
            while got == PING:  # the receiver asking whether anyone is there
                got = self.read_byte(0.5)
            if got == ACK and (not call_twice or calls >= 2):
                break
            if time.monotonic() > deadline:
                raise LineError("no answer to the call")
        self.put(START)
        # Calls sent before the receiver was listening are answered late.
        got = self.read_byte()
        while got in (PING, ACK):
            got = self.read_byte()
        if got != START:
            raise LineError("start not echoed (got %r)" % got)


class Coder:
    """The sender's copy of the receiver's predictors (one per group of 20 lines);
    a group is unknown until its first absolute packet."""

    def __init__(self):
        self.slots = {}

    def line(self, line, values, emit):
        slot = line // GROUP
        i = 0
        while i < len(values):
            v = values[i]
            known = self.slots.get(slot)
            if known is not None:
                code, delta = known
                # A run of samples each one last delta further: one repeat packet.
                n = 0
                p = sample_decode(code)
                while i + n < len(values) and n < 255 and values[i + n] == p + delta * (n + 1):
                    n += 1
                if n >= 2:
                    for b in (ESC, REPEAT, n):
                        emit(b)
                    self.slots[slot] = (sample_encode(p + delta * n), delta)
                    i += n
                    continue
                d = v - p
                if -127 <= d <= 127:  # 0x80 (-128) is the escape byte
                    emit(d & 0xFF)
                    self.slots[slot] = (sample_encode(v), d)
                    i += 1
                    continue
            c = sample_encode(v)
            for b in (ESC, ABSOLUTE, c & 0xFF, c >> 8):
                emit(b)
            self.slots[slot] = (c, 0)
            i += 1


def send_frame(line, coder, pic, args, more):
    rows, columns = len(pic), len(pic[0])
    line.sum = SUM_START
    sig = bytearray(SIGNATURE)
    if args.bad_signature:
        sig[2] ^= 0x01
    words = [columns, rows, 0, 0, columns, rows, args.counting_time, 1, 1, 5, 5]
    params = bytearray()
    for w in words:
        params += bytes([w & 0xFF, w >> 8, 0x55])
    params += bytes(max(0, args.header_length - len(params)))
    for b in sig:
        line.send(b)
    for b in (len(params) & 0xFF, len(params) >> 8):
        line.send(b)
    for b in params:
        line.send(b)

    emit = line.send
    # Serpentine passes: pass r visits lines r, r + 20, ... ; its columns go in
    # chunks of `chunk` samples per line, every line of the pass in turn; the
    # next pass comes back the other way.
    column = 0
    for r in range(min(GROUP, rows)):
        direction = 1 if r % 2 == 0 else 2
        for b in (ESC, PASS, r, direction):
            emit(b)
        done = 0
        while done < columns:
            n = min(args.chunk, columns - done)
            for b in (ESC, COUNT, n):
                emit(b)
            for ln in range(r, rows, GROUP):
                if direction == 1:
                    cols = range(column, column + n)
                else:
                    cols = range(column, column - n, -1)
                coder.line(ln, [pic[ln][c] for c in cols], emit)
            column = column + n if direction == 1 else column - n
            done += n
        column = columns - 1 if direction == 1 else 0  # the receiver stops at the edge
    for b in (ESC, END):
        emit(b)
    line.send(1 if more else 0)
    total = (line.sum + (1 if args.bad_checksum else 0)) & 0xFFFF
    line.send(total & 0xFF, summed=False)
    line.send(total >> 8, summed=False)
    line.drain()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("device")
    ap.add_argument("--columns", type=int, default=48)
    ap.add_argument("--rows", type=int, default=30)
    ap.add_argument("--frames", type=int, default=1)
    ap.add_argument("--chunk", type=int, default=16, help="samples per line in one pass step")
    ap.add_argument("--header-length", type=int, default=33, help="parameter bytes (at least 33)")
    ap.add_argument("--counting-time", type=int, default=100)
    ap.add_argument("--call-twice", action="store_true", help="call again after the first answer")
    ap.add_argument("--bad-signature", action="store_true")
    ap.add_argument("--bad-checksum", action="store_true", help="send a checksum one too high")
    ap.add_argument("--stop-after", type=int, help="fall silent after this many bytes of the first frame")
    ap.add_argument("--hold", type=float, default=5.0, help="seconds a silent instrument keeps the line open")
    ap.add_argument("--window", type=int, default=32, help="bytes sent ahead of their echoes (1: wait for each)")
    ap.add_argument("--timeout", type=float, default=20.0, help="seconds to wait for an answer or an echo")
    ap.add_argument("--expect", help="write the last frame's values here as JSON")
    args = ap.parse_args()
    if not (1 <= args.rows <= 200 and 1 <= args.columns <= 1000 and 1 <= args.chunk <= 255):
        print("scan_instrument: rows 1..200, columns 1..1000, chunk 1..255", file=sys.stderr)
        return 2
    try:
        fd = os.open(args.device, os.O_RDWR | os.O_NOCTTY)
    except OSError as e:
        print("scan_instrument: %s: %s" % (args.device, e), file=sys.stderr)
        return 2
    if os.isatty(fd):
        tty.setraw(fd, termios.TCSANOW)
    line = Line(fd, args.timeout, max(1, args.window))
    line.limit = args.stop_after
    coder = Coder()
    pics = [image(args.columns, args.rows, f) for f in range(args.frames)]
    if args.expect:
        with open(args.expect, "w", encoding="ascii") as f:
            json.dump({"rows": pics[-1]}, f)
    began = None  # the rate counts from the first header byte on, not the wait for the receiver
    try:
        for f, pic in enumerate(pics):
            line.handshake(args.call_twice)
            if began is None:
                began = time.monotonic()
            send_frame(line, coder, pic, args, f + 1 < len(pics))
    except Stop:
        print("fell silent after %d bytes" % line.sent, flush=True)
        time.sleep(args.hold)
        return 4
    except LineError as e:
        print("scan_instrument: %s" % e, file=sys.stderr)
        return 3
    seconds = time.monotonic() - began
    print("%d bytes in %.3f s: %.0f bytes/s" % (line.sent, seconds, line.sent / seconds if seconds else 0.0))
    # Let the last echo drain before the line closes.
    time.sleep(0.2)
    os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
