#!/usr/bin/env python3
"""The pyserial peer, written as its users write it: serial.Serial on the
port at 57600 8N1, read(in_waiting or 1) in a loop, split on CR, int(..., 16)
and f-strings. Same arguments and report as the other consumers (wire.h).

    consumer_pyserial.py WORK PORT COUNT
"""
import resource
import sys
import time

import serial

STAMP_MODULUS = 10**15


def cpu_seconds():
    u = resource.getrusage(resource.RUSAGE_SELF)
    return u.ru_utime + u.ru_stime


class Tally:
    def __init__(self, latency):
        self.lines = 0
        self.sum = 0
        self.latencies = [] if latency else None
        self.texts = ("", "")

    def line(self, line):
        self.lines += 1
        if self.latencies is not None:
            stamp = int(line[:15])
            self.latencies.append((time.monotonic_ns() % STAMP_MODULUS - stamp) % STAMP_MODULUS)
        if len(line) != 20:
            return
        reading = int(line[15:19], 16)
        volts = reading * 5 / 1023
        level = volts / 0.0259 - 82.48
        self.texts = (f"{volts:.15g}", f"{level:.1f}")
        self.sum += reading


def read_once(port, tally, pending):
    pending += port.read(port.in_waiting or 1)
    *lines, rest = pending.split(b"\r")
    for line in lines:
        tally.line(line)
    return rest


def main():
    work, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    port = serial.Serial(path, 57600, timeout=None)
    tally = Tally(work == "latency")
    print("ready", flush=True)
    cpu0, wall0 = cpu_seconds(), time.monotonic()
    pending = b""
    if work == "poll":
        end = wall0 + count / 1000
        while time.monotonic() < end:
            before = tally.lines
            port.write(b"s")
            while tally.lines == before:
                pending = read_once(port, tally, pending)
    else:
        while tally.lines < count:
            pending = read_once(port, tally, pending)
    cpu, wall = cpu_seconds() - cpu0, time.monotonic() - wall0
    print(f"done lines={tally.lines} sum={tally.sum} cpu={cpu:.6f} wall={wall:.6f}")
    if tally.latencies:
        print("lat " + " ".join(map(str, tally.latencies)))
    sys.stdout.flush()
    port.close()


if __name__ == "__main__":
    main()
