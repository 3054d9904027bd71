#!/usr/bin/env python3
"""varen-cli serve at scale: 32 simulated modules (372-KMX, 372-WQN2 and
372-MCX in turn, each paced at 115200 baud) on one service, against the same
service with one module of each board.

Measured over --seconds after --warmup:
  - each module's refresh rate (reads a second, from varen_reads_total), beside
    the single module of its board: within 5 %
  - scrape time of /metrics (median and 95th percentile of --scrapes): < 50 ms
  - the service's memory (RSS and private: RssAnon + RssShmem): < 64 MB
  - the service's CPU, a share of one core: < 20 %

usage: bench_serve.py --build BUILD [--modules 32] [--seconds 30] [--warmup 15] [--json OUT]
(run it in a private port directory: tests/isolate.sh does that)
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

BOARDS = ["kmx", "wqn2", "mcx"]
TICKS = os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def memory_kib(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "RssAnon", "RssShmem"):
                values[key] = int(rest.split()[0])
    return values["VmRSS"], values.get("RssAnon", 0) + values.get("RssShmem", 0)


def scrape(address):
    start = time.perf_counter()
    with urllib.request.urlopen("http://%s/metrics" % address, timeout=5) as r:
        body = r.read().decode()
    return time.perf_counter() - start, body


def reads(body):
    counts = {}
    for line in body.splitlines():
        if line.startswith("varen_reads_total{"):
            labels, value = line.rsplit(" ", 1)
            name = labels.split('module="', 1)[1].split('"', 1)[0]
            counts[name] = float(value)
    return counts


def run(build, modules, seconds, warmup, scrapes, first_port):
    cli = os.path.join(build, "tools/varen-cli/varen-cli")
    modsim = os.path.join(build, "tools/modsim/varen-modsim")
    work = tempfile.mkdtemp(prefix="bench-serve.")
    sims = []
    try:
        config = os.path.join(work, "exporter.toml")
        with open(config, "w") as f:
            for i in range(modules):
                board = BOARDS[i % len(BOARDS)]
                port = first_port + i
                sim = subprocess.Popen([modsim, "--board", board, "--port", str(port), "--line-rate", "115200"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                sim.stdout.readline()
                sims.append(sim)
                f.write('[[module]]\nname = "m%02d-%s"\nport = "COM%d"\nboard = "%s"\n\n' % (i + 1, board, port, board))
        address = "127.0.0.1:%d" % free_port()
        serve = subprocess.Popen([cli, "serve", "--config", config, "--listen", address], stderr=subprocess.DEVNULL)
        try:
            time.sleep(warmup)
            _, body = scrape(address)
            before, cpu0, t0 = reads(body), cpu_seconds(serve.pid), time.time()
            times = []
            interval = seconds / scrapes
            for _ in range(scrapes):
                took, body = scrape(address)
                times.append(took)
                time.sleep(max(0, interval - took))
            after, cpu1, t1 = reads(body), cpu_seconds(serve.pid), time.time()
            rss, private = memory_kib(serve.pid)
        finally:
            serve.terminate()
            serve.wait(timeout=20)
        rates = {name: (after[name] - before.get(name, 0)) / (t1 - t0) for name in after}
        times.sort()
        return {
            "modules": modules,
            "rates": rates,
            "scrapeMedianMs": 1000 * statistics.median(times),
            "scrapeP95Ms": 1000 * times[int(0.95 * (len(times) - 1))],
            "rssMiB": rss / 1024,
            "privateMiB": private / 1024,
            "cpuPercent": 100 * (cpu1 - cpu0) / (t1 - t0),
        }
    finally:
        for s in sims:
            s.terminate()
        for s in sims:
            s.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--modules", type=int, default=32)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--warmup", type=float, default=15)
    parser.add_argument("--scrapes", type=int, default=60)
    parser.add_argument("--json")
    args = parser.parse_args()
    single = run(args.build, len(BOARDS), args.seconds, args.warmup, args.scrapes, 201)
    many = run(args.build, args.modules, args.seconds, args.warmup, args.scrapes, 201)
    base = {name.split("-", 1)[1]: rate for name, rate in single["rates"].items()}
    worst = 0
    print("varen-cli serve, %d paced modules against one of each board:" % args.modules)
    for name, rate in sorted(many["rates"].items()):
        board = name.split("-", 1)[1]
        diff = 100 * (rate - base[board]) / base[board]
        worst = max(worst, abs(diff))
        print("  %-10s %6.2f reads/s  (%+.1f %% of the single %s)" % (name, rate, diff, board))
    print("  largest difference      %.1f %%      (target within 5 %%)" % worst)
    print("  scrape                  median %.1f ms, p95 %.1f ms   (target < 50 ms)"
          % (many["scrapeMedianMs"], many["scrapeP95Ms"]))
    print("  memory                  %.1f MiB RSS, %.1f MiB private   (target < 64 MB)"
          % (many["rssMiB"], many["privateMiB"]))
    print("  CPU                     %.1f %% of one core   (target < 20 %%); with 3 modules %.1f %%"
          % (many["cpuPercent"], single["cpuPercent"]))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"single": single, "many": many, "largestDifferencePercent": worst}, f, indent=1)


if __name__ == "__main__":
    main()
