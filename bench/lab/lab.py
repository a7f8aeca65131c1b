#!/usr/bin/env python3
"""The lab bench: N simulated instruments, one recorder publishing to a
private broker, and a subscriber that counts and times what arrives.

For each run it starts, in a temporary folder:
  * N quellix-sim on pseudo-terminals (19200 bit/s, the adapter delivery),
    each logging what it sends with the system clock's time (--log-sent
    --log-epoch), so a reply's CR has a departure time;
  * mosquitto on a free loopback port with its own configuration and
    persistence (so a restart keeps the subscriber's session and queue);
  * mosquitto_sub with a persistent session at QoS 1, printing each message
    with its receipt time (%U);
  * the subject: quellix-log with N ports at 0.1 s polling, writing a CSV
    per instrument and publishing, or bench/lab/bridge.py doing the same.
While it runs the subject's CPU time and resident memory are sampled from
/proc every second. Afterwards the simulators' logs, the subject's CSV files
and the subscriber's output are set side by side: replies lost (sent by a
simulator, never delivered), rows not ok (late or missing polls), rows out
of order, duplicates, and the latency from the write that carried a reply's
CR to the subscriber's receipt of its row.

    bench/lab/lab.py --counts 1,8,32 --seconds 60 --rounds 3
    bench/lab/lab.py --subjects bridge --counts 8 --seconds 20 --rounds 1
    bench/lab/lab.py --restart --seconds 40     # the broker down 10 s mid-run, 8 instruments
    bench/lab/lab.py --pin 1 ...                # the subject pinned to CPU 1

Every process is ended by its pid; nothing listens beyond 127.0.0.1.
"""
import argparse
import csv
import datetime
import json
import os
import platform
import pwd
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TICKS = os.sysconf("SC_CLK_TCK")
PREFIX = "lab"


def log(*parts):
    print("lab:", *parts, file=sys.stderr, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def stop(proc, seconds=5):
    """Ends one process we started, by its pid: SIGTERM, then SIGKILL."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(seconds)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


class Broker:
    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.conf = os.path.join(folder, "mosquitto.conf")
        self.log = os.path.join(folder, "mosquitto.log")
        with open(self.conf, "w") as f:
            f.write("listener %d 127.0.0.1\n" % self.port)
            f.write("allow_anonymous true\n")
            # Run as root, the broker would change to its own user, who may
            # not write in this folder; stay whoever we are.
            f.write("user %s\n" % pwd.getpwuid(os.getuid()).pw_name)
            f.write("persistence true\n")
            f.write("persistence_location %s/\n" % folder)
            f.write("log_dest file %s\n" % self.log)
            f.write("max_queued_messages 0\n")  # no bound: the bench counts every row
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for(self.listening, 10, "the broker")

    def listening(self):
        if self.proc.poll() is not None:
            raise RuntimeError("mosquitto ended at start; see " + self.log)
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def stop(self):
        if self.proc:
            stop(self.proc)

    def logged(self, text):
        try:
            with open(self.log) as f:
                return f.read().count(text)
        except FileNotFoundError:
            return 0


class Sampler:
    """The subject's CPU time and resident memory from /proc, one sample a
    second; a subject of two processes (a pipe) counts both."""

    def __init__(self, pids):
        self.pids = pids
        self.samples = []  # (monotonic s, cpu s, rss kB, cpu s of the first process)

    def take(self):
        cpu, rss, first = 0.0, 0, None
        try:
            for pid in self.pids:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open("/proc/%d/status" % pid) as f:
                    rss += next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
                cpu += (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime, every thread
                first = cpu if first is None else first
        except (FileNotFoundError, ProcessLookupError, StopIteration):
            return
        self.samples.append((time.monotonic(), cpu, rss, first))

    def between(self, t0, t1, which=1):
        s = [x for x in self.samples if t0 <= x[0] <= t1]
        if len(s) < 2:
            return None
        return 100 * (s[-1][which] - s[0][which]) / (s[-1][0] - s[0][0])


def subject_command(args, subject, names, devices, folder, broker):
    """The subject's command line, and for the pipe the publisher it feeds."""
    ports = ["%s=%s" % (n, d) for n, d in zip(names, devices)]
    if subject == "pipe":
        # quellix-log's JSON lines on standard output into mosquitto_pub, a
        # line a message: the way to publish without --publish. One port
        # keeps its own topic; several share one and the row's name tells.
        cmd = [os.path.join(args.build, "bin", "quellix-log"), "--speed", "19200", "--interval", "0.1",
               "--format", "jsonl"]
        cmd += ["--port", devices[0]] if len(devices) == 1 else [a for p in ports for a in ("--port", p)]
        topic = "%s/%s/reading" % (PREFIX, names[0] if len(names) == 1 else "all")
        pub = ["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-q", "1", "-l", "-t", topic]
        if args.pin is not None:
            cmd, pub = (["taskset", "-c", str(args.pin)] + c for c in (cmd, pub))
        return cmd, pub
    common = ["--speed", "19200", "--interval", "0.1", "--out", os.path.join(folder, "{name}.csv"),
              "--publish", "mqtt://127.0.0.1:%d/%s" % (broker.port, PREFIX)]
    if subject == "quellix":
        cmd = [os.path.join(args.build, "bin", "quellix-log")]
    else:
        # Debian's interpreter, which has the packaged pyserial and paho-mqtt.
        cmd = ["/usr/bin/python3", os.path.join(HERE, "bridge.py")]
    for p in ports:
        cmd += ["--port", p]
    cmd += common
    if args.pin is not None:
        cmd = ["taskset", "-c", str(args.pin)] + cmd
    return cmd, None


def replies_sent(path):
    """From a simulator's log: {reply number: time its CR was written}, polls received, faults."""
    sent, polls, faults = {}, 0, 0
    line = bytearray()
    with open(path) as f:
        for text in f:
            parts = text.split(" ")
            if len(parts) < 3:
                continue
            if parts[1] == "rx":
                polls += bytes.fromhex("".join(parts[3:3 + int(parts[2])])).count(b"s")
            elif parts[1] == "ev" and parts[2] in ("drop", "overflow", "ignored"):
                faults += 1
            elif parts[1] == "tx":
                for b in bytes.fromhex("".join(parts[3:3 + int(parts[2])])):
                    if b == 0x0D:
                        if line[:6].isdigit():
                            sent[int(line[:6])] = float(parts[0])
                        line.clear()
                    else:
                        line.append(b)
    return sent, polls, faults


def rows_received(path):
    """From the subscriber's output: {name: [(receipt time, row)]} in arrival order."""
    out = {}
    with open(path, errors="replace") as f:
        for text in f:
            parts = text.rstrip("\n").split(" ", 2)
            if len(parts) < 3 or not parts[1].endswith("/reading"):
                continue
            try:
                row = json.loads(parts[2])
            except ValueError:
                continue
            name = row.get("name") or parts[1].split("/")[-2]
            out.setdefault(name, []).append((float(parts[0]), row))
    return out


def csv_polls(path):
    try:
        with open(path, newline="") as f:
            return [int(r["poll"]) for r in csv.DictReader(f)]
    except FileNotFoundError:
        return []


def percentile(values, q):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


def run_once(args, subject, count, restart=False):
    folder = tempfile.mkdtemp(prefix="quellix-lab-")
    names = ["dev%02d" % i for i in range(1, count + 1)]
    devices = [os.path.join(folder, n) for n in names]
    sims, sub, proc, pub = [], None, None, None
    broker = Broker(folder)
    try:
        for i, (n, d) in enumerate(zip(names, devices)):
            sims.append(subprocess.Popen(
                [os.path.join(args.build, "bin", "quellix-sim"), "--link", d, "--speed", "19200",
                 "--seed", str(i + 1), "--log", os.path.join(folder, n + ".sim"), "--log-sent", "--log-epoch"],
                stdout=subprocess.DEVNULL))
        wait_for(lambda: all(os.path.exists(d) for d in devices), 10, "the simulators")
        broker.start()
        received_path = os.path.join(folder, "received")
        with open(received_path, "w") as out:
            sub = subprocess.Popen(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-i", "lab-bench",
                                    "-c", "-q", "1", "-t", PREFIX + "/+/reading", "-F", "%U %t %p"],
                                   stdout=out, stderr=subprocess.DEVNULL)
        wait_for(lambda: broker.logged("as lab-bench") >= 1, 10, "the subscriber")
        cmd, pub_cmd = subject_command(args, subject, names, devices, folder, broker)
        with open(os.path.join(folder, "subject.err"), "w") as err:
            if pub_cmd:
                pub = subprocess.Popen(pub_cmd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=err)
                proc = subprocess.Popen(cmd, stdout=pub.stdin, stderr=err)
                pub.stdin.close()  # quellix-log holds the pipe; its end ends the publisher
            else:
                proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=err)
        sampler = Sampler([proc.pid] + ([pub.pid] if pub else []))
        t_start = time.monotonic()
        warm = t_start + min(5.0, args.seconds / 4)
        # The broker's outages: the first a quarter into the run, then one
        # every --every seconds while the run has room for it.
        outages = []
        if restart:
            at = args.seconds / 4
            while at + args.down < args.seconds - 5 and (not outages or args.every):
                outages.append((t_start + at, t_start + at + args.down))
                at += args.every or args.seconds
        down_at = up_at = None
        while time.monotonic() < t_start + args.seconds:
            if proc.poll() is not None:
                raise RuntimeError("%s ended early; see %s" % (subject, os.path.join(folder, "subject.err")))
            sampler.take()
            now = time.monotonic()
            if down_at is None and up_at is None and outages and now >= outages[0][0]:
                down_at, up_at = outages.pop(0)
                log("broker down")
                broker.stop()
            if up_at is not None and now >= up_at:
                broker.start()
                log("broker up again")
                down_at = up_at = None
            time.sleep(1.0 - (time.monotonic() - t_start) % 1.0)
        sampler.take()
        t_end = time.monotonic()
        wall_stop = time.time()
        status = stop(proc)
        if pub:
            try:
                pub.wait(5)  # it ends once it has sent what the pipe held
            except subprocess.TimeoutExpired:
                stop(pub)
        # The subscriber gets what the subject flushed on its way out.
        deadline = time.monotonic() + 3
        last = -1
        while time.monotonic() < deadline:
            size = os.path.getsize(received_path)
            if size == last:
                break
            last = size
            time.sleep(0.5)
        stop(sub)
        for s in sims:
            stop(s)
        broker.stop()

        received = rows_received(received_path)
        result = {"subject": subject, "count": count, "status": status, "folder": folder,
                  "sent": 0, "polls": 0, "faults": 0, "lost": 0, "not_ok": 0, "duplicates": 0,
                  "out_of_order": 0, "csv_rows": 0, "csv_undelivered": 0, "latencies": [],
                  "to_stamp": [], "from_stamp": []}
        cpu_total = sampler.between(warm, t_end)
        thirds = [sampler.between(warm + k * (t_end - warm) / 3, warm + (k + 1) * (t_end - warm) / 3)
                  for k in range(3)]
        rss = [s[2] for s in sampler.samples if s[0] >= warm]
        result.update(cpu=cpu_total, cpu_thirds=thirds, cpu_first=sampler.between(warm, t_end, 3), rss_first=rss[0] / 1024 if rss else None,
                      rss_last=rss[-1] / 1024 if rss else None, rss_max=max(rss) / 1024 if rss else None)
        for n in names:
            sent, polls, faults = replies_sent(os.path.join(folder, n + ".sim"))
            rows = received.get(n, [])
            numbers = {}
            seen = set()
            previous = -1
            for receipt, row in rows:
                poll = row.get("poll")
                if poll in seen:
                    result["duplicates"] += 1
                    continue
                seen.add(poll)
                if poll <= previous:
                    result["out_of_order"] += 1
                previous = poll
                if row.get("status") != "ok":
                    result["not_ok"] += 1
                line = row.get("line") or ""
                if line[:6].isdigit():
                    number = int(line[:6])
                    numbers[number] = receipt
                    if number in sent and not restart:
                        result["latencies"].append(receipt - sent[number])
                        # Where the time goes: up to the time the row was
                        # stamped with (whole milliseconds, cut), and after.
                        stamp = datetime.datetime.fromisoformat(row["time"]).timestamp()
                        result["to_stamp"].append(stamp - sent[number])
                        result["from_stamp"].append(receipt - stamp)
            # Replies that left a simulator up to half a second before the
            # subject was stopped must all have arrived.
            due = [k for k, t in sent.items() if t < wall_stop - 0.5]
            result["sent"] += len(due)
            result["lost"] += sum(1 for k in due if k not in numbers)
            result["polls"] += polls
            result["faults"] += faults
            polls_in_csv = csv_polls(os.path.join(folder, n + ".csv"))
            result["csv_rows"] += len(polls_in_csv)
            result["csv_undelivered"] += sum(1 for p in polls_in_csv if p not in seen)
        return result
    finally:
        for p in [proc, pub, sub] + sims:
            if p is not None:
                stop(p)
        broker.stop()


def spread(values, fmt="%.1f"):
    values = [v for v in values if v is not None and v == v]
    if not values:
        return "–"
    m = statistics.median(values)
    if len(values) == 1:
        return fmt % m
    return (fmt + " (" + fmt + "–" + fmt + ")") % (m, min(values), max(values))


def machine():
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            model = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (FileNotFoundError, StopIteration):
        pass
    return "%s, %d cores, Linux %s, load %s" % (model, os.cpu_count(), platform.release(),
                                                 " ".join("%.2f" % x for x in os.getloadavg()))


def scale_table(args, results):
    lines = ["| subject | instruments | CPU % of a core | CPU % per instrument | CPU by thirds | RSS MB first→last (max) "
             "| replies | lost | rows not ok | out of order | duplicates | latency p50 ms | latency p99 ms "
             "| p50 CR→row stamp ms | p50 row stamp→receipt ms |",
             "|---|---:|---:|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for subject in args.subjects:
        for count in args.counts:
            rs = [r for r in results if r["subject"] == subject and r["count"] == count]
            if not rs:
                continue
            thirds = "/".join(spread([r["cpu_thirds"][k] for r in rs], "%.2f").split(" ")[0] for k in range(3))
            cpu = spread([r["cpu"] for r in rs], "%.2f")
            if subject == "pipe":
                cpu += " (quellix-log %s)" % spread([r["cpu_first"] for r in rs], "%.2f").split(" ")[0]
            lines.append("| %s | %d | %s | %s | %s | %s→%s (%s) | %d | %d | %d | %d | %d | %s | %s | %s | %s |" % (
                subject, count, cpu,
                spread([r["cpu"] / count for r in rs if r["cpu"] is not None], "%.3f"), thirds,
                spread([r["rss_first"] for r in rs]).split(" ")[0], spread([r["rss_last"] for r in rs]).split(" ")[0],
                "%.1f" % max(r["rss_max"] for r in rs),
                sum(r["sent"] for r in rs), sum(r["lost"] for r in rs), sum(r["not_ok"] for r in rs),
                sum(r["out_of_order"] for r in rs), sum(r["duplicates"] for r in rs),
                spread([1000 * percentile(r["latencies"], 0.5) for r in rs]),
                spread([1000 * percentile(r["latencies"], 0.99) for r in rs]),
                spread([1000 * percentile(r["to_stamp"], 0.5) for r in rs]),
                spread([1000 * percentile(r["from_stamp"], 0.5) for r in rs])))
    return lines


def restart_table(results):
    lines = ["| subject | instruments | CSV rows | delivered | undelivered | out of order | duplicates | rows not ok |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for r in results:
        lines.append("| %s | %d | %d | %d | %d | %d | %d | %d |" % (
            r["subject"], r["count"], r["csv_rows"], r["csv_rows"] - r["csv_undelivered"], r["csv_undelivered"],
            r["out_of_order"], r["duplicates"], r["not_ok"]))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, os.environ.get("BUILD", "build")))
    parser.add_argument("--subjects", default="quellix,bridge",
                        help="quellix, bridge, pipe (quellix-log --format jsonl | mosquitto_pub -l), comma-separated")
    parser.add_argument("--counts", default="1,8,32", help="instrument counts, comma-separated")
    parser.add_argument("--seconds", type=float, default=60, help="each run's length")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--pin", type=int, help="pin the subject to this CPU (taskset)")
    parser.add_argument("--restart", action="store_true", help="the broker-restart run instead of the scale runs")
    parser.add_argument("--down", type=float, default=10, help="how long the broker stays down (--restart)")
    parser.add_argument("--every", type=float, default=0,
                        help="with --restart, stop the broker again this many seconds after each stop (0: once)")
    parser.add_argument("--out", help="append the tables to this Markdown file")
    parser.add_argument("--keep", action="store_true", help="keep each run's folder")
    args = parser.parse_args()
    args.subjects = args.subjects.split(",")
    args.counts = [int(c) for c in args.counts.split(",")]
    if args.restart:
        args.counts = [8] if args.counts == [1, 8, 32] else args.counts
        args.seconds = max(args.seconds, 2 * args.down + 10)

    before = machine()
    results = []
    for round_ in range(args.rounds):
        for count in args.counts:
            # The order of the subjects turns from round to round.
            order = args.subjects[round_ % len(args.subjects):] + args.subjects[:round_ % len(args.subjects)]
            for subject in order:
                t0 = time.monotonic()
                r = run_once(args, subject, count, args.restart)
                results.append(r)
                log("round %d, %s, %d instruments: %.0f s, CPU %.2f %%, lost %d, undelivered %d, p50 %.1f ms (%s)" % (
                    round_ + 1, subject, count, time.monotonic() - t0, r["cpu"] or 0, r["lost"],
                    r["csv_undelivered"], 1000 * percentile(r["latencies"], 0.5), r["folder"]))
                if not args.keep:
                    subprocess.run(["rm", "-rf", r["folder"]])
    title = "scale"
    if args.restart:
        title = "broker down %g s %s" % (args.down, "every %g s" % args.every if args.every else "mid-run")
    text = ["", "## Lab bench, %s: %s, %d rounds of %g s, %s" % (
                title, "pinned to CPU %d" % args.pin if args.pin is not None else "unpinned", args.rounds,
                args.seconds, datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
            "", "Machine: %s (before); load %s (after)." % (before, " ".join("%.2f" % x for x in os.getloadavg())),
            ""]
    text += restart_table(results) if args.restart else scale_table(args, results)
    print("\n".join(text))
    if args.out:
        with open(args.out, "a") as f:
            f.write("\n".join(text) + "\n")
    bad = sum(r["lost"] + r["csv_undelivered"] + r["out_of_order"] for r in results)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
