#!/usr/bin/python3
"""varen-cli's benchmark, side by side with a plain pyserial loop (Debian's
python3-serial, bench/pyserial_reads.py) that sends the same command lines,
in turns, against one simulator paced at 115200 baud: a 372-KMX with every
card fitted (varen-modsim --line-rate 115200 --profile kmx-all-cards.json).

Each row of ROWS is a varen-cli command line. What the loop sends for it is
what the simulator read from varen-cli (strace on the simulator, once), so
both make the same reads whatever the command reads. For each row:

  - wall time: process start to exit, beside the line time of its bytes at
    115200 baud, 10 bits a byte (the command lines the simulator read and
    the reply bytes it wrote, /proc/<pid>/io wchar); target: within 10 % of
    the line time, and below the loop's
  - start-up: process start to the first command byte on the line (the
    simulator's first read of its pseudo-terminal after the start, from
    strace -ttt on the simulator, so that the program itself runs untraced);
    target: under 50 ms, and below the loop's

Each figure is the median of --runs runs (the program and the loop in turns,
the first of each pair changing), its range in brackets.

  /usr/bin/python3 bench/bench_cli.py --cli build/tools/varen-cli/varen-cli \\
      --modsim build/tools/modsim/varen-modsim [--runs 5] [--json OUT]
"""

import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

BAUD = 115200
BITS_PER_BYTE = 10
HERE = os.path.dirname(os.path.abspath(__file__))
PROFILE = os.path.join(HERE, "..", "tools", "modsim", "profiles", "kmx-all-cards.json")
ANCHOR = os.path.join(HERE, "pyserial_reads.py")
PYTHON = "/usr/bin/python3"  # Debian's, with python3-serial

# (what is measured, varen-cli's arguments after its global options; "{port}" is the port)
ROWS = [
    ("read of a whole page (read COMn 42)", ["read", "{port}", "42"]),
    ("status of a full 372-KMX stack (status COMn)", ["status", "{port}"]),
]
STARTUP_TARGET_S = 0.050
WALL_MARGIN = 1.10


class Simulator:
    def __init__(self, modsim):
        self.dir = tempfile.TemporaryDirectory(prefix="varen-bench-cli-")
        self.process = subprocess.Popen(
            [modsim, "--board", "kmx", "--profile", PROFILE, "--port", "201", "--port-dir", self.dir.name,
             "--line-rate", str(BAUD)], stdout=subprocess.PIPE, text=True)
        announce = self.process.stdout.readline().split()
        if len(announce) != 2:
            self.stop()
            raise SystemExit("bench_cli: varen-modsim did not announce its port")
        self.port, self.slave = announce
        self.pid = self.process.pid

    def wchar(self):
        with open("/proc/%d/io" % self.pid, encoding="ascii") as f:
            return int(re.search(r"^wchar:\s*(\d+)", f.read(), re.M).group(1))

    def pty_fds(self):
        fds = set()
        for fd in os.listdir("/proc/%d/fd" % self.pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (self.pid, fd)) == "/dev/ptmx":
                    fds.add(int(fd))
            except OSError:
                pass
        return fds

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)
        self.process.stdout.close()
        self.dir.cleanup()


class Trace:
    """strace -ttt of the simulator's reads while a block runs: (time, bytes) of each read of its pty."""

    LINE = re.compile(r'^(?:\d+\s+)?(\d+\.\d+) read\((\d+), "((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, \d+\) = (\d+)')
    UNFINISHED = re.compile(r'^(\d+)\s+\d+\.\d+ read\((\d+), <unfinished \.\.\.>')
    RESUMED = re.compile(r'^(\d+)\s+(\d+\.\d+) <\.\.\. read resumed>"((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?, \d+\) = (\d+)')

    def __init__(self, sim):
        self.sim = sim
        self.file = tempfile.NamedTemporaryFile(prefix="varen-bench-strace-", suffix=".txt", delete=False)
        self.file.close()
        self.strace = subprocess.Popen(["strace", "-f", "-ttt", "-xx", "-s", "65536", "-e", "trace=read", "-o",
                                        self.file.name, "-p", str(sim.pid)], stderr=subprocess.PIPE, text=True)
        self.strace.stderr.readline()  # "strace: Process N attached"
        time.sleep(0.1)

    def reads(self):
        self.strace.send_signal(signal.SIGINT)
        self.strace.wait(10)
        self.strace.stderr.close()
        fds = self.sim.pty_fds()
        pending, out = {}, []
        with open(self.file.name, encoding="ascii", errors="replace") as f:
            for line in f:
                m = self.UNFINISHED.match(line)
                if m:
                    pending[m.group(1)] = int(m.group(2))
                    continue
                m = self.RESUMED.match(line)
                if m:
                    fd, t, data = pending.pop(m.group(1), -1), float(m.group(2)), m.group(3)
                else:
                    m = self.LINE.match(line)
                    if not m:
                        continue
                    t, fd, data = float(m.group(1)), int(m.group(2)), m.group(3)
                if fd in fds and data:
                    out.append((t, bytes.fromhex(data.replace("\\x", ""))))
        os.unlink(self.file.name)
        return out


def cli_args(cli, sim, args):
    return [cli, "--port-dir", sim.dir.name] + [a.replace("{port}", sim.port) for a in args]


def anchor_args(sim, commands):
    return [PYTHON, ANCHOR, sim.slave] + commands


def timed(sim, argv):
    """Wall time (s) and the simulator's reply bytes of one run."""
    before = sim.wchar()
    start = time.perf_counter()
    run = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if run.returncode != 0:
        raise SystemExit("bench_cli: %s failed (%d): %s" % (" ".join(argv), run.returncode, run.stderr.strip()))
    return wall, sim.wchar() - before


def startup(sim, argv):
    """Process start to the simulator's first read of a command byte (s)."""
    trace = Trace(sim)
    start = time.time()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    first = [t for t, _ in trace.reads() if t >= start]
    if not first:
        raise SystemExit("bench_cli: no command reached the simulator from " + " ".join(argv))
    return first[0] - start


def capture(sim, argv):
    """The command lines the simulator read from one run."""
    trace = Trace(sim)
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    stream = b"".join(data for _, data in trace.reads())
    return [c.decode("ascii") for c in stream.split(b"\r\n") if c]


def figure(values, scale=1000, unit=" ms"):
    m = statistics.median(values)
    text = "{:.1f}{}".format(m * scale, unit)
    if len(values) > 1:
        text += " ({:.1f}-{:.1f})".format(min(values) * scale, max(values) * scale)
    return m, text


def has_command(cli, name):
    return subprocess.run([cli, name, "--help"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def measure(cli, modsim, runs):
    sim = Simulator(modsim)
    results = []
    try:
        for name, args in ROWS:
            if not has_command(cli, args[0]):
                print("bench_cli: %s: varen-cli has no command '%s' yet; left out" % (name, args[0]))
                continue
            program = cli_args(cli, sim, args)
            commands = capture(sim, program)
            anchor = anchor_args(sim, commands)
            command_bytes = sum(len(c) + 2 for c in commands)
            row = {"measure": name, "commands": commands, "commandBytes": command_bytes,
                   "programWallS": [], "anchorWallS": [], "programStartupS": [], "anchorStartupS": [],
                   "replyBytes": [], "anchorReplyBytes": []}
            for run in range(runs):
                pair = [("program", program), ("anchor", anchor)]
                for who, argv in pair if run % 2 == 0 else reversed(pair):
                    wall, reply = timed(sim, argv)
                    row[who + "WallS"].append(wall)
                    row["replyBytes" if who == "program" else "anchorReplyBytes"].append(reply)
                    row[who + "StartupS"].append(startup(sim, argv))
            row["lineBytes"] = command_bytes + statistics.median(row["replyBytes"])
            row["lineTimeS"] = row["lineBytes"] * BITS_PER_BYTE / BAUD
            results.append(row)
    finally:
        sim.stop()
    return results


def table_rows(results):
    rows = []
    for r in results:
        line = r["lineTimeS"]
        v, t = figure(r["programWallS"])
        a, at = figure(r["anchorWallS"])
        same = "" if statistics.median(r["anchorReplyBytes"]) == statistics.median(r["replyBytes"]) else \
            " (other reply bytes!)"
        rows.append({
            "measure": r["measure"] + ", process start to exit",
            "program": t,
            "anchor": "pyserial " + at + same,
            "target": "<= {:.1f} ms (line time {:.1f} ms of {:.0f} bytes + 10 %), below pyserial".format(
                line * WALL_MARGIN * 1000, line * 1000, r["lineBytes"]),
            "met": "yes" if v <= line * WALL_MARGIN and v < a else "no",
        })
        v, t = figure(r["programStartupS"])
        a, at = figure(r["anchorStartupS"])
        rows.append({
            "measure": r["measure"] + ", start to first command byte on the line",
            "program": t,
            "anchor": "pyserial " + at,
            "target": "< {:.0f} ms, below pyserial".format(STARTUP_TARGET_S * 1000),
            "met": "yes" if v < STARTUP_TARGET_S and v < a else "no",
        })
    return rows


def print_table(rows, runs):
    header = {"measure": "measure", "program": "varen-cli", "anchor": "anchor", "target": "target", "met": "met"}
    keys = list(header)
    widths = [max(len(r[k]) for r in rows + [header]) for k in keys]
    print("Figures: median of {} run{} each (varen-cli and the pyserial loop in turns), at {} baud".format(
        runs, "" if runs == 1 else "s", BAUD))
    print("| " + " | ".join(header[k].ljust(w) for k, w in zip(keys, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(r[k].ljust(w) for k, w in zip(keys, widths)) + " |")


def main():
    parser = argparse.ArgumentParser(description="varen-cli beside a pyserial loop on a paced simulator")
    parser.add_argument("--cli", required=True)
    parser.add_argument("--modsim", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs takes a count of runs, 1 or more")
    results = measure(args.cli, args.modsim, args.runs)
    rows = table_rows(results)
    print_table(rows, args.runs)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"runs": args.runs, "results": results, "rows": rows}, f, indent=1)
            f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
