#!/usr/bin/env python3
"""corvsense --listen and --textfile as a user runs them.

Against the simulated board (the runnable directory's corvsense, a board
profile per test), a stand-in interface library that logs the device calls,
clients that trickle, idle, crowd or send bodies, a real Prometheus
scraping it and evaluating the shipped alert rules, a real node_exporter
reading its textfile, and (run inside the fixture namespace by
run_in_fixture.sh) node_exporter's own hwmon collector on the kernel's
W83782D tree, with a chip whose name is not UTF-8 added. Every server listens on 127.0.0.1 on a free port and is
stopped by the test that started it.

The programs come from the environment: CORVSENSE, FAKE_SENSGATE,
PROMETHEUS, PROMTOOL, NODE_EXPORTER, RULES. Run one class:
    exporter_e2e.py ExporterProgram
"""
import json
import os
import re
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from exposition import free_port, parse, wait_until  # noqa: E402

CORVSENSE = os.environ.get("CORVSENSE", "")
HEALTHY_FANS = {"fan1": 4500.0, "fan2": 3994.0, "fan3": 3375.0}  # the built-in board's


def read(path):
    with open(path) as f:
        return f.read()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def fetch(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as response:
        return response.read().decode(), response.headers.get("Content-Type")


def value(series, name, **labels):
    for (n, ls), v in series.items():
        if n == name and all((k, val) in ls for k, val in labels.items()):
            return v
    return None


class Program:
    """A started program; its standard error is collected line by line."""

    def __init__(self, args, env=None, cwd=None, preexec_fn=None):
        full = dict(os.environ)
        full.pop("CORVANE_BOARD", None)
        full.update(env or {})
        self.args = args
        self.lines = []
        self.process = subprocess.Popen(args, env=full, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True, preexec_fn=preexec_fn)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line.rstrip("\n"))

    def said(self):
        return "\n".join(self.lines)

    def wait_for(self, pattern, timeout=20.0):
        regex = re.compile(pattern)

        def probe():
            for line in self.lines:
                m = regex.search(line)
                if m:
                    return m
            if self.process.poll() is not None:
                raise AssertionError(f"{self.args[0]} ended ({self.process.returncode}):\n"
                                     + self.said())
            return None
        return wait_until(f"'{pattern}' from {self.args[0]}", probe, timeout, 0.05)

    def stop(self, sig=signal.SIGTERM, timeout=20.0):
        """Signals the program; (exit status, seconds it took to end)."""
        start = time.monotonic()
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            code = self.process.wait()
        seconds = time.monotonic() - start
        self.reader.join(5)
        self.process.stderr.close()
        return code, seconds


class Board:
    """A board profile the simulated board re-reads when it changes."""

    def __init__(self, directory, text=""):
        self.path = os.path.join(directory, "board.profile")
        self.write(text)

    def write(self, text):
        # A new file renamed into place: a new inode, seen at once.
        with open(self.path + ".new", "w") as f:
            f.write(text)
        os.replace(self.path + ".new", self.path)


class TestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="corvane-exporter-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, args, env=None, **kw):
        program = Program(args, env, **kw)
        self.addCleanup(program.stop, signal.SIGKILL)
        return program

    def start_corvsense(self, args, board, env=None, **kw):
        """corvsense serving on a port it picks; (program, base URL)."""
        full = {"CORVANE_BOARD": board.path, "XDG_CONFIG_HOME": self.dir}
        full.update(env or {})
        program = self.start([CORVSENSE, "--listen", "127.0.0.1:0"] + args, full, **kw)
        port = program.wait_for(r"serving http://127\.0\.0\.1:(\d+)/metrics").group(1)
        return program, f"http://127.0.0.1:{port}"

    def scrape(self, base):
        return parse(fetch(base + "/metrics")[0])[0]

    def wait_scrape(self, base, what, condition, timeout=20.0):
        def probe():
            series = self.scrape(base)
            return series if condition(series) else None
        return wait_until(what, probe, timeout)


def unprivileged():
    """(command prefix, None) that runs a program as a user who may not bind
    a port below 1024, or (None, why there is none)."""
    with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
        start = int(f.read())
    if start <= 1:
        return None, f"every user may bind ports from {start} up on this machine"
    if os.geteuid() != 0:
        with open("/proc/self/status") as f:
            effective = int(re.search(r"^CapEff:\s*([0-9a-f]+)$", f.read(), re.M).group(1), 16)
        if effective & (1 << 10):  # CAP_NET_BIND_SERVICE
            return None, "this user may bind ports below 1024"
        return [], None
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all"]
    if subprocess.run(prefix + ["test", "-x", CORVSENSE]).returncode != 0:
        return None, "the user nobody cannot run this build's corvsense"
    return prefix, None


class ExporterProgram(TestCase):
    def test_bad_address_exits_at_once_with_the_reason(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        in_use = f"127.0.0.1:{taken.getsockname()[1]}"
        # A listener that allows the port to be shared (SO_REUSEPORT), as a
        # first exporter's could: a second one must still not bind beside it.
        shared = socket.socket()
        shared.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        shared.bind(("127.0.0.1", 0))
        shared.listen()
        self.addCleanup(shared.close)
        shared_port = f"127.0.0.1:{shared.getsockname()[1]}"
        as_user, no_user = unprivileged()
        cases = [
            # Port 1 needs the privilege to bind ports below 1024.
            (["--listen", "127.0.0.1:1"], 69, "cannot listen on 127.0.0.1:1: Permission denied",
             as_user, no_user),
            (["--listen", "127.0.0.1"], 64, "'127.0.0.1' is not an address: expected HOST:PORT"),
            (["--listen", "127.0.0.1:70000"], 64, "the port must be a number from 0 to 65535"),
            (["--listen=::1:9711"], 64, "an IPv6 address goes in brackets"),
            (["--listen", in_use], 69, f"cannot listen on {in_use}: Address already in use"),
            (["--listen", shared_port], 69, f"cannot listen on {shared_port}: Address already in use"),
            # TEST-NET-1: no address of this machine.
            (["--listen", "192.0.2.1:9711"], 69,
             "cannot listen on 192.0.2.1:9711: Cannot assign requested address"),
            (["--listen", "--json"], 64,
             "no --once, --watch, --json, --csv, --list, --check, --sensor or -f"),
            (["--textfile", str(self.dir), "--csv"], 64,
             "no --once, --watch, --json, --csv, --list, --check, --sensor or -f"),
            (["--no-hwmon-names"], 64,
             "--hwmon-names and --no-hwmon-names belong to --listen and --textfile"),
        ]
        board = Board(self.dir)
        for args, status, reason, *runner in cases:
            prefix, why_not = runner or ([], None)
            with self.subTest(args=args):
                if prefix is None:
                    self.skipTest(why_not)
                run = subprocess.run(prefix + [CORVSENSE] + args, capture_output=True, text=True,
                                     timeout=30, env=dict(os.environ, CORVANE_BOARD=board.path))
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(reason, run.stderr)
                self.assertNotIn("serving", run.stderr)

    def test_unwritable_textfile_directory_exits_with_the_reason(self):
        board = Board(self.dir)
        plain = os.path.join(self.dir, "plain")
        open(plain, "w").close()
        for directory, why in [(os.path.join(self.dir, "missing"), "No such file or directory"),
                               (plain, "Not a directory")]:
            with self.subTest(directory=directory):
                run = subprocess.run([CORVSENSE, "--textfile", directory], capture_output=True,
                                     text=True, timeout=30,
                                     env=dict(os.environ, CORVANE_BOARD=board.path))
                self.assertEqual(run.returncode, 73, run.stderr)
                self.assertIn(f"cannot write {directory}/corvane.prom: ", run.stderr)
                self.assertIn(why, run.stderr)

    def test_serves_the_latest_reading_and_writes_the_textfile(self):
        board = Board(self.dir)
        textfiles = os.path.join(self.dir, "textfile")
        os.mkdir(textfiles)
        # The user's limit of the +12 V rail, in the user's sensors.conf.
        os.mkdir(os.path.join(self.dir, "corvane"))
        write(os.path.join(self.dir, "corvane", "sensors.conf"),
              "[platform_w83781d_656/in4]\nhigh = 12.6\n")
        program, base = self.start_corvsense(["--textfile", textfiles], board)
        series = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        text, content_type = fetch(base + "/metrics")
        self.assertEqual(content_type, "text/plain; version=0.0.4; charset=utf-8")
        for sensor, rpm in HEALTHY_FANS.items():
            self.assertEqual(value(series, "node_hwmon_fan_rpm", sensor=sensor), rpm)
        self.assertEqual(value(series, "node_hwmon_in_volts", chip="platform_w83781d_656",
                               sensor="in2"), 3.296)
        self.assertEqual(value(series, "corvane_user_in_max_volts", chip="platform_w83781d_656",
                               sensor="in4"), 12.6)
        self.assertEqual(value(series, "corvane_user_in_alarm", sensor="in4"), 0)
        self.assertEqual(value(series, "corvane_source_info", source="simulated",
                               chosen_by="CORVANE_BOARD=" + board.path), 1)
        self.assertEqual(value(series, "corvane_read_failures_total"), 0)

        # promtool reads a scrape without a complaint.
        check = subprocess.run([os.environ["PROMTOOL"], "check", "metrics"], input=text,
                               capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))

        head = urllib.request.Request(base + "/metrics", method="HEAD")
        with urllib.request.urlopen(head, timeout=5) as response:
            self.assertEqual((response.status, response.headers.get("Content-Type"), response.read()),
                             (200, "text/plain; version=0.0.4; charset=utf-8", b""))
        home, _ = fetch(base + "/")
        self.assertIn('href="/metrics"', home)
        with self.assertRaises(urllib.error.HTTPError) as missing:
            fetch(base + "/nothing")
        self.assertEqual(missing.exception.code, 404)

        # The textfile holds the same series, written whole after each reading.
        path = os.path.join(textfiles, "corvane.prom")
        written = wait_until("the textfile's reading",
                             lambda: (lambda s: s if value(s, "corvane_up") == 1 else None)(
                                 parse(read(path))[0]))
        self.assertEqual(set(written), set(self.scrape(base)))

        code, seconds = program.stop(signal.SIGTERM)
        self.assertEqual(code, 0, program.said())
        self.assertLess(seconds, 1.0, "SIGTERM ends it within a second")
        self.assertEqual(os.listdir(textfiles), ["corvane.prom"], "no temporary file left")

    def test_textfile_in_a_shared_directory_leaves_other_files_and_modes_alone(self):
        """A sticky directory open to all, as a textfile directory shared
        between users is: another user's corvane.prom (every permission, with
        set-user-ID and set-group-ID) passes on nothing of its mode; backups
        and other writers' files beside it stay; a temporary file of this
        program's own, left long ago, goes."""
        if os.geteuid() != 0:
            self.skipTest("giving a file to another user needs root")
        board = Board(self.dir)
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        path = os.path.join(shared, "corvane.prom")
        write(path, "# planted\n")
        os.chown(path, 65534, 65534)
        os.chmod(path, 0o6777)
        others = ["corvane.prom.backup", "corvane.prom.tmp001", "corvane.prom.a1B2c3"]
        for name in others:
            write(os.path.join(shared, name), "kept\n")
        stale = os.path.join(shared, ".corvane.prom.corvane-Q1w2E3")
        write(stale, "left over\n")
        long_ago = time.time() - 2 * 3600
        os.utime(stale, (long_ago, long_ago))

        program = self.start([CORVSENSE, "--textfile", shared],
                             {"CORVANE_BOARD": board.path, "XDG_CONFIG_HOME": self.dir})
        wait_until("a reading in the textfile",
                   lambda: value(parse(read(path))[0], "corvane_up") == 1)
        code, _ = program.stop(signal.SIGTERM)
        self.assertEqual(code, 0, program.said())
        info = os.lstat(path)
        self.assertEqual((oct(info.st_mode), info.st_uid), (oct(0o100644), os.geteuid()))
        self.assertEqual(sorted(os.listdir(shared)), sorted(["corvane.prom"] + others))
        for name in others:
            self.assertEqual(read(os.path.join(shared, name)), "kept\n", name)

    def test_failing_device_keeps_the_last_reading_and_counts_the_failures(self):
        board = Board(self.dir, "fan.cha = 3375\n")  # counts 200 at divisor 2: exact
        program, base = self.start_corvsense([], board)
        good = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        self.assertEqual(value(good, "node_hwmon_fan_rpm", sensor="fan2"), 3375)

        board.write("fan.cha = 3375\nfault.read = on\n")
        failing = self.wait_scrape(base, "corvane_up 0", lambda s: value(s, "corvane_up") == 0)
        first = value(failing, "corvane_read_failures_total")
        later = self.wait_scrape(
            base, "more failures", lambda s: value(s, "corvane_read_failures_total") > first)
        self.assertEqual(value(later, "corvane_up"), 0)
        for key in [k for k in good if k[0].startswith(("node_hwmon_", "corvane_user_"))]:
            self.assertEqual(later.get(key), good[key], key)
        self.assertEqual(value(later, "corvane_last_read_timestamp_seconds"),
                         value(failing, "corvane_last_read_timestamp_seconds"))
        program.wait_for(r"reading failed: the device refused \d+ requests; "
                         r"serving the last good reading")

        board.write("fan.cha = 4500\n")
        again = self.wait_scrape(base, "corvane_up 1", lambda s: value(s, "corvane_up") == 1)
        self.assertEqual(value(again, "node_hwmon_fan_rpm", sensor="fan2"), 4500)
        self.assertGreaterEqual(value(again, "corvane_read_failures_total"),
                                value(later, "corvane_read_failures_total"))
        program.wait_for(r"corvsense: reading again")

    def start_beside_stand_in(self, env=None):
        """corvsense beside a stand-in library that describes no source (as
        the real ports) and logs open, initial, close; (program, base URL)."""
        shutil.copy(CORVSENSE, os.path.join(self.dir, "corvsense"))
        shutil.copy(os.environ["FAKE_SENSGATE"], os.path.join(self.dir, "libsensgate.so"))
        full = {"CORVSENSE_FAKE_LOG": os.path.join(self.dir, "calls.log"),
                "XDG_CONFIG_HOME": self.dir}
        full.update(env or {})
        program = self.start([os.path.join(self.dir, "corvsense"), "--listen", "127.0.0.1:0"],
                             full)
        port = program.wait_for(r"serving http://127\.0\.0\.1:(\d+)/metrics").group(1)
        return program, f"http://127.0.0.1:{port}"

    def test_library_failures_fail_the_reading_without_a_description(self):
        # What the library says is heard whatever the source: its pending
        # error code after a reading, and the chip not identified again.
        switches = os.path.join(self.dir, "switches")
        write(switches, "")
        program, base = self.start_beside_stand_in({"CORVSENSE_FAKE_SWITCHES": switches})
        good = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        self.assertEqual(value(good, "corvane_source_info", source="ports"), 1)
        cases = [
            ("CORVSENSE_FAKE_READ=fail:5",
             r"reading failed: the library reported a failed call \(error 5\): "
             r"Error! Open NT kernel driver fail\.; serving the last good reading"),
            ("CORVSENSE_FAKE_INITIAL=fail:1",
             r"reading failed: the chip was not identified again \(error 1\): Error! There is "
             r"no H/W monitoring IC"),
        ]
        for switch, said in cases:
            with self.subTest(switch=switch):
                write(switches, switch + "\n")
                failing = self.wait_scrape(base, "corvane_up 0",
                                           lambda s: value(s, "corvane_up") == 0)
                first = value(failing, "corvane_read_failures_total")
                later = self.wait_scrape(
                    base, "more failures",
                    lambda s: value(s, "corvane_read_failures_total") > first)
                self.assertEqual(value(later, "corvane_up"), 0)
                self.assertEqual(value(later, "corvane_last_read_timestamp_seconds"),
                                 value(failing, "corvane_last_read_timestamp_seconds"))
                self.assertEqual(value(later, "node_hwmon_fan_rpm", sensor="fan1"), 4500)
                program.wait_for(said)

                write(switches, "")
                again = self.wait_scrape(base, "corvane_up 1",
                                         lambda s: value(s, "corvane_up") == 1)
                self.assertGreater(value(again, "corvane_last_read_timestamp_seconds"),
                                   value(later, "corvane_last_read_timestamp_seconds"))
                program.wait_for(r"corvsense: reading again")
                program.lines.clear()

    def test_sigterm_closes_the_device_within_a_second(self):
        program, base = self.start_beside_stand_in()
        series = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        self.assertEqual(value(series, "corvane_source_info", source="ports"), 1,
                         "an image that describes nothing is read through the ports")
        code, seconds = program.stop(signal.SIGTERM)
        self.assertEqual(code, 0, program.said())
        self.assertLess(seconds, 1.0)
        # Opened, identified at the start and again after each reading, closed.
        self.assertRegex(read(os.path.join(self.dir, "calls.log")),
                         r"\Aopen\n(initial\n){2,}close\n\Z")


def memory_kib(pid, field):
    """VmRSS or VmHWM of a process, in KiB."""
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(rf"^{field}:\s+(\d+) kB$", f.read(), re.M).group(1))


class HostileClients(TestCase):
    """Clients that trickle, idle, crowd or send bodies: scrapes are still
    answered in time and the exporter's memory stays bounded."""

    def start_exporter(self, files):
        """The exporter with the file limit `files` after its first reading;
        (program, port, base URL)."""
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        program, base = self.start_corvsense(
            [], Board(self.dir),
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (files, hard)))
        self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        return program, int(base.rsplit(":", 1)[1]), base

    def test_slow_and_idle_connections_leave_scrapes_answered_in_time(self):
        # 1200 idle connections: more than the exporter's 1024 files.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 1400:
            self.skipTest(f"this process may open only {hard} files")
        resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 1400), hard))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_NOFILE, (soft, hard))
        program, port, base = self.start_exporter(1024)

        # Four clients each sending a request one byte every half second,
        # far longer than the request deadline allows.
        request = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + b"a" * 4096
        slow = [socket.create_connection(("127.0.0.1", port), timeout=5) for _ in range(4)]
        opened = time.monotonic()
        dropped = {}  # client -> seconds from its connection to the exporter dropping it
        stop = threading.Event()

        def trickle():
            for byte in range(len(request)):
                for n, s in enumerate(slow):
                    if n not in dropped:
                        try:
                            s.send(request[byte:byte + 1])
                        except OSError:
                            dropped[n] = time.monotonic() - opened
                if len(dropped) == len(slow) or stop.wait(0.5):
                    return
        trickler = threading.Thread(target=trickle)
        trickler.start()
        self.addCleanup(trickler.join)
        self.addCleanup(stop.set)
        for s in slow:
            self.addCleanup(s.close)

        # 1200 connections that send nothing (connected without waiting, so
        # a full listen queue cannot stall the test).
        idle = []
        for _ in range(1200):
            s = socket.socket()
            self.addCleanup(s.close)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            idle.append(s)

        files = []
        for _ in range(8):
            start = time.monotonic()
            try:
                scraped = "\ncorvane_up 1\n" in fetch(base + "/metrics", timeout=2)[0]
            except OSError as error:
                scraped = error
            self.assertIs(scraped, True, f"a scrape after {time.monotonic() - start:.2f} s")
            self.assertLess(time.monotonic() - start, 2)
            files.append(len(os.listdir(f"/proc/{program.process.pid}/fd")))
            time.sleep(0.5)
        self.assertLess(max(files), 1024, "the exporter stays below its file limit")

        # Whatever they trickle, the slow clients are dropped after a few
        # seconds; the idle ones are closed too.
        wait_until("every slow client dropped", lambda: len(dropped) == len(slow), 10)
        self.assertLess(max(dropped.values()), 6, dropped)
        poller = select.poll()
        for s in idle:
            poller.register(s, select.POLLIN)

        def closed():
            ended = {fd for fd, events in poller.poll(100)
                     if events & (select.POLLIN | select.POLLHUP | select.POLLERR)}
            return len(ended) == len(idle) or None
        wait_until("every idle connection closed by the exporter", closed, 10)
        self.assertEqual(program.stop()[0], 0, program.said())

    def test_bodies_and_endless_headers_are_refused_in_bounded_memory(self):
        program, port, _ = self.start_exporter(1024)
        pid = program.process.pid
        peak_before = memory_kib(pid, "VmHWM")
        chunk = b"10000\r\n" + b"a" * 0x10000 + b"\r\n"
        host = b"Host: 127.0.0.1\r\n"
        cases = [
            # (what, request head, what follows it again and again, status)
            ("chunked POST", b"POST /metrics HTTP/1.1\r\n" + host + b"Transfer-Encoding: chunked\r\n\r\n",
             chunk, 405),
            ("PUT of 300 MiB", b"PUT /metrics HTTP/1.1\r\n" + host + b"Content-Length: 314572800\r\n\r\n",
             b"a" * 0x10000, 405),
            ("chunked GET", b"GET /metrics HTTP/1.1\r\n" + host + b"Transfer-Encoding: chunked\r\n\r\n",
             chunk, 400),
            # The answer to headers without end comes after some of them:
            # it may be lost when the exporter resets the connection.
            ("endless headers", b"GET /metrics HTTP/1.1\r\n" + host,
             b"".join(b"X-Padding-%d: %s\r\n" % (i, b"a" * 50) for i in range(1000)), None),
        ]
        volume = 64 << 20  # per client; four clients at once
        for what, head, piece, status in cases:
            with self.subTest(what):
                results = [None] * 4

                def client(n):
                    answer, sent = b"", 0
                    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                        try:
                            s.sendall(head)
                            if status is not None:
                                s.settimeout(2)
                                answer = s.recv(4096)
                                s.settimeout(5)
                            while sent < volume:
                                s.sendall(piece)
                                sent += len(piece)
                        except OSError:
                            pass
                    results[n] = (answer, sent)
                clients = [threading.Thread(target=client, args=(n,)) for n in range(4)]
                start = time.monotonic()
                for c in clients:
                    c.start()
                for c in clients:
                    c.join()
                for answer, sent in results:
                    if status is not None:
                        self.assertTrue(answer.startswith(b"HTTP/1.1 %d " % status), answer[:80])
                    if status == 405:
                        self.assertIn(b"\r\nAllow: GET, HEAD\r\n", answer)
                    self.assertLess(sent, volume, "the exporter read on instead of closing")
                self.assertLess(time.monotonic() - start, 10)
        rise = memory_kib(pid, "VmHWM") - peak_before
        self.assertLess(rise, 8 << 10, f"peak resident memory rose by {rise} KiB")
        self.assertEqual(value(self.scrape(f"http://127.0.0.1:{port}"), "corvane_up"), 1)


class PrometheusScrape(TestCase):
    def prometheus(self, target):
        """A Prometheus scraping `target` each second with the shipped rules,
        their waits shortened to a second; its base URL."""
        with open(os.environ["RULES"]) as f:
            rules = re.sub(r"(?m)^(\s*for:) .*$", r"\1 1s", f.read())
        write(os.path.join(self.dir, "rules.yml"), rules)
        port = free_port()
        with open(os.path.join(self.dir, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "rule_files: [rules.yml]\n"
                    "scrape_configs:\n  - job_name: corvane\n"
                    f"    static_configs: [{{targets: ['{target}']}}]\n")
        program = self.start([os.environ["PROMETHEUS"],
                              "--config.file=" + os.path.join(self.dir, "prometheus.yml"),
                              "--storage.tsdb.path=" + os.path.join(self.dir, "data"),
                              f"--web.listen-address=127.0.0.1:{port}"], cwd=self.dir)
        base = f"http://127.0.0.1:{port}"
        wait_until("Prometheus ready", lambda: fetch(base + "/-/ready")[0], 60)
        self.addCleanup(lambda: self.assertEqual(program.stop()[0], 0, program.said()))
        return base

    def query(self, base, expression):
        answer = json.loads(fetch(base + "/api/v1/query?" + urllib.parse.urlencode(
            {"query": expression}))[0])
        self.assertEqual(answer["status"], "success")
        return {r["metric"].get("sensor"): float(r["value"][1]) for r in answer["data"]["result"]}

    def test_scraped_fans_and_a_stopped_fan_fires_the_shipped_rule(self):
        board = Board(self.dir)
        _, exporter = self.start_corvsense([], board)
        base = self.prometheus(exporter[len("http://"):])
        fans = wait_until("every fan in Prometheus",
                          lambda: (lambda r: r if len(r) == 3 else None)(
                              self.query(base, 'node_hwmon_fan_rpm{job="corvane"}')))
        self.assertEqual(fans, HEALTHY_FANS)

        board.write("fan.cha = 0\n")

        def stopped():
            alerts = json.loads(fetch(base + "/api/v1/alerts")[0])["data"]["alerts"]
            return [a for a in alerts if a["labels"]["alertname"] == "CorvaneFanStopped"]
        alerts = wait_until("CorvaneFanStopped", stopped, 60)
        self.assertEqual([(a["labels"]["sensor"], a["labels"]["severity"]) for a in alerts],
                         [("fan2", "critical")])
        self.assertIn(alerts[0]["state"], ("pending", "firing"))
        self.assertEqual(alerts[0]["annotations"]["summary"],
                         f"Fan fan2 on {exporter[len('http://'):]} has stopped")
        firing = wait_until("CorvaneFanStopped firing",
                            lambda: [a for a in stopped() if a["state"] == "firing"], 60)
        self.assertEqual(len(firing), 1)
        self.assertEqual(self.query(base, 'node_hwmon_fan_rpm{sensor="fan2"}'), {"fan2": 0.0})


class NodeExporterTextfile(TestCase):
    def test_node_exporter_exposes_the_textfile_series(self):
        board = Board(self.dir)
        textfiles = os.path.join(self.dir, "textfile")
        os.mkdir(textfiles)
        self.start([CORVSENSE, "--textfile", textfiles],
                   {"CORVANE_BOARD": board.path, "XDG_CONFIG_HOME": self.dir})
        path = os.path.join(textfiles, "corvane.prom")
        wait_until("a reading in the textfile",
                   lambda: value(parse(read(path))[0], "corvane_up") == 1)
        port = free_port()
        self.start([os.environ["NODE_EXPORTER"], "--collector.disable-defaults",
                    "--collector.textfile", "--collector.textfile.directory=" + textfiles,
                    f"--web.listen-address=127.0.0.1:{port}"])
        text = wait_until("node_exporter", lambda: fetch(f"http://127.0.0.1:{port}/metrics")[0])
        theirs, their_help = parse(text)
        ours, our_help = parse(read(path))
        # Readings (no jitter on a file profile) and limits are the same
        # values; the counters and times move with each reading.
        moving = ("corvane_reads_total", "corvane_last_read_timestamp_seconds",
                  "corvane_last_read_duration_seconds")
        for key, v in ours.items():
            self.assertIn(key, theirs)
            if key[0] not in moving:
                self.assertEqual(theirs[key], v, key)
        for name, help_text in our_help.items():
            self.assertEqual(their_help.get(name), help_text, name)
        self.assertEqual(value(theirs, "node_textfile_scrape_error"), 0)


class KernelSource(TestCase):
    """Inside the fixture namespace: /sys holds the W83782D tree."""

    def setUp(self):
        super().setUp()
        if not os.path.exists("/sys/devices/platform/w83781d.656/alarms"):
            self.skipTest("needs the W83782D fixture tree (run_in_fixture.sh w83782d)")

    def start_kernel(self, args=(), env=None):
        """corvsense reading the kernel (no board chosen); (program, base URL)."""
        full = {"XDG_CONFIG_HOME": self.dir}
        full.update(env or {})
        program = self.start([CORVSENSE, "--listen", "127.0.0.1:0", "--sensors-config", "/dev/null"]
                             + list(args), full)
        port = program.wait_for(r"serving http://127\.0\.0\.1:(\d+)/metrics").group(1)
        return program, f"http://127.0.0.1:{port}"

    def node_exporter(self):
        port = free_port()
        self.start([os.environ["NODE_EXPORTER"], "--collector.disable-defaults",
                    "--collector.hwmon", f"--web.listen-address=127.0.0.1:{port}"])
        return parse(wait_until("node_exporter", lambda: fetch(
            f"http://127.0.0.1:{port}/metrics")[0]))[0]

    def test_the_board_over_the_kernel_is_the_boards_view(self):
        """Chosen with a profile of the kernel source, the chain reads the
        chip through the board: its voltages are the board's rails (the
        chip's pin voltage through the board's dividers), said as such."""
        board = Board(self.dir, "source = kernel\n")
        _, base = self.start_corvsense([], board)
        ours = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        self.assertEqual(value(ours, "corvane_source_info", source="kernel",
                               chosen_by="CORVANE_BOARD=" + board.path), 1)
        theirs = self.node_exporter()
        self.assertAlmostEqual(value(ours, "node_hwmon_in_volts", sensor="in4"),
                               4 * value(theirs, "node_hwmon_in_volts", sensor="in4"), places=3)
        for sensor in ("temp1", "temp2", "temp3"):
            self.assertEqual(value(ours, "node_hwmon_temp_celsius", sensor=sensor),
                             value(theirs, "node_hwmon_temp_celsius", sensor=sensor), sensor)
        # The chassis latch of the alarm word, as an intrusion sensor.
        self.assertEqual(value(ours, "node_hwmon_intrusion_alarm", sensor="intrusion0"), 1)

    def test_the_kernel_by_default_and_node_exporters_series_unless_refused(self):
        _, base = self.start_kernel()
        ours = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        self.assertEqual(value(ours, "corvane_source_info", source="kernel", chosen_by=""), 1)
        self.assertEqual(value(ours, "node_hwmon_in_volts", chip="platform_w83781d_656",
                               sensor="in4"),
                         value(self.node_exporter(), "node_hwmon_in_volts", sensor="in4"))
        _, base = self.start_kernel(["--no-hwmon-names"])
        left = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        self.assertEqual([k for k in left if k[0].startswith("node_hwmon_")], [])
        self.assertEqual(value(left, "corvane_user_fan_alarm", sensor="fan3"), 1,
                         "the stopped fan warns at once")

    def add_chip_named_with_byte_ff(self):
        """A second chip whose `name` and label hold the byte 0xFF (taken
        away again afterwards: the tree is this namespace's, shared by the
        tests)."""
        device = "/sys/devices/platform/coretemp.0"
        os.makedirs(device + "/hwmon/hwmon1")
        self.addCleanup(shutil.rmtree, device)
        for name, data in [("name", b"core\xfftemp\n"), ("temp1_input", b"47000\n"),
                           ("temp1_label", b"Core\xff 0\n")]:
            with open(f"{device}/hwmon/hwmon1/{name}", "wb") as f:
                f.write(data)
        os.symlink("../../devices/platform/coretemp.0/hwmon/hwmon1", "/sys/class/hwmon/hwmon1")
        self.addCleanup(os.unlink, "/sys/class/hwmon/hwmon1")

    def test_names_that_are_not_utf8_leave_every_output_readable(self):
        self.add_chip_named_with_byte_ff()
        env = dict(os.environ, XDG_CONFIG_HOME=self.dir)
        env.pop("CORVANE_BOARD", None)

        # The exposition, as served and as the textfile: promtool reads it.
        textfiles = os.path.join(self.dir, "textfile")
        os.mkdir(textfiles)
        _, base = self.start_kernel(["--textfile", textfiles])
        series = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        # A sensor's label is kept as it reads, made valid.
        self.assertEqual(value(series, "node_hwmon_sensor_label", label="Core\ufffd 0"), 1)
        wait_until("the textfile's reading",
                   lambda: value(parse(read(os.path.join(textfiles, "corvane.prom")))[0],
                                 "corvane_up") == 1)
        with open(os.path.join(textfiles, "corvane.prom"), "rb") as f:
            exposition = f.read()
        check = subprocess.run([os.environ["PROMTOOL"], "check", "metrics"], input=exposition,
                               capture_output=True)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, b""))

        # The table and the JSON line.
        for form in ["--once", "--json"]:
            with self.subTest(form=form):
                run = subprocess.run([CORVSENSE, form], capture_output=True, env=env, timeout=30)
                self.assertEqual(run.returncode, 0, run.stderr)
                text = run.stdout.decode("utf-8")  # strict: fails on any invalid byte
                self.assertIn("Core\ufffd 0", text)
                if form == "--json":
                    reading = json.loads(text)
                    names = {c["name"] for c in reading["chips"]}
                    self.assertIn("core\ufffdtemp-virtual-0", names)

    def test_a_sensor_that_cannot_be_read_marks_only_itself(self):
        _, base = self.start_kernel()
        good = self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        # The +5 V input's attribute goes away under the reader (put back
        # afterwards: the tree is this namespace's, shared by the tests).
        attribute = "/sys/devices/platform/w83781d.656/in3_input"
        kept = read(attribute)
        os.unlink(attribute)
        self.addCleanup(write, attribute, kept)
        failing = self.wait_scrape(base, "in3 in fault",
                                   lambda s: value(s, "corvane_sensor_fault", sensor="in3") == 1)
        self.assertEqual(value(failing, "corvane_up"), 1)
        self.assertIsNone(value(failing, "node_hwmon_in_volts", sensor="in3"))
        for key, v in good.items():
            if key[0] == "node_hwmon_in_volts" and ("sensor", "in3") not in key[1]:
                self.assertEqual(failing.get(key), v, key)

    def test_impossible_values_are_a_fault_of_that_sensor(self):
        program, base = self.start_kernel()
        self.wait_scrape(base, "a reading", lambda s: value(s, "corvane_up") == 1)
        for attribute, text, feature, family in [
                ("temp2_input", "nan", "temp2", "node_hwmon_temp_celsius"),
                ("fan1_input", "1000000000000", "fan1", "node_hwmon_fan_rpm"),
                ("in0_input", "1e308", "in0", "node_hwmon_in_volts")]:
            with self.subTest(attribute=attribute, text=text):
                path = f"/sys/devices/platform/w83781d.656/{attribute}"
                kept = read(path)
                write(path, text)
                try:
                    series = self.wait_scrape(
                        base, f"{feature} in fault",
                        lambda s: value(s, "corvane_sensor_fault", sensor=feature) == 1)
                    self.assertIsNone(value(series, family, sensor=feature))
                    self.assertEqual(value(series, "corvane_up"), 1)
                    program.wait_for(re.escape(f"platform_w83781d_656/{feature}") +
                                     r".*impossible reading")
                finally:
                    write(path, kept)
                self.wait_scrape(base, f"{feature} read again",
                                 lambda s: value(s, "corvane_sensor_fault", sensor=feature) == 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:], verbosity=2)
