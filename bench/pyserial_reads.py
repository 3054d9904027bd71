#!/usr/bin/python3
"""The anchor of varen-cli's benchmark: a plain pyserial loop (Debian's
python3-serial) that opens the port, sends each command line, reads each
reply up to the module's prompt and ends, as varen-cli does for one command.
It imports nothing else, so that its start-up is pyserial's own.

  /usr/bin/python3 bench/pyserial_reads.py DEVICE COMMAND...
"""

import sys

import serial

PROMPT = b"Model372>"


def main():
    if len(sys.argv) < 3:
        raise SystemExit("usage: pyserial_reads.py DEVICE COMMAND...")
    port = serial.Serial(sys.argv[1], 115200, timeout=5)
    for command in sys.argv[2:]:
        port.write((command + "\r\n").encode())
        reply = bytearray()
        while not reply.endswith(PROMPT):
            chunk = port.read(port.in_waiting or 1)
            if not chunk:
                raise SystemExit("pyserial_reads: no reply to " + command)
            reply += chunk
    port.close()


if __name__ == "__main__":
    main()
