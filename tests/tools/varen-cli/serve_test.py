#!/usr/bin/env python3
"""varen-cli serve scraped by a real Prometheus server (Debian's prometheus).

Eight simulators (372-KMX, 372-WQN2 and 372-MCX; one 372-KMX whose inbound
power ramps down fast) are served by one exporter; a private Prometheus with
the shipped alerting rules scrapes it every second. Through Prometheus's
query API: every module's series are there with the values `varen-cli status`
reads from the same simulator, the ramp falls, the shipped low-power alert
fires, and a simulator killed and started again turns only its own varen_up
to 0 and back. promtool checks a scrape and the shipped rules.

usage: serve_test.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

BUILD, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
CLI = os.path.join(BUILD, "tools/varen-cli/varen-cli")
MODSIM = os.path.join(BUILD, "tools/modsim/varen-modsim")
EXPORTER = os.path.join(SOURCE, "tools/varen-cli/exporter")
RAMP = os.path.join(SOURCE, "tests/tools/varen-cli/fixtures/rx-ramp.json")
ALL_CARDS = os.path.join(SOURCE, "tools/modsim/profiles/kmx-all-cards.json")

# name, board, port, simulator arguments
MODULES = [
    ("kmx-1", "kmx", 241, ["--profile", ALL_CARDS]),
    ("kmx-2", "kmx", 242, []),
    ("ramp", "kmx", 243, ["--profile", RAMP, "--time-scale", "3600"]),
    ("wqn-1", "wqn2", 244, []),
    ("wqn-2", "wqn2", 245, []),
    ("wqn-3", "wqn2", 246, []),
    ("mcx-1", "mcx", 247, []),
    ("mcx-2", "mcx", 248, []),
]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_simulator(board, port, extra):
    # Paced as a real line at 115200 baud is.
    sim = subprocess.Popen([MODSIM, "--board", board, "--port", str(port), "--line-rate", "115200"] + extra,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = sim.stdout.readline()
    assert line.startswith("COM%d " % port), "simulator did not start: " + line
    return sim


def wait_for(what, test, seconds):
    """test()'s first true value within the time; None, saying so, when there was none."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            value = test()
            if value:
                return value
        except OSError:
            pass
        time.sleep(0.1)  # the poll's interval
    print("waited %d s for %s: it did not happen" % (seconds, what), flush=True)
    return None


def query(prom, expr):
    url = "http://%s/api/v1/query?%s" % (prom, urllib.parse.urlencode({"query": expr}))
    with urllib.request.urlopen(url, timeout=5) as r:
        data = json.load(r)
    return data["data"]["result"]


def value_of(prom, expr):
    result = query(prom, expr)
    return float(result[0]["value"][1]) if len(result) == 1 else None


def status(port):
    out = subprocess.run([CLI, "status", "--json", "COM%d" % port], capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def main():
    work = tempfile.mkdtemp(prefix="serve-test.", dir=os.environ.get("VAREN_TEST_ROOT"))
    sims = {}
    procs = []
    try:
        for name, board, port, extra in MODULES:
            sims[name] = start_simulator(board, port, extra)
        # What the pages' report reads from each simulator, before the
        # exporter holds the ports.
        reports = {name: status(port) for name, _, port, _ in MODULES if name != "ramp"}

        # A configuration that cannot be used is refused at start, with its
        # line and the reason.
        bad = os.path.join(work, "bad.toml")
        with open(bad, "w") as f:
            f.write('[[module]]\nname = "a"\nport = "COM241"\nboard = "pbu"\n')
        refused = subprocess.run([CLI, "serve", "--config", bad], capture_output=True, text=True, timeout=30)
        check(refused.returncode == 5 and bad + ":4: board 'pbu' is not kmx, wqn2 or mcx" in refused.stderr,
              "a bad configuration is refused at start: %d %s" % (refused.returncode, refused.stderr.strip()))

        config = os.path.join(work, "exporter.toml")
        with open(config, "w") as f:
            for name, board, port, _ in MODULES:
                f.write('[[module]]\nname = "%s"\nport = "COM%d"\nboard = "%s"\nlabels = { rack = "r%d" }\n\n'
                        % (name, port, board, port % 2))
            # A module on a port nobody offers, whose name holds a line end:
            # its log lines stay one line each.
            f.write('[[module]]\nname = "ghost\\nvaren-cli: kmx-1 (COM241) answers"\nport = "COM250"\nboard = "kmx"\n')
        exporter_address = "127.0.0.1:%d" % free_port()
        exporter = subprocess.Popen([CLI, "--timeout", "1", "serve", "--config", config, "--listen", exporter_address],
                                    stderr=open(os.path.join(work, "exporter.log"), "w"))
        procs.append(exporter)

        prom_address = "127.0.0.1:%d" % free_port()
        rules = os.path.join(EXPORTER, "varen-rules.yml")
        with open(os.path.join(work, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "rule_files:\n  - %s\n"
                    "scrape_configs:\n  - job_name: varen\n    static_configs:\n      - targets: ['%s']\n"
                    % (rules, exporter_address))
        prom = subprocess.Popen(["prometheus", "--config.file=" + os.path.join(work, "prometheus.yml"),
                                 "--storage.tsdb.path=" + os.path.join(work, "data"),
                                 "--web.listen-address=" + prom_address],
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "prometheus.log"), "w"))
        procs.append(prom)

        # A scrape, as promtool sees it.
        scrape = wait_for("scrape", lambda: urllib.request.urlopen("http://%s/metrics" % exporter_address,
                                                                      timeout=2).read(), 20)
        check(scrape is not None, "the exporter answers /metrics")
        lint = subprocess.run(["promtool", "check", "metrics"], input=scrape, capture_output=True)
        check(lint.returncode == 0, "promtool check metrics passes on a scrape " + lint.stdout.decode() + lint.stderr.decode())
        lint = subprocess.run(["promtool", "check", "rules", rules], capture_output=True, text=True)
        check(lint.returncode == 0, "promtool check rules passes on the shipped rules " + lint.stdout + lint.stderr)

        up = wait_for("all up", lambda: value_of(prom_address, "count(varen_up == 1)") == 8, 60)
        check(up, "Prometheus sees all eight modules up")

        # The report's values, through Prometheus.
        for name, report in reports.items():
            for board in report["boards"]:
                if not board["present"] or board["position"] is not None:
                    continue
                side = ',side="%s"' % board["side"] if board["side"] else ""
                for rail in board["rails"]:
                    if rail["value"] is None:
                        continue
                    got = value_of(prom_address, 'varen_supply_volts{module="%s"%s,rail="%s",slot=""}'
                                   % (name, side, rail["name"]))
                    check(got is not None and abs(got - rail["value"]) < 1e-6,
                          "%s %s rail %s: %s V (status says %s)" % (name, board["side"], rail["name"], got, rail["value"]))
                for optic in board["optical_modules"]:
                    m = optic["rx_power"]
                    if not optic["fitted"] or m["value"] is None:
                        continue
                    got = value_of(prom_address, 'varen_optical_rx_power_dbm{module="%s"%s,optic="%s",slot=""}'
                                   % (name, side, optic["name"]))
                    check(got is not None and abs(got - m["value"]) < 1e-6,
                          "%s %s %s receive power: %s dBm (status says %s)" % (name, board["side"], optic["name"], got, m["value"]))
            check(len(query(prom_address, '{module="%s"}' % name)) > 20, name + " has its series")

        # The ramp falls, and the shipped rule fires once it passes the
        # optical module's own low warning limit.
        rx = 'varen_optical_rx_power_dbm{module="ramp",side="near"}'
        first = wait_for("ramp", lambda: value_of(prom_address, rx), 20)

        def fallen():
            v = value_of(prom_address, rx)
            return v if v is not None and first is not None and v < first - 1 else None
        later = wait_for("ramp falls", fallen, 20)
        check(first is not None and later is not None and later < first - 1,
              "the ramped receive power falls: %s then %s dBm" % (first, later))
        falling = value_of(prom_address, "deriv(%s[10s])" % rx)
        check(falling is not None and falling < 0, "its derivative is negative: %s dBm/s" % falling)

        def alert_firing():
            with urllib.request.urlopen("http://%s/api/v1/alerts" % prom_address, timeout=5) as r:
                alerts = json.load(r)["data"]["alerts"]
            return [a for a in alerts if a["labels"].get("alertname") == "VarenReceivePowerBelowWarning"
                    and a["state"] == "firing"]
        fired = wait_for("alert", alert_firing, 150)
        check(bool(fired) and all(a["labels"]["module"] == "ramp" for a in fired),
              "VarenReceivePowerBelowWarning fires for the ramp, and only for it: %s"
              % [a["labels"].get("module") for a in fired or []])

        # The cards of kmx-1's stack were never reported absent: until its
        # first rounds read them they have no series at all.
        wait_for("cards", lambda: len(query(prom_address, 'varen_board_present{module="kmx-1",slot!=""}')) == 8, 30)
        cards = query(prom_address, 'min_over_time(varen_board_present{module="kmx-1",slot!=""}[10m])')
        check(len(cards) == 8 and all(float(c["value"][1]) == 1 for c in cards),
              "kmx-1's eight cards read present in every scrape since the start: %s"
              % {c["metric"]["side"] + " " + c["metric"]["slot"]: c["value"][1] for c in cards})

        # The module nobody answers for is logged under its name escaped.
        ghost = wait_for("ghost logged", lambda: "ghost\\nvaren-cli: kmx-1 (COM241) answers (COM250)" in
                         open(os.path.join(work, "exporter.log")).read(), 20)
        forged = [l for l in open(os.path.join(work, "exporter.log")).read().splitlines()
                  if l.startswith("varen-cli: kmx-1 (COM241) answers (COM250)")]
        check(ghost and not forged, "a module name with a line end in it is logged escaped, on one line: %s" % forged)

        # One simulator killed: only its varen_up goes to 0; started again, it
        # is read again.
        sims["wqn-2"].terminate()
        sims["wqn-2"].wait()
        down = wait_for("down", lambda: value_of(prom_address, 'varen_up{module="wqn-2"}') == 0, 30)
        check(down, "wqn-2's varen_up turns 0 once its simulator is gone")
        check(value_of(prom_address, "count(varen_up == 1)") == 7, "the other seven stay up")
        check(not query(prom_address, 'varen_supply_volts{module="wqn-2"}'), "wqn-2's decoded series go stale")
        # It comes back with noise on its line before every reply: read as before.
        sims["wqn-2"] = start_simulator("wqn2", 245, ["--fault", "garbage:#~\\x00\\xffnoise\\r\\n"])
        back = wait_for("back", lambda: value_of(prom_address, 'varen_up{module="wqn-2"}') == 1, 30)
        check(back, "wqn-2 is up again after its simulator returns")
        check(wait_for("wqn-2's values", lambda: query(prom_address, 'varen_supply_volts{module="wqn-2"}'), 30),
              "wqn-2's values come back through the noise on its line")

        # One simulator stopped (a module that stalls): only its varen_up goes
        # to 0; continued, it answers again.
        sims["mcx-2"].send_signal(signal.SIGSTOP)
        stalled = wait_for("stalled", lambda: value_of(prom_address, 'varen_up{module="mcx-2"}') == 0, 30)
        check(stalled, "mcx-2's varen_up turns 0 while its simulator is stopped")
        check(value_of(prom_address, "count(varen_up == 1)") == 7, "the other seven stay up while mcx-2 stalls")
        sims["mcx-2"].send_signal(signal.SIGCONT)
        resumed = wait_for("resumed", lambda: value_of(prom_address, 'varen_up{module="mcx-2"}') == 1, 30)
        check(resumed, "mcx-2 is up again once its simulator goes on")
        check(exporter.poll() is None, "the exporter never exited")
    finally:
        for p in procs:
            p.terminate()
        for p in procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        for s in sims.values():
            s.terminate()
            s.wait()
        for log in ("exporter.log", "prometheus.log"):
            path = os.path.join(work, log)
            if failures and os.path.exists(path):
                print("---- " + log)
                print(open(path).read()[-4000:])
    if procs and procs[0].returncode not in (0, None):
        check(False, "the exporter ended with status %s on SIGTERM" % procs[0].returncode)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
