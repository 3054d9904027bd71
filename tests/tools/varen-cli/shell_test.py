#!/usr/bin/python3
"""varen-cli shell against the simulator: typed on a real pseudo-terminal
(line editing, history, Ctrl-C and Ctrl-D), and fed from a pipe (for
scripts), with the exit status of each failure.

Run by CTest inside tests/isolate.sh (a private HOME and port directory):
  VAREN_CLI=build/tools/varen-cli/varen-cli VAREN_MODSIM=build/tools/modsim/varen-modsim \\
      tests/isolate.sh /usr/bin/python3 tests/tools/varen-cli/shell_test.py
"""

import fcntl
import os
import pty
import select
import signal
import stat
import struct
import subprocess
import termios
import time
import unittest

CLI = os.environ["VAREN_CLI"]
MODSIM = os.environ["VAREN_MODSIM"]
UP = b"\x1b[A"


class Simulator:
    """varen-modsim on a port of its own; args after --board."""

    def __init__(self, port, *args):
        self.process = subprocess.Popen([MODSIM, "--port", str(port)] + list(args), stdout=subprocess.PIPE, text=True)
        announce = self.process.stdout.readline().split()
        if len(announce) != 2:
            self.stop()
            raise RuntimeError("varen-modsim did not announce its port")
        self.port = announce[0]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(10)
        self.process.stdout.close()


class Terminal:
    """varen-cli on the slave side of a pseudo-terminal."""

    def __init__(self, *args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(CLI, [CLI] + list(args))
        self.screen = b""

    def editing(self):
        """Whether the line editor has the terminal: it echoes, the terminal does not."""
        return not termios.tcgetattr(self.fd)[3] & (termios.ECHO | termios.ICANON)

    def asleep(self):
        """Whether the program's main thread is blocked in a system call."""
        with open("/proc/%d/wchan" % self.pid) as f:
            return f.read() not in ("", "0")

    def keys_waiting(self):
        """How many typed bytes the program has not read yet."""
        slave = os.open(os.readlink("/proc/%d/fd/0" % self.pid), os.O_RDWR | os.O_NOCTTY)
        try:
            return struct.unpack("i", fcntl.ioctl(slave, termios.FIONREAD, b"\0" * 4))[0]
        finally:
            os.close(slave)

    def type(self, data, editing=True):
        """Types data, for the line editor unless told otherwise. The editor
        shows its prompt before it takes the terminal, and what is typed
        before then the terminal echoes too: so it waits for the editor."""
        if editing:
            wait_until(self.editing, "the line editor takes the terminal")
        os.write(self.fd, data)

    def expect(self, text, timeout=10):
        """Reads until text (bytes) has been shown after what was expected before."""
        deadline = time.monotonic() + timeout
        while text not in self.screen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("%r not shown; the screen: %r" % (text, self.screen))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError("%r not shown before the end; the screen: %r" % (text, self.screen))
                self.screen += chunk
        shown, self.screen = self.screen.split(text, 1)
        return shown

    def status(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            # Drain what is shown so that the program never waits to write.
            if select.select([self.fd], [], [], 0.05)[0]:
                try:
                    self.screen += os.read(self.fd, 4096)
                except OSError:
                    pass
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                os.close(self.fd)
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("the shell did not end; the screen: %r" % self.screen)


def wait_until(condition, what, timeout=30):
    """Polls condition until it holds; fails saying what did not happen."""
    deadline = time.monotonic() + timeout
    pause = 0.001
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("%s: not within %d s" % (what, timeout))
        time.sleep(pause)  # the poll's interval
        pause = min(pause * 2, 0.02)


def waits_on_a_futex(pid):
    """Whether the process's main thread is asleep in a futex (a condition variable's wait, say)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return "futex" in f.read()
    except OSError:
        return False


def scripted(args, text, timeout=30):
    run = subprocess.run([CLI] + args, input=text, capture_output=True, text=True, timeout=timeout)
    return run.returncode, run.stdout, run.stderr


class TypedShell(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator(201, "--board", "kmx")
        self.prompt = (self.sim.port + "> ").encode()

    def tearDown(self):
        self.sim.stop()

    def test_a_typed_command_shows_the_reply_as_the_module_sent_it(self):
        term = Terminal("shell", self.sim.port)
        term.expect(self.prompt)
        term.type(b"v 42 02 0001\r")
        self.assertEqual(term.expect(self.prompt), b"v 42 02 0001\r\nCOMMAND SUCCESSFUL\r\nB5 \r\n")
        term.type(b"w 10 01 00 00\r")
        self.assertEqual(term.expect(self.prompt), b"w 10 01 00 00\r\nCOMMAND FAILED\r\n\r\n")
        term.type(b"exit\r")
        self.assertEqual(term.status(), 0)

    def test_the_up_arrow_brings_back_a_command_also_in_the_next_session(self):
        term = Terminal("shell", self.sim.port)
        term.expect(self.prompt)
        term.type(b"w 39 01 5A F0\r")
        term.expect(self.prompt)
        term.type(b"v 39 F0 0001\r")
        self.assertIn(b"5A \r\n", term.expect(self.prompt))
        term.type(b"w 39 01 5B F0\r")
        term.expect(self.prompt)
        # Up twice: the read again, which shows the second write.
        term.type(UP + UP)
        term.expect(b"v 39 F0 0001")
        term.type(b"\r")
        self.assertIn(b"COMMAND SUCCESSFUL\r\n5B \r\n", term.expect(self.prompt))
        term.type(b"\x04")
        self.assertEqual(term.status(), 0)

        history = os.path.join(os.environ["HOME"], ".local/state/varen-cli/history")
        self.assertEqual(stat.S_IMODE(os.stat(history).st_mode), 0o600)
        again = Terminal("shell", self.sim.port)
        again.expect(self.prompt)
        again.type(UP)
        again.expect(b"v 39 F0 0001")
        again.type(b"\r")
        self.assertIn(b"5B \r\n", again.expect(self.prompt))
        again.type(b"quit\r")
        self.assertEqual(again.status(), 0)

    def test_ctrl_c_leaves_and_lets_the_port_go(self):
        term = Terminal("shell", self.sim.port)
        term.expect(self.prompt)
        term.type(b"v 42 02 00")
        term.type(b"\x03")
        self.assertEqual(term.status(), 0)
        self.assertEqual(scripted(["read", "--raw", self.sim.port, "42", "02", "1"], "")[:2], (0, "B5 \n"))

    def test_ctrl_c_while_the_editor_is_busy_leaves(self):
        # Keys typed ahead, each redrawing the line (they go in at its
        # start), keep the editor echoing until the terminal takes no more:
        # it then waits to write, keys still waiting for it. Ctrl-C then,
        # which drops those keys, must not leave it waiting for another key.
        term = Terminal("shell", self.sim.port)
        term.expect(self.prompt)
        term.type(b"v" * 2000 + b"\x01" + b"w" * 2000)  # within the terminal's 4 KiB of input
        wait_until(lambda: term.asleep() and term.keys_waiting() > 0, "the editor waits to write, keys waiting")
        term.type(b"\x03", editing=False)
        self.assertEqual(term.status(), 0)

    def test_history_goes_to_xdg_state_home(self):
        state = os.path.join(os.environ["HOME"], "state")
        os.environ["XDG_STATE_HOME"] = state
        try:
            term = Terminal("shell", self.sim.port)
            term.expect(self.prompt)
            term.type(b"v 42 02 0001\r\x04")
            self.assertEqual(term.status(), 0)
        finally:
            del os.environ["XDG_STATE_HOME"]
        with open(os.path.join(state, "varen-cli/history"), "rb") as f:
            self.assertIn(b"42", f.read())


class SilentModule(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator(202, "--board", "kmx", "--fault", "silent")
        self.prompt = (self.sim.port + "> ").encode()

    def tearDown(self):
        self.sim.stop()

    def test_a_time_out_is_shown_and_the_prompt_comes_back(self):
        term = Terminal("--timeout", "0.5", "shell", self.sim.port)
        term.expect(self.prompt)
        term.type(b"v 42 02 0001\r")
        shown = term.expect(self.prompt)
        self.assertIn(("varen-cli: no answer from %s to 'v 42 02 0001' within 0.5 s" % self.sim.port).encode(), shown)
        term.type(b"\x04")
        self.assertEqual(term.status(), 0)

    def test_ctrl_c_ends_the_wait_for_a_reply(self):
        term = Terminal("--timeout", "60", "shell", self.sim.port)
        term.expect(self.prompt)
        term.type(b"v 42 02 0001\r")
        term.expect(b"v 42 02 0001\r\n")
        # Ctrl-C comes while the shell waits for the reply (on a condition
        # variable), not while it still reads the line.
        wait_until(lambda: waits_on_a_futex(term.pid), "the shell waits for the reply")
        start = time.monotonic()
        term.type(b"\x03", editing=False)
        self.assertEqual(term.status(), 0)
        self.assertLess(time.monotonic() - start, 5)
        # Let go: the next command waits for the module, not for the port.
        status, _, err = scripted(["--timeout", "0.5", "read", self.sim.port, "42"], "")
        self.assertEqual(status, 4, err)


class ScriptedShell(unittest.TestCase):
    def test_lines_from_a_pipe_are_sent_without_a_prompt(self):
        sim = Simulator(203, "--board", "kmx")
        silent = Simulator(204, "--board", "kmx", "--fault", "silent")
        try:
            cases = [
                (sim.port, "v 42 02 0001\n\n  v 42 00 0002  \n", 0, "COMMAND SUCCESSFUL\nB5 \nCOMMAND SUCCESSFUL\n00 00 \n"),
                (sim.port, "w 10 01 00 00\nv 42 02 0001\n", 1, "COMMAND FAILED\n\nCOMMAND SUCCESSFUL\nB5 \n"),
                (sim.port, "v 42 02 0001\nexit\nv 42 02 0001\n", 0, "COMMAND SUCCESSFUL\nB5 \n"),
                (silent.port, "v 42 02 0001\n", 4, ""),
            ]
            for port, text, want, out in cases:
                with self.subTest(text=text):
                    status, stdout, err = scripted(["--timeout", "0.5", "shell", port], text)
                    self.assertEqual((status, stdout), (want, out), err)
            _, _, err = scripted(["--timeout", "0.5", "shell", silent.port], "v 42 02 0001\n")
            self.assertIn("varen-cli: no answer from %s to 'v 42 02 0001' within 0.5 s" % silent.port, err)
        finally:
            sim.stop()
            silent.stop()

    def test_exit_status_says_what_went_wrong(self):
        sim = Simulator(205, "--board", "kmx")
        # Another shell has the port while its input stays open.
        holder = subprocess.Popen([CLI, "shell", sim.port], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            holder.stdin.write(b"v 42 02 0001\n")
            holder.stdin.flush()
            holder.stdout.readline()
            cases = [
                (["shell", "COM9"], 3, "COM9 is not a port of this machine"),
                (["shell", sim.port], 3, "%s is in use by varen-cli (process %d)" % (sim.port, holder.pid)),
                (["shell"], 2, "shell takes COMn"),
                (["shell", sim.port, sim.port], 2, "shell takes COMn"),
                (["shell", "COMx"], 2, "'COMx' is not a port name"),
                (["shell", "--bogus", sim.port], 2, "unrecognised option '--bogus'"),
            ]
            for args, want, message in cases:
                with self.subTest(args=args):
                    status, out, err = scripted(args, "v 42 02 0001\n")
                    self.assertEqual(status, want, err)
                    self.assertIn("varen-cli: " + message, err)
                    self.assertEqual(out, "")
        finally:
            holder.stdin.close()
            holder.wait(10)
            holder.stdout.close()
            sim.stop()

    def test_a_port_that_goes_away_ends_it(self):
        gone = Simulator(206, "--board", "kmx", "--fault", "vanish:1500")
        try:
            shell = subprocess.Popen([CLI, "shell", gone.port], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
            shell.stdin.write("v 42 02 0001\n")
            shell.stdin.flush()
            self.assertEqual(shell.stdout.readline(), "COMMAND SUCCESSFUL\n")
            entry = os.path.join(os.environ["VAREN_PORT_DIR"], gone.port)
            wait_until(lambda: not os.path.lexists(entry), "the port goes away")
            out, err = shell.communicate("v 42 02 0001\n", timeout=20)
            self.assertEqual(shell.returncode, 3, err)
            self.assertIn("varen-cli: %s went away" % gone.port, err)
        finally:
            gone.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
