#!/usr/bin/python3
"""The anchor of the system benchmark: a plain pyserial loop (Debian's
python3-serial) that runs the 372-KMX stack view's refresh cycle against the
same simulator, paced at 115200 baud, and is measured as bench_system.mjs
measures the program.

  - start-up: opening the port and reading the cycle once, at line rate
  - CPU of this loop (getrusage) over --cpu-seconds, in per cent of one core
  - refresh efficiency: the simulator's paced bytes (its /proc/<pid>/io
    wchar; it sends nothing but replies) in line time over the window's time,
    and the worst 10 s window
  - turnaround: strace on the simulator for --trace-seconds, from its write
    that ends a reply's prompt to its read of the next command; median
  - unpaced whole-page round trips per second (`v 42 00 0100`) against the
    simulator without pacing, over --unpaced-seconds

--commands names the cycle: bench_system.mjs's JSON (its refreshCommands,
what the program's stack view asks for), a JSON list, or one command a line.

  /usr/bin/python3 bench/pyserial_loop.py --modsim build/tools/modsim/varen-modsim \\
      --commands system.json [--cpu-seconds 60] [--trace-seconds 10] [--unpaced-seconds 5] [--json OUT]
"""

import argparse
import json
import os
import re
import resource
import signal
import statistics
import subprocess
import tempfile
import time

import serial

BAUD = 115200
BITS_PER_BYTE = 10
PROMPT = b"Model372>"
WHOLE_PAGE = "v 42 00 0100"


def load_commands(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        data = json.loads(text)
    except ValueError:
        data = [line for line in text.splitlines() if line.strip()]
    if isinstance(data, dict):
        data = data.get("refreshCommands")
    if not data:
        raise SystemExit("pyserial_loop: no refresh commands in " + path)
    return [(c.strip() + "\r\n").encode() for c in data]


class Simulator:
    """varen-modsim playing a 372-KMX on a port directory of its own."""

    def __init__(self, modsim, paced):
        self.dir = tempfile.TemporaryDirectory(prefix="varen-bench-pyserial-")
        args = [modsim, "--board", "kmx", "--port", "201", "--port-dir", self.dir.name]
        if paced:
            args += ["--line-rate", str(BAUD)]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        announce = self.process.stdout.readline().split()
        if len(announce) != 2:
            self.stop()
            raise SystemExit("pyserial_loop: varen-modsim did not announce its port")
        self.slave = announce[1]
        self.pid = self.process.pid

    def wchar(self):
        with open("/proc/%d/io" % self.pid, encoding="ascii") as f:
            return int(re.search(r"^wchar:\s*(\d+)", f.read(), re.M).group(1))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(10)
        self.dir.cleanup()


def transact(port, command):
    port.write(command)
    reply = bytearray()
    while not reply.endswith(PROMPT):
        chunk = port.read(port.in_waiting or 1)
        if not chunk:
            raise SystemExit("pyserial_loop: no reply to " + command.decode().strip())
        reply += chunk
    return reply


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def efficiency(a, b):
    return (b[1] - a[1]) * BITS_PER_BYTE / BAUD / (b[0] - a[0])


def parse_trace(text):
    """prompt-out -> next-command-in times (ms) from strace -ttt output."""
    row = re.compile(r'^\d+\s+(\d+\.\d+) (read|write)\((\d+), "((?:[^"\\]|\\.)*)"(?:\.\.\.)?, \d+\) = (\d+)')
    tails, prompt_at, gaps = {}, {}, []
    for line in text.splitlines():
        m = row.match(line)
        if not m or m.group(5) == "0":
            continue
        t, call, fd, data = float(m.group(1)), m.group(2), m.group(3), m.group(4)
        if call == "write":
            tails[fd] = (tails.get(fd, "") + data)[-64:]
            if tails[fd].endswith(PROMPT.decode()):
                prompt_at[fd] = t
        elif fd in prompt_at:
            gaps.append((t - prompt_at.pop(fd)) * 1000)
    return gaps


def run_paced(modsim, commands, cpu_window, trace_window):
    sim = Simulator(modsim, paced=True)
    try:
        start = time.monotonic()
        port = serial.Serial(sim.slave, BAUD, timeout=5)
        cycle_bytes = sum(len(transact(port, c)) for c in commands)
        startup = time.monotonic() - start

        # CPU and efficiency over the window, whole cycles at a time.
        samples = [(time.monotonic(), sim.wchar())]
        cpu0 = cpu_seconds()
        end = samples[0][0] + cpu_window
        next_sample = samples[0][0] + 1
        while time.monotonic() < end:
            for c in commands:
                transact(port, c)
                now = time.monotonic()
                if now >= next_sample:
                    samples.append((now, sim.wchar()))
                    next_sample += 1
        samples.append((time.monotonic(), sim.wchar()))
        cpu = 100 * (cpu_seconds() - cpu0) / (samples[-1][0] - samples[0][0])
        eff = efficiency(samples[0], samples[-1])
        worst = min((efficiency(samples[i], samples[i + 10]) for i in range(len(samples) - 10)), default=None)

        # Turnaround under strace.
        trace = tempfile.NamedTemporaryFile(prefix="varen-bench-strace-", suffix=".txt", delete=False)
        trace.close()
        strace = subprocess.Popen(["strace", "-f", "-ttt", "-s", "256", "-e", "trace=read,write", "-o", trace.name,
                                   "-p", str(sim.pid)], stderr=subprocess.DEVNULL)
        end = time.monotonic() + trace_window
        while time.monotonic() < end:
            for c in commands:
                transact(port, c)
        strace.send_signal(signal.SIGINT)
        strace.wait(10)
        with open(trace.name, encoding="utf-8", errors="replace") as f:
            gaps = parse_trace(f.read())
        os.unlink(trace.name)
        port.close()
    finally:
        sim.stop()
    return {"startupS": startup, "cycleBytes": cycle_bytes, "cpuRefresh": cpu, "efficiency": eff,
            "efficiencyWorst10s": worst, "turnaroundMs": statistics.median(gaps) if gaps else None,
            "turnarounds": len(gaps)}


def run_unpaced(modsim, window):
    sim = Simulator(modsim, paced=False)
    try:
        port = serial.Serial(sim.slave, BAUD, timeout=5)
        command = (WHOLE_PAGE + "\r\n").encode()
        transact(port, command)
        count = 0
        start = time.monotonic()
        end = start + window
        while time.monotonic() < end:
            transact(port, command)
            count += 1
        rate = count / (time.monotonic() - start)
        port.close()
    finally:
        sim.stop()
    return {"roundTripsPerS": rate}


def main():
    parser = argparse.ArgumentParser(description="pyserial anchor of the system benchmark")
    parser.add_argument("--modsim", required=True)
    parser.add_argument("--commands", required=True)
    parser.add_argument("--cpu-seconds", type=float, default=60)
    parser.add_argument("--trace-seconds", type=float, default=10)
    parser.add_argument("--unpaced-seconds", type=float, default=5)
    parser.add_argument("--json")
    args = parser.parse_args()
    commands = load_commands(args.commands)

    result = run_paced(args.modsim, commands, args.cpu_seconds, args.trace_seconds)
    result.update(run_unpaced(args.modsim, args.unpaced_seconds))
    print("pyserial loop, %d commands a cycle (%d reply bytes):" % (len(commands), result["cycleBytes"]))
    print("  start-up       %.2f s (open and one cycle at line rate)" % result["startupS"])
    print("  CPU            %.1f %% of one core" % result["cpuRefresh"])
    print("  efficiency     %.3f (worst 10 s %s)" % (result["efficiency"], "%.3f" % result["efficiencyWorst10s"]
                                                     if result["efficiencyWorst10s"] is not None else "-"))
    print("  turnaround     %s ms median (%d replies under strace)" % (
        "%.3f" % result["turnaroundMs"] if result["turnaroundMs"] is not None else "-", result["turnarounds"]))
    print("  unpaced        %.0f whole-page round trips/s" % result["roundTripsPerS"])
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(result, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
