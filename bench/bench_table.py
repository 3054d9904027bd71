#!/usr/bin/python3
"""Prints the table of scripts/bench.sh from the figures its benchmarks left
in one folder: program-N.json (bench_system.mjs), anchor-N.json
(pyserial_loop.py), roundtrip-N.json (bench_roundtrip, Google Benchmark's
JSON), pages.json (bench_pages.mjs), soak.json (bench_system.mjs --soak) and
cli.json (bench_cli.py, its rows as it made them).
Each figure is the median of the runs; with more than one run its range
follows in brackets.

What failed, scripts/bench.sh notes in failed-NAME.txt, one line each: a run
(failed-run-N.txt, "run N failed: ..."), whose files are left out of the
medians, or a benchmark outside the runs. The table heads its rows with these
notes and says how many of the runs completed.

  /usr/bin/python3 bench/bench_table.py FOLDER
"""

import glob
import json
import os
import re
import statistics
import sys


def run_number(path):
    """N of a run's file (program-N.json, failed-run-N.txt), else None."""
    m = re.search(r"-(\d+)\.[a-z]+$", os.path.basename(path))
    return int(m.group(1)) if m else None


def load(folder, pattern, failed_runs=()):
    """The JSON files matching pattern, in run order, but for the failed runs'."""
    out = []
    paths = sorted(glob.glob(os.path.join(folder, pattern)), key=lambda p: (run_number(p) or 0, p))
    for path in paths:
        if run_number(path) in failed_runs:
            continue
        with open(path, encoding="utf-8") as f:
            out.append(json.load(f))
    return out


def failures(folder):
    """The notes of what failed: ({run number, ...}, [note lines]), runs first in their order."""
    runs, notes = set(), []
    paths = glob.glob(os.path.join(folder, "failed-*.txt"))
    paths.sort(key=lambda p: (run_number(p) is None, run_number(p) or 0, p))
    for path in paths:
        with open(path, encoding="utf-8") as f:
            notes.append(f.read().strip() or os.path.basename(path))
        if os.path.basename(path).startswith("failed-run-") and run_number(path) is not None:
            runs.add(run_number(path))
    return runs, notes


def values(records, key):
    return [r[key] for r in records if r.get(key) is not None]


def round_trips(records, counter="round_trips_per_s"):
    out = []
    for r in records:
        for b in r.get("benchmarks", []):
            if counter in b:
                out.append(b[counter])
    return out


def figure(vals, fmt, unit=""):
    if not vals:
        return None, "-"
    m = statistics.median(vals)
    text = fmt.format(m) + unit
    if len(vals) > 1:
        text += " (" + fmt.format(min(vals)) + "-" + fmt.format(max(vals)) + ")"
    return m, text


def verdict(value, ok):
    if value is None:
        return "-"
    return "yes" if ok(value) else "no"


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: bench_table.py FOLDER")
    folder = sys.argv[1]
    failed_runs, notes = failures(folder)
    program = load(folder, "program-*.json", failed_runs)
    anchor = load(folder, "anchor-*.json", failed_runs)
    pages = load(folder, "pages.json")
    soak = load(folder, "soak.json")
    trips = round_trips(load(folder, "roundtrip-*.json", failed_runs))
    bare = round_trips(load(folder, "roundtrip-*.json", failed_runs), "bare_round_trips_per_s")

    rows = []

    def row(measure, prog, anch, target, met):
        rows.append((measure, prog, anch, target, met))

    v, t = figure(values(program, "cpuRefresh"), "{:.1f}", " %")
    _, a = figure(values(anchor, "cpuRefresh"), "{:.1f}", " %")
    row("CPU, program + web engine, stack view refresh at 115200", t, "pyserial " + a, "< 15 % of one core",
        verdict(v, lambda x: x < 15))

    v, t = figure(values(program, "cpuRecording"), "{:.1f}", " %")
    row("CPU while a continuous log records", t, "-", "< 20 %", verdict(v, lambda x: x < 20))

    v, t = figure(values(program, "turnaroundMs"), "{:.2f}", " ms")
    _, a = figure(values(anchor, "turnaroundMs"), "{:.2f}", " ms")
    row("prompt out -> next command in (median, strace on the simulator)", t, "pyserial " + a, "< 1 ms",
        verdict(v, lambda x: x < 1))

    v, t = figure(values(program, "efficiency"), "{:.3f}")
    worst = values(program, "efficiencyWorst10s")
    recording = values(program, "efficiencyRecording")
    if worst:
        t += "; worst 10 s {:.3f}".format(min(worst))
    if recording:
        t += "; recording {:.3f}".format(statistics.median(recording))
    _, a = figure(values(anchor, "efficiency"), "{:.3f}")
    row("stack view refresh efficiency at 115200, paced reply bytes", t, "pyserial " + a, ">= 0.98",
        verdict(v, lambda x: x >= 0.98))

    v, t = figure(values(pages, "replyP95Ms"), "{:.2f}", " ms")
    saves = values(pages, "storeSaveP95Ms")
    if saves:
        t += "; store save p95 {:.2f} ms".format(saves[0])
    row("page reply handling with a full store, p95", t, "-", "< 0.5 ms", verdict(v, lambda x: x < 0.5))

    v, t = figure(trips, "{:,.0f}", "/s")
    va, a = figure(values(anchor, "roundTripsPerS"), "{:,.0f}", "/s")
    if v is not None and va:
        t += "; {:.2f}x pyserial".format(v / va)
    vb, b = figure(bare, "{:,.0f}", "/s")
    if vb is not None:
        a += "; bare loop on the pty (the line's ceiling) " + b
        if va:
            a += " = {:.2f}x pyserial".format(vb / va)
    row("unpaced whole-page round trips through the console", t, "pyserial " + a, ">= 2x pyserial",
        verdict(v if va else None, lambda x: x >= 2 * va))

    v, t = figure(values(program, "startupS"), "{:.2f}", " s")
    _, a = figure(values(anchor, "startupS"), "{:.2f}", " s")
    row("process start -> first live value on the stack view", t, "one-shot read " + a, "< 2.5 s",
        verdict(v, lambda x: x < 2.5))

    if soak:
        s = soak[0]
        minutes = s["soakSeconds"] / 60
        mb = lambda mib: mib * 1.048576
        if "ownGrowthMiB" in s:
            # Private memory (heaps, shared buffers) is what a leak grows; all
            # of RSS is shown beside it (it swings as the kernel drops and
            # reads again the clean pages of mapped files).
            t = "private {:+.1f} MB ({:.0f} MB at {:g} min, {:.0f} MB at the end); RSS {:+.1f} MB".format(
                mb(s["ownGrowthMiB"]), mb(s["ownRefMiB"]), s["rssRefMinute"], mb(s["ownEndMiB"]), mb(s["rssGrowthMiB"]))
            growth = mb(s["ownGrowthMiB"])
        else:
            t = "{:+.1f} MB ({:.0f} MB at {:g} min, {:.0f} MB at the end)".format(
                mb(s["rssGrowthMiB"]), mb(s["rssRefMiB"]), s["rssRefMinute"], mb(s["rssEndMiB"]))
            growth = mb(s["rssGrowthMiB"])
        row("memory of all processes over {:g} min of refresh".format(minutes), t, "-",
            "within +10 MB of the 10-min value", verdict(growth, lambda x: x <= 10))

    for cli in load(folder, "cli.json"):
        for r in cli.get("rows", []):
            row("varen-cli: " + r["measure"], r["program"], r["anchor"], r["target"], r["met"])

    header = ("measure", "program", "anchor", "target", "met")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    runs = len(program)
    heading = "Figures: median of {} run{} each (program and anchor in turns)".format(runs, "" if runs == 1 else "s")
    if failed_runs:
        heading += "; {} of {} runs completed".format(runs, runs + len(failed_runs))
    print(heading)
    for note in notes:
        print(note)
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")


if __name__ == "__main__":
    main()
