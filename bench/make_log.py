#!/usr/bin/python3
"""Writes a continuous log as the program records one, for the log viewer's
benchmarks: a header record of the log's page set, then delta records of one
page each, round the set, for a span of simulated time.

The registers come from the module simulator (read once, each page of the
set); on top of that the near and far optical modules' receive power falls
and the CRC error counter of the near board climbs over the span, so the
plots have something to show.

  make_log.py --modsim BUILD/tools/modsim/varen-modsim --hours 24 --out FILE
              [--bytes-per-hour 53e6] [--pages-from gui/html/scripts/clog.js]
"""

import argparse
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile

import serial

PROMPT = b"Model372>"


def log_pages(clog_js):
    """The (module, memory space, page) entries of the log's page set, in record order."""
    text = open(clog_js, encoding="utf-8").read()
    body = re.search(r"var clogPages = \{(.*?)\n\};", text, re.S).group(1)
    local = re.search(r"local: \[(.*?)\n    \]", body, re.S).group(1)
    spaces = re.findall(r"\[([^\[\]]*)\]", local)
    entries = []
    for ms, space in enumerate(spaces):
        for page in re.findall(r"0x[0-9A-Fa-f]+", space):
            entries.append(("local", ms, int(page, 16)))
    return entries


def read_pages(modsim, pages):
    with tempfile.TemporaryDirectory() as ports:
        sim = subprocess.Popen([modsim, "--board", "kmx", "--port", "240", "--port-dir", ports],
                               stdout=subprocess.PIPE, text=True)
        try:
            slave = sim.stdout.readline().split()[1]
            port = serial.Serial(slave, 115200, timeout=5)
            content = {}
            for page in sorted(set(pages)):
                port.write(("v %02X 00 0100\r\n" % page).encode())
                reply = bytearray()
                while not reply.endswith(PROMPT):
                    chunk = port.read(port.in_waiting or 1)
                    if not chunk:
                        sys.exit("make_log: no reply from the simulator")
                    reply += chunk
                text = reply.decode(errors="replace")
                data = text.split("COMMAND SUCCESSFUL\r\n", 1)[-1][:-len(PROMPT)] if "SUCCESSFUL" in text else ""
                regs = [r for r in data.split() if re.fullmatch(r"[0-9A-F]{2}", r)]
                content[page] = (regs + [None] * 256)[:256] if regs else None
            port.close()
        finally:
            sim.terminate()
            sim.wait()
    return content


def set_word(regs, register, value):
    regs[register] = "%02X" % ((value >> 8) & 0xFF)
    regs[register + 1] = "%02X" % (value & 0xFF)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--modsim", required=True)
    parser.add_argument("--hours", type=float, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--bytes-per-hour", type=float, default=53e6)
    parser.add_argument("--pages-from", default=os.path.join(os.path.dirname(__file__), "..", "gui", "html",
                                                             "scripts", "clog.js"))
    args = parser.parse_args()

    entries = log_pages(args.pages_from)
    content = read_pages(args.modsim, [e[2] for e in entries])
    start = datetime.datetime(2026, 1, 5, 8, 0, 0)

    def entry(e):
        return {"module": e[0], "memoryspace": e[1], "page": "0x%x" % e[2],
                "reg": content.get(e[2]) if e[1] == 0 else None}

    def stamp(t):
        return t.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (t.microsecond // 1000)

    def line(description, t, state):
        return json.dumps({"description": description, "datetime": stamp(t), "state": state},
                          separators=(",", ":")) + "\r\n"

    # Deltas come only from pages the board answers with data.
    answered = [e for e in entries if e[1] == 0 and content.get(e[2])]
    if not answered:
        sys.exit("make_log: the simulator answered none of the log's pages")
    sample = line("delta", start, [entry(answered[0])])
    per_hour = max(1, int(args.bytes_per_hour / len(sample)))
    step = datetime.timedelta(seconds=3600.0 / per_hour)
    total = int(per_hour * args.hours)
    rx = {0x39: 3000, 0x59: 2800}
    with open(args.out, "w", encoding="utf-8", newline="") as out:
        out.write(line("header", start, [entry(e) for e in entries]))
        t = start
        crc = 0
        for i in range(total):
            e = answered[i % len(answered)]
            t += step
            regs = content.get(e[2])
            if e[2] in rx:
                # Falling receive power: about 0.5 dB an hour.
                hours = (t - start).total_seconds() / 3600
                set_word(regs, 104, max(1, int(rx[e[2]] * 10 ** (-0.05 * hours))))
            elif e[2] == 0x42:
                crc += 3
                regs[0x13] = "%02X" % (crc & 0xFF)
                regs[0x5F] = "%02X" % ((crc >> 8) & 0xFF)
            out.write(line("delta", t, [entry(e)]))
    print("make_log: %d records over %.1f h, %.1f MB: %s" % (total + 1, args.hours,
                                                             os.path.getsize(args.out) / 1e6, args.out))


if __name__ == "__main__":
    main()
