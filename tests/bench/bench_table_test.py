#!/usr/bin/python3
"""The table of scripts/bench.sh (bench/bench_table.py) from a results folder
in which a run failed: the run is noted with the other failures, its files
(written before it failed) are left out of the medians, and the heading says
how many runs completed; with no failure there is no note.

    bench_table_test.py SOURCE_DIR
"""
import json, os, subprocess, sys, tempfile

TABLE = os.path.join(sys.argv[1], "bench", "bench_table.py")

RUN2 = "run 2 failed: pyserial_loop exited with status 1: pyserial_loop: no reply to v 00 00 0100"
PAGES = "bench_pages exited with status 1: bench_pages: Error: timed out after 60000 ms waiting for the stack view's live data"

# [name, {file: content}, lines the output has, texts it does not have, the CPU row's figure]
CASES = [
    ("every run completed",
     {"program-1.json": {"cpuRefresh": 10.0}, "program-2.json": {"cpuRefresh": 14.0},
      "anchor-1.json": {"cpuRefresh": 2.0}, "anchor-2.json": {"cpuRefresh": 2.0}},
     ["Figures: median of 2 runs each (program and anchor in turns)"],
     ["failed", "completed"], "12.0 % (10.0-14.0)"),
    ("run 2 failed after the program's figures, and the page benchmark",
     {"program-1.json": {"cpuRefresh": 10.0}, "program-2.json": {"cpuRefresh": 90.0},
      "program-3.json": {"cpuRefresh": 12.0}, "anchor-1.json": {"cpuRefresh": 2.0},
      "anchor-3.json": {"cpuRefresh": 3.0}, "failed-run-2.txt": RUN2, "failed-bench_pages.txt": PAGES},
     ["Figures: median of 2 runs each (program and anchor in turns); 2 of 3 runs completed", RUN2, PAGES],
     ["90.0"], "11.0 % (10.0-12.0)"),
]

failed = False
for name, files, lines, absent, want in CASES:
    with tempfile.TemporaryDirectory() as folder:
        for file, content in files.items():
            with open(os.path.join(folder, file), "w", encoding="utf-8") as f:
                f.write(json.dumps(content) if file.endswith(".json") else content + "\n")
        run = subprocess.run(["/usr/bin/python3", TABLE, folder], capture_output=True, text=True)
    out = run.stdout.splitlines()
    problems = []
    if run.returncode != 0:
        problems.append("exit status %d: %s" % (run.returncode, run.stderr.strip()))
    problems += ["no line %r" % line for line in lines if line not in out]
    problems += ["%r shown" % text for text in absent if text in run.stdout]
    cpu = [row for row in out if row.startswith("| CPU, program")]
    if not cpu or want not in cpu[0]:
        problems.append("CPU row is not the median of the completed runs, %s: %r" % (want, cpu))
    if problems:
        failed = True
        print("FAIL: %s:\n  %s\n%s" % (name, "\n  ".join(problems), run.stdout))
    else:
        print("PASS: " + name)
sys.exit(1 if failed else 0)
