#!/usr/bin/env python3
"""The long outage: N simulated instruments recorded and published by
quellix-log with a spool, the broker killed for a long while, and
quellix-log restarted during the outage (as its service would be); then the
broker is back and every row of every run's files must reach the
subscriber, in order, while quellix-log's memory stays small throughout.

    bench/lab/outage.py                          # 32 instruments, 10 min down, 2 restarts
    bench/lab/outage.py --down 60 --counts 8     # a shorter try
    bench/lab/outage.py --kill ...               # restarts by SIGKILL instead of SIGTERM
    bench/lab/outage.py --out bench/lab/RESULTS.md

Each run of quellix-log writes its own files (runK-NAME.csv), so what each
run recorded can be told apart; the spool folder is the same for all. The
broker saves its sessions every second and is killed (SIGKILL) only once it
has saved the subscriber's, so the subscriber's queue comes back with it.
Resident memory is sampled from /proc every second, and the spool's size on
disk with it. Every process is ended by its pid; nothing listens beyond
127.0.0.1.
"""
import argparse
import csv
import datetime
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lab  # noqa: E402  (the lab bench beside this script: broker, sampling)


def folder_size(path):
    total = 0
    for entry in os.scandir(path) if os.path.isdir(path) else []:
        try:
            total += entry.stat().st_size
        except FileNotFoundError:
            pass
    return total


def csv_keys(path):
    """The rows of a recorded file as (time, poll, status), in order."""
    try:
        with open(path, newline="") as f:
            return [(r["time"], r["poll"], r["status"]) for r in csv.DictReader(f)]
    except FileNotFoundError:
        return []


def received_keys(rows):
    """The subscriber's rows of one instrument as keys, each repeat counted
    once where it first came; and the number of repeats."""
    keys, seen, repeats = [], set(), 0
    for _, row in rows:
        key = (row.get("time"), str(row.get("poll")), row.get("status"))
        if key in seen:
            repeats += 1
            continue
        seen.add(key)
        keys.append(key)
    return keys, repeats


class Subject:
    """quellix-log's successive runs, sampled while each lives."""

    def __init__(self, args, folder, broker, names, devices):
        self.args, self.folder, self.broker = args, folder, broker
        self.ports = ["%s=%s" % (n, d) for n, d in zip(names, devices)]
        self.runs = 0
        self.proc = None
        self.samples = []  # (monotonic s, rss kB, spool bytes)
        self.statuses = []

    def start(self):
        self.runs += 1
        cmd = [os.path.join(self.args.build, "bin", "quellix-log"), "--speed", "19200", "--interval", "0.1",
               "--out", os.path.join(self.folder, "run%d-{name}.csv" % self.runs),
               "--publish", "mqtt://127.0.0.1:%d/%s" % (self.broker.port, lab.PREFIX),
               "--spool", os.path.join(self.folder, "spool")]
        for p in self.ports:
            cmd += ["--port", p]
        err = open(os.path.join(self.folder, "subject%d.err" % self.runs), "w")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
        err.close()
        self.sampler = lab.Sampler([self.proc.pid])

    def sample(self):
        if self.proc.poll() is not None:
            raise RuntimeError("quellix-log ended early; see subject%d.err" % self.runs)
        self.sampler.take()
        if self.sampler.samples:
            t, _, rss, _ = self.sampler.samples[-1]
            self.samples.append((t, rss, folder_size(os.path.join(self.folder, "spool"))))

    def stop(self, kill=False):
        if kill:
            self.proc.kill()
            self.proc.wait()
            self.statuses.append(self.proc.returncode)
        else:
            self.statuses.append(lab.stop(self.proc, 10))


def tick(subject, until):
    """Samples once a second until the monotonic time given."""
    while time.monotonic() < until:
        subject.sample()
        time.sleep(max(0.0, min(1.0, until - time.monotonic())))


def wait_delivered(subject, received_path, names, seconds):
    """Samples until the subscriber has caught up: every row recorded so
    far, by every run, has arrived (or the time is up); the seconds it
    took."""
    t0 = time.monotonic()
    while time.monotonic() < t0 + seconds:
        subject.sample()
        recorded = {n: sum(len(csv_keys(os.path.join(subject.folder, "run%d-%s.csv" % (k, n))))
                           for k in range(1, subject.runs + 1)) for n in names}
        received = lab.rows_received(received_path)
        if all(len(received_keys(received.get(n, []))[0]) >= recorded[n] for n in names):
            return time.monotonic() - t0
        time.sleep(1.0)
    return None


def run_once(args, count):
    folder = tempfile.mkdtemp(prefix="quellix-outage-")
    names = ["dev%02d" % i for i in range(1, count + 1)]
    devices = [os.path.join(folder, n) for n in names]
    sims, sub, subject = [], None, None
    broker = lab.Broker(folder)
    with open(broker.conf, "a") as f:
        f.write("autosave_interval 1\n")
    try:
        for i, (n, d) in enumerate(zip(names, devices)):
            sims.append(subprocess.Popen(
                [os.path.join(args.build, "bin", "quellix-sim"), "--link", d, "--speed", "19200",
                 "--seed", str(i + 1)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        lab.wait_for(lambda: all(os.path.exists(d) for d in devices), 10, "the simulators")
        broker.start()
        received_path = os.path.join(folder, "received")
        with open(received_path, "w") as out:
            sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-i", "lab-outage",
                                    "-c", "-q", "1", "-t", lab.PREFIX + "/+/reading", "-F", "%U %t %p"],
                                   stdout=out, stderr=subprocess.DEVNULL)
        lab.wait_for(lambda: broker.logged("as lab-outage") >= 1, 10, "the subscriber")
        db = os.path.join(folder, "mosquitto.db")
        lab.wait_for(lambda: os.path.exists(db), 10, "the broker to save the subscriber's session")
        subject = Subject(args, folder, broker, names, devices)
        subject.start()
        tick(subject, time.monotonic() + args.before)
        lab.log("broker killed for %g s" % args.down)
        broker.proc.kill()
        broker.proc.wait()
        down_at = time.monotonic()
        for k in range(1, args.restarts + 1):
            tick(subject, down_at + k * args.down / (args.restarts + 1))
            subject.stop(args.kill)
            lab.log("quellix-log %s and started again" % ("killed" if args.kill else "stopped"))
            subject.start()
        tick(subject, down_at + args.down)
        spool_peak = max(s[2] for s in subject.samples)
        broker.start()
        lab.log("broker back")
        took = wait_delivered(subject, received_path, names, args.after)
        tick(subject, time.monotonic() + 5)
        subject.stop()
        time.sleep(3)  # what the last run flushed on its way out
        lab.stop(sub)
        received = lab.rows_received(received_path)
        result = {"count": count, "folder": folder, "rows": 0, "missing": 0, "out_of_order": 0, "repeats": 0,
                  "extra": 0, "delivery_s": took, "spool_peak": spool_peak, "statuses": subject.statuses,
                  "rss_max": max(s[1] for s in subject.samples) / 1024,
                  "rss_down": [s[1] / 1024 for s in subject.samples if down_at <= s[0] <= down_at + args.down]}
        for n in names:
            recorded = []
            for k in range(1, subject.runs + 1):
                recorded += csv_keys(os.path.join(folder, "run%d-%s.csv" % (k, n)))
            got, repeats = received_keys(received.get(n, []))
            result["rows"] += len(recorded)
            result["repeats"] += repeats
            place = {key: i for i, key in enumerate(recorded)}
            arrived = set(got)
            result["missing"] += sum(1 for key in recorded if key not in arrived)
            result["extra"] += sum(1 for key in got if key not in place)
            previous = -1
            for key in got:
                if key in place:
                    result["out_of_order"] += place[key] < previous
                    previous = max(previous, place[key])
        return result
    finally:
        if subject and subject.proc:
            lab.stop(subject.proc)
        for p in [sub] + sims:
            if p is not None:
                lab.stop(p)
        broker.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(lab.ROOT, os.environ.get("BUILD", "build")))
    parser.add_argument("--counts", default="32", help="instrument counts, comma-separated")
    parser.add_argument("--down", type=float, default=600, help="how long the broker stays away, s")
    parser.add_argument("--restarts", type=int, default=2, help="restarts of quellix-log during the outage")
    parser.add_argument("--kill", action="store_true", help="restart by SIGKILL (a crash) instead of SIGTERM")
    parser.add_argument("--before", type=float, default=15, help="recording before the outage, s")
    parser.add_argument("--after", type=float, default=300, help="the longest wait for the backlog, s")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--out", help="append the table to this Markdown file")
    parser.add_argument("--keep", action="store_true", help="keep each run's folder")
    args = parser.parse_args()
    before = lab.machine()
    results = []
    for round_ in range(args.rounds):
        for count in [int(c) for c in args.counts.split(",")]:
            r = run_once(args, count)
            results.append(r)
            lab.log("round %d, %d instruments: rows %d, missing %d, out of order %d, RSS max %.1f MB (%s)" % (
                round_ + 1, count, r["rows"], r["missing"], r["out_of_order"], r["rss_max"], r["folder"]))
            if not args.keep:
                subprocess.run(["rm", "-rf", r["folder"]])
    text = ["", "## Long outage: broker killed for %g s, quellix-log %s %d times meanwhile, %s" % (
                args.down, "killed" if args.kill else "stopped and started", args.restarts,
                datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
            "", "Machine: %s (before); load %s (after)." % (before, " ".join("%.2f" % x for x in os.getloadavg())),
            "", "| instruments | CSV rows | missing at subscriber | out of order | repeats | not in any file "
            "| RSS MB during outage, median (range) | RSS MB max | spool peak MB | backlog delivered in s "
            "| exit statuses |",
            "|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---|"]
    for r in results:
        text.append("| %d | %d | %d | %d | %d | %d | %s | %.1f | %.1f | %s | %s |" % (
            r["count"], r["rows"], r["missing"], r["out_of_order"], r["repeats"], r["extra"],
            lab.spread(r["rss_down"]), r["rss_max"], r["spool_peak"] / 2**20,
            "%.0f" % r["delivery_s"] if r["delivery_s"] is not None else "not within --after",
            " ".join(str(s) for s in r["statuses"])))
    print("\n".join(text))
    if args.out:
        with open(args.out, "a") as f:
            f.write("\n".join(text) + "\n")
    bad = sum(r["missing"] + r["out_of_order"] + r["extra"] for r in results)
    return 1 if bad or any(r["rss_max"] >= 30 for r in results) else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
