#!/usr/bin/python3
"""varen-cli status of a full 372-KMX stack (the simulator with
kmx-all-cards.json, paced at 115200 baud) against the line time of what it
reads, and the time from the program's start to its first command on the
line.

  /usr/bin/python3 bench/bench_cli_status.py --modsim BUILD/tools/modsim/varen-modsim \\
      --cli BUILD/tools/varen-cli/varen-cli [--runs N] [--baud 115200]

Each run is traced (strace -ff with seccomp filtering, so that only the
traced calls stop the program): the first write on the port after execve,
and the bytes written to and read from it. The line time is those bytes at
10 bits a byte; the simulator paces only what it sends, so the received
bytes' line time is the floor a run can reach. The elapsed time is taken
again without strace. Figures are the median of the runs.
"""
import argparse, glob, os, re, statistics, subprocess, sys, tempfile, time

EVENT = re.compile(r"(\d+\.\d+) (\w+)\((.*)\) += (-?\d+)")


def trace(cli, port_dir, port, baud, folder):
    prefix = os.path.join(folder, "trace")
    for f in glob.glob(prefix + ".*"):
        os.remove(f)
    subprocess.run(["strace", "-ff", "--seccomp-bpf", "-ttt", "-e", "trace=execve,openat,write,read,exit_group", "-o", prefix,
                    cli, "--port-dir", port_dir, "--baud", str(baud), "status", port],
                   stdout=subprocess.DEVNULL, check=True)
    events = []
    for f in glob.glob(prefix + ".*"):
        for line in open(f, encoding="latin-1"):
            m = EVENT.match(line)
            if m:
                events.append((float(m.group(1)), m.group(2), m.group(3), int(m.group(4))))
            elif re.match(r"\d+\.\d+ exit_group", line):
                events.append((float(line.split()[0]), "exit_group", "", 0))
    events.sort()
    start = next(t for t, call, _, _ in events if call == "execve")
    fd = next(rv for _, call, args, rv in events if call == "openat" and re.search(r'/%s"' % port, args))
    sent = received = 0
    first = None
    for t, call, args, rv in events:
        if call in ("write", "read") and args.startswith("%d," % fd) and rv > 0:
            if call == "write":
                sent += rv
                first = first if first is not None else t
            else:
                received += rv
    end = max(t for t, call, _, _ in events if call == "exit_group")
    return {"first_ms": (first - start) * 1000, "sent": sent, "received": received, "traced_s": end - start}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--modsim", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baud", type=int, default=115200)
    a = parser.parse_args()
    profile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "modsim", "profiles", "kmx-all-cards.json")
    with tempfile.TemporaryDirectory() as folder:
        ports = os.path.join(folder, "ports")
        os.mkdir(ports, 0o700)
        sim = subprocess.Popen([a.modsim, "--board", "kmx", "--port", "230", "--port-dir", ports, "--profile", profile,
                                "--line-rate", str(a.baud)], stdout=subprocess.PIPE, text=True)
        try:
            port = sim.stdout.readline().split()[0]
            traced = [trace(a.cli, ports, port, a.baud, folder) for _ in range(a.runs)]
            elapsed = []
            for _ in range(a.runs):
                t = time.monotonic()
                subprocess.run([a.cli, "--port-dir", ports, "--baud", str(a.baud), "status", port], stdout=subprocess.DEVNULL, check=True)
                elapsed.append(time.monotonic() - t)
        finally:
            sim.terminate()
            sim.wait()
    byte_s = 10.0 / a.baud
    sent = statistics.median(r["sent"] for r in traced)
    received = statistics.median(r["received"] for r in traced)
    line_s = (sent + received) * byte_s
    received_s = received * byte_s
    wall = statistics.median(elapsed)
    first = statistics.median(r["first_ms"] for r in traced)
    print("varen-cli status, 372-KMX kmx-all-cards at %d baud, %d runs (median):" % (a.baud, a.runs))
    print("  bytes on the line: %d sent, %d received; line time %.3f s (received %.3f s)" % (sent, received, line_s, received_s))
    print("  elapsed %.3f s (traced %.3f s): %+.1f %% of the line time, %+.1f %% of the received bytes' (target: within 10 %%)"
          % (wall, statistics.median(r["traced_s"] for r in traced), (wall / line_s - 1) * 100, (wall / received_s - 1) * 100))
    print("  start to first command on the line: %.1f ms (target: under 50 ms)" % first)
    return 0 if wall <= 1.1 * line_s and first < 50 else 1


if __name__ == "__main__":
    sys.exit(main())
