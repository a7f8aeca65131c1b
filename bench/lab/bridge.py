#!/usr/bin/env python3
"""A serial-to-MQTT bridge for the level instruments, written the way a user
would write one with pyserial and paho-mqtt: one thread per port, each polling
its instrument, writing a CSV file and publishing every row as JSON.

It publishes what quellix-log publishes, so the lab bench can set the two side
by side on the same work:

    <prefix>/<name>/reading   one JSON object per row, QoS 1, not retained
    <prefix>/<name>/status    retained: online, lost, offline
    <prefix>/status           retained: online, and offline as the last will

    bridge.py --port dev1=/dev/ttyUSB0 --port dev2=/dev/ttyUSB1 \\
              --interval 0.1 --out '{name}.csv' --publish mqtt://broker/lab

Ends on SIGINT or SIGTERM.
"""
import argparse
import csv
import datetime
import json
import os
import signal
import socket
import struct
import threading
import time
import urllib.parse

import paho.mqtt.client as mqtt
import serial

COLUMNS = ["time", "elapsed_s", "poll", "line", "length", "hex", "reading",
           "volts", "level", "status", "away_s"]


def single(x):
    """x rounded to single precision, as the instrument's figures are."""
    return struct.unpack("f", struct.pack("f", x))[0]


def decode(line):
    """The reading, volts and level (dBm) of a 20-byte reply line."""
    hexdigits = line[15:19]
    reading = int(hexdigits, 16)
    volts = single(reading * 5 / 1023)
    level = single(volts / 0.0259 - 82.48)
    return hexdigits, reading, float("%.15g" % volts), round(level, 1)


class Instrument(threading.Thread):
    def __init__(self, name, path, args, client, stop):
        super().__init__(name=name)
        self.path = path
        self.args = args
        self.client = client
        self.stop = stop
        self.topic = "%s/%s" % (args.prefix, name)

    def publish_status(self, status):
        self.client.publish(self.topic + "/status", status, qos=1, retain=True)

    def run(self):
        args = self.args
        out = args.out.replace("{name}", self.name)
        # A second for a reply, as the usual examples have it: a reply that
        # is merely slow must not be taken for lost, or every later reply
        # would be read one poll behind.
        with serial.Serial(self.path, args.speed, timeout=1) as port, \
                open(out, "w", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(COLUMNS)
            self.publish_status("online")
            start = time.monotonic()
            next_poll = start
            poll = 0
            while not self.stop.is_set():
                poll += 1
                port.write(b"s")
                raw = port.read_until(b"\r")
                now = time.monotonic()
                row = {
                    "time": datetime.datetime.now().astimezone().isoformat(timespec="milliseconds"),
                    "elapsed_s": round(now - start, 3),
                    "poll": poll,
                }
                if raw.endswith(b"\r"):
                    line = raw[:-1].decode("ascii", "backslashreplace")
                    row.update(line=line, length=len(line))
                    if len(line) == 20:
                        hexdigits, reading, volts, level = decode(line)
                        row.update(hex=hexdigits, reading=reading, volts=volts, level=level, status="ok")
                    else:
                        row.update(status="no-reading")
                else:
                    row.update(status="missing")
                row["away_s"] = None
                writer.writerow([row.get(c) for c in COLUMNS])
                payload = json.dumps(dict(row, name=self.name))
                self.client.publish(self.topic + "/reading", payload, qos=1)
                next_poll += args.interval
                self.stop.wait(max(0.0, next_poll - time.monotonic()))
            self.publish_status("offline")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", action="append", required=True, help="NAME=PATH, repeated")
    parser.add_argument("--speed", type=int, default=19200)
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("--out", default="{name}.csv")
    parser.add_argument("--publish", required=True, help="mqtt://[USER@]HOST[:PORT][/PREFIX]")
    args = parser.parse_args()

    url = urllib.parse.urlparse(args.publish)
    args.prefix = url.path.strip("/") or "quellix/" + socket.gethostname()
    client = mqtt.Client(client_id="bridge-%s-%d" % (socket.gethostname(), os.getpid()))
    if url.username:
        client.username_pw_set(url.username, os.environ.get("QUELLIX_MQTT_PASSWORD"))
    client.will_set(args.prefix + "/status", "offline", qos=1, retain=True)
    client.on_connect = lambda c, userdata, flags, rc: c.publish(args.prefix + "/status", "online", qos=1, retain=True)
    client.connect_async(url.hostname, url.port or 1883)
    client.loop_start()

    stop = threading.Event()
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    threads = []
    for given in args.port:
        name, _, path = given.rpartition("=")
        threads.append(Instrument(name or os.path.basename(path), path, args, client, stop))
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        stop.wait(0.5)
    for t in threads:
        t.join()
    client.publish(args.prefix + "/status", "offline", qos=1, retain=True).wait_for_publish(1)
    client.disconnect()
    client.loop_stop()


if __name__ == "__main__":
    main()
