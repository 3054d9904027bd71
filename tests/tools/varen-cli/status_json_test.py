#!/usr/bin/python3
"""varen-cli status --json against its documented schema (docs/
varen-cli-status.schema.json, with Debian's python3-jsonschema), and against
the report that status-report.js makes under node for the same board: the
simulator's registers, read whole afterwards over the same pseudo-terminal
(python3-serial), answer the node report's commands.

    status_json_test.py BUILD_DIR SOURCE_DIR NODE

The simulator's clock runs a thousand times slower than real time, so its
counters hold still between the two reads.
"""
import copy, json, os, subprocess, sys, tempfile

import jsonschema  # python3-jsonschema
import serial  # python3-serial

BUILD, SOURCE, NODE = sys.argv[1:4]
MODSIM = os.path.join(BUILD, "tools", "modsim", "varen-modsim")
CLI = os.path.join(BUILD, "tools", "varen-cli", "varen-cli")
PROFILES = os.path.join(SOURCE, "tools", "modsim", "profiles")
TEST_PROFILES = os.path.join(SOURCE, "tests", "tools", "varen-cli", "profiles")

# [simulator board, profile or None, --board or None (told from the board)]
CASES = [
    ("kmx", os.path.join(PROFILES, "kmx-all-cards.json"), "kmx"),
    ("kmx", None, None),
    ("kmx", os.path.join(PROFILES, "revision9.json"), "kmx"),
    ("kmx", os.path.join(PROFILES, "no-optical-module.json"), "kmx"),
    ("kmx", os.path.join(TEST_PROFILES, "far-board-absent.json"), "kmx"),
    ("kmx", os.path.join(PROFILES, "media-converter.json"), "kmx"),
    ("wqn2", None, None),
    ("wqn2", os.path.join(PROFILES, "wqn2-console-non-msa.json"), "wqn2"),
    ("wqn2", os.path.join(PROFILES, "wqn2-remote-non-msa.json"), "wqn2"),
    ("wqn2", os.path.join(PROFILES, "wqn2-no-second-sfp.json"), None),
    ("mcx", None, None),
    ("mcx", os.path.join(PROFILES, "mcx-voltage-warning.json"), "mcx"),
]


def command(line, text):
    """One command's reply: its data line, or None when it failed."""
    line.write((text + "\r\n").encode())
    reply = line.read_until(b">").decode("latin-1")
    parts = reply.split("\r\n")
    if len(parts) < 3:
        raise RuntimeError("no reply to %r: %r" % (text, reply))
    data = parts[2].split("\r")[0]
    return data if parts[1] == "COMMAND SUCCESSFUL" else None


def table(tty, board):
    """The board's registers as statusreport.mjs tableLine takes them."""
    line = serial.Serial(tty, timeout=5)
    try:
        words = {w: command(line, w) for w in ("z", "i", "t")}
        pages = {}
        segments = {"kmx": {"00": list(range(0x38, 0x72))}, "wqn2": {"01": [0x57], "02": [0x50, 0x51, 0x58, 0x59]},
                    "mcx": {}}[board]
        for segment, numbers in segments.items():
            if segment != "00":
                command(line, "u 77,%s." % segment)
            pages[segment] = {}
            for p in numbers:
                data = command(line, "v %02X 00 0100" % p)
                if data:
                    pages[segment]["%02X" % p] = data
        return {"pages": pages, "words": words}
    finally:
        line.close()


def main():
    schema = json.load(open(os.path.join(SOURCE, "docs", "varen-cli-status.schema.json")))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failures = []
    families = set()
    for number, (board, profile, given) in enumerate(CASES):
        what = "%s %s %s" % (board, os.path.basename(profile) if profile else "built-in", given or "(told)")
        args = [MODSIM, "--board", board, "--port", str(201 + number), "--time-scale", "0.001"]
        if profile:
            args += ["--profile", profile]
        sim = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        try:
            port, tty = sim.stdout.readline().split()
            cli = [CLI, "status", "--json", port] + (["--board", given] if given else [])
            run = subprocess.run(cli, capture_output=True, text=True, timeout=60)
            if run.returncode != 0:
                failures.append("%s: exit %d: %s" % (what, run.returncode, run.stderr))
                continue
            report = json.loads(run.stdout)
            families.add(report["family"])
            errors = sorted(validator.iter_errors(report), key=lambda e: list(e.absolute_path))
            for e in errors:
                failures.append("%s: not as the schema says at %s: %s" % (what, "/".join(map(str, e.absolute_path)), e.message))
            board_table = table(tty, board)
        finally:
            sim.terminate()
            sim.wait()
        node = subprocess.run([NODE, os.path.join(SOURCE, "tests", "tools", "varen-cli", "status-report-node.mjs")],
                              input=json.dumps({"board": given, "port": port, "table": board_table}),
                              capture_output=True, text=True, timeout=60)
        if node.returncode != 0:
            failures.append("%s: node: %s" % (what, node.stderr))
            continue
        expected = json.loads(node.stdout)
        if expected["report"] != report:
            failures.append("%s: varen-cli and the report under node differ:\n%s\n%s" %
                            (what, json.dumps(report, sort_keys=True), json.dumps(expected["report"], sort_keys=True)))
        # The schema holds the report to its form: a value out of it is refused.
        broken = copy.deepcopy(report)
        broken["boards"][0]["rails"][0]["verdict"] = "fine"
        if validator.is_valid(broken):
            failures.append("%s: the schema takes a verdict 'fine'" % what)
        print("ok", what)
    if families != {"372-KMX", "372-WQN2", "372-MCX"}:
        failures.append("families reported: %s" % sorted(families))
    for f in failures:
        print("FAIL", f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
