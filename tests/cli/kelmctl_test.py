#!/usr/bin/env python3
"""kelmctl against kelm-sim on a pseudo terminal (and through device servers on
loopback): each command in each format (JSON and CSV parsed), each exit code
from a real cause, the trace byte for byte against the simulator's own log, the
summary against seeded faults, and Ctrl-C in the middle of a wait.

Every process a test starts (kelm-sim, kelmctl, a device server) is ended when
the test ends, passed or failed: SIGTERM, then SIGKILL, each wait bounded; a
process that does not come up fails the test naming it.

Usage: kelmctl_test.py KELMCTL KELM_SIM [--jobs N] [unittest arguments, e.g. -k Trace]
One group (a class) named alone, as ctest runs them, runs each of its tests in
a process of its own, N at a time with --jobs N (default 1): they spend their
time waiting on lines and timers, not on the CPU. A group whose every test was
skipped exits with 77.
"""
import csv
import ctypes
import io
import json
import os
import queue
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import traceback
import tty
import unittest

KELMCTL = ""
SIM = ""
HANG_GUARD_S = 30  # generous: only there so that a hang fails instead of blocking
GRACE_S = 5  # for a process to end after SIGTERM before it gets SIGKILL
# For a device server to listen: it does within some 20 ms; a server that runs and never
# listens (its port taken meanwhile) fails the test without holding up the run.
LISTEN_GUARD_S = 3
# Programs that ran and did not listen within that bound in this run: the next case that
# needs one fails at once, saying so, instead of waiting the bound out again.
NEVER_LISTENED = {}
ISO_MS = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
POLL_HEADER = ["time", "side", "outcome", "value1", "value2", "value3", "value4", "detail"]


LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_test(then=None):
    """A preexec_fn: the child gets SIGTERM when this script dies, even by SIGKILL, so
    that nothing it started outlives it; then runs `then`."""
    def prepare():
        LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        if then:
            then()
    return prepare


def end_process(proc, group=False):
    """Ends `proc` if it still runs (with its process group when it leads one): SIGTERM,
    SIGKILL after GRACE_S; returns its exit code. Never waits unbounded."""
    def send(sig):
        try:
            if group:
                os.killpg(proc.pid, sig)
            elif proc.poll() is None:
                proc.send_signal(sig)
        except (ProcessLookupError, PermissionError):
            pass
    if proc.poll() is None or group:
        send(signal.SIGTERM)
        try:
            proc.wait(timeout=GRACE_S)
        except subprocess.TimeoutExpired:
            send(signal.SIGKILL)
            proc.wait(timeout=GRACE_S)
        if group:
            send(signal.SIGKILL)  # children the leader left behind (socat's forks)
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream:
            stream.close()
    return proc.returncode


def read_line(proc, stream, what):
    """The first line `proc` writes to `stream`, within HANG_GUARD_S; fails naming `what`."""
    ready, _, _ = select.select([stream], [], [], HANG_GUARD_S)
    line = stream.readline() if ready else ""
    if not line:
        state = "still running" if proc.poll() is None else "exit code %s" % proc.returncode
        raise AssertionError("%s within %d s (%s: %s)" % (what, HANG_GUARD_S, proc.args[0], state))
    return line


class Sim:
    """kelm-sim serving on a pseudo terminal behind DIR/com1, logging every frame."""

    def __init__(self, directory, *options):
        self.link = os.path.join(directory, "com1")
        self.log = os.path.join(directory, "sim.log")
        errors = os.path.join(directory, "sim.err")
        with open(errors, "w") as err:
            self.proc = subprocess.Popen(
                [SIM, "--link", self.link, "--log", self.log, *options],
                stdout=subprocess.PIPE, stderr=err, text=True, preexec_fn=die_with_test())
        try:
            self.device = read_line(self.proc, self.proc.stdout,  # printed once it serves
                                    "kelm-sim did not start").strip()
        except AssertionError as e:
            end_process(self.proc)
            with open(errors) as err:
                raise AssertionError("%s; it said: %s" % (e, err.read()[-500:])) from None

    def stop(self):
        end_process(self.proc)

    def frames(self, at_least=0):
        """The simulator's log: (direction as seen by kelmctl, bytes, note). A reply's line is
        written once the reply is sent, so a run that ended on that reply can be over before
        the line is there: with `at_least`, waits (up to the hang guard) for that many."""
        deadline = time.monotonic() + HANG_GUARD_S
        frames = self.logged_frames()
        while len(frames) < at_least and time.monotonic() < deadline:
            time.sleep(0.01)
            frames = self.logged_frames()
        return frames

    def logged_frames(self):
        frames = []
        with open(self.log) as f:
            for line in f:
                m = re.match(r"\s*[\d.]+ (in|out)\s+\d+ ((?:[0-9A-F]{2} ?)+)\s*(?:\((.*)\))?", line)
                if m:
                    direction = "out" if m.group(1) == "in" else "in"
                    frames.append((direction, m.group(2).strip(), m.group(3) or ""))
        return frames


QUERY = bytes.fromhex("FF22C05900")


class AnsweringLine:
    """A pseudo terminal whose far end answers every address query with chosen bytes, and
    takes any other frame without a word (as a module that does not echo)."""

    def __init__(self, answer):
        self.answer = answer
        self.master, self.slave = os.openpty()  # the slave stays open: the line never hangs up
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.queries = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        heard = bytearray()
        while not self.stopping.is_set():
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                heard += os.read(self.master, 256)
            except OSError:
                continue
            at = heard.find(QUERY)
            while at >= 0:
                del heard[:at + len(QUERY)]
                self.queries += 1
                os.write(self.master, self.answer)
                at = heard.find(QUERY)

    def close(self):
        self.stopping.set()
        self.thread.join(HANG_GUARD_S)
        os.close(self.master)
        os.close(self.slave)


class Run:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr

    def json(self):
        return [json.loads(line) for line in self.out.splitlines()]

    def csv(self):
        return list(csv.reader(io.StringIO(self.out)))


class KelmctlCase(unittest.TestCase):
    sim_options = ("--inputs", "1021,2048,3071,4095", "--holding", "10,20,30,40")

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)  # cleanups run last in, first out: after the processes
        self.sim = None

    def start_sim(self, *options):
        self.sim = Sim(self.dir.name, *self.sim_options, *options)
        self.addCleanup(self.sim.stop)
        return self.sim

    def serve_on(self, port, command):
        """Starts a device server in a process group of its own (socat serves each
        connection from a child) and waits until it listens on `port`."""
        if command[0] in NEVER_LISTENED:
            self.fail("%s did not listen earlier in this run, not started again: %s"
                      % (command[0], NEVER_LISTENED[command[0]]))
        log = open(os.path.join(self.dir.name, "server.log"), "w+")
        self.addCleanup(log.close)
        server = self.spawn(command, group=True, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + LISTEN_GUARD_S
        while not listens(port):
            if server.poll() is not None or time.monotonic() > deadline:
                running = server.poll() is None
                state = ("not listening after %d s" % LISTEN_GUARD_S if running
                         else "exit code %d" % server.returncode)
                log.seek(0)
                failure = "%s did not listen on port %d (%s): %s" % (
                    command[0], port, state, log.read()[-500:])
                if running:
                    NEVER_LISTENED[command[0]] = failure
                self.fail(failure)
            time.sleep(0.025)
        return server

    def spawn(self, args, group=False, **options):
        """A process that is ended when the test ends, whatever happened."""
        options["preexec_fn"] = die_with_test(options.get("preexec_fn"))
        proc = subprocess.Popen(args, start_new_session=group, **options)
        self.addCleanup(end_process, proc, group)
        return proc

    def output(self, proc):
        """Its output once it has ended by itself; ended and failed after HANG_GUARD_S."""
        try:
            return proc.communicate(timeout=HANG_GUARD_S)
        except subprocess.TimeoutExpired:
            end_process(proc)
            self.fail("%s did not end within %d s" % (" ".join(proc.args), HANG_GUARD_S))

    def env(self):
        env = dict(os.environ)
        env["TOLVANE_COM1"] = os.path.join(self.dir.name, "com1")
        # A sanitizer's report must not pass for one of kelmctl's own exit codes.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            env[name] = env.get(name, "") + ":exitcode=86"
        return env

    def kelmctl(self, *args, env=None, wrapper=()):
        return Run(subprocess.run([*wrapper, KELMCTL, *args], env=env or self.env(),
                                  capture_output=True, text=True, timeout=HANG_GUARD_S))

    def assertPoll(self, record, side, values):
        self.assertEqual(record["type"], "poll")
        self.assertRegex(record["time"], ISO_MS)
        self.assertEqual(record["port"], "COM1")
        self.assertEqual(record["address"], 1)
        self.assertEqual(record["side"], side)
        self.assertEqual(record["function"], 4 if side == "AI" else 3)
        self.assertEqual(record["outcome"], "good")
        self.assertEqual(record["values"], values)
        self.assertGreater(record["round_trip_ms"], 0)
        self.assertIsNone(record["exception_code"])

    def line_settings(self):
        """The simulator's line as kelmctl left it (a closed port puts it back)."""
        fd = os.open(self.sim.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def summary(self, run):
        records = run.json()
        self.assertEqual(records[-1]["type"], "summary")
        return records[-1]


class ReadAndWatch(KelmctlCase):
    def test_read_json(self):
        self.start_sim()
        run = self.kelmctl("--format", "json", "read")
        self.assertEqual(run.code, 0, run.err)
        ai, ao, summary = run.json()
        self.assertPoll(ai, "AI", [1021, 2048, 3071, 4095])
        self.assertPoll(ao, "AO", [10, 20, 30, 40])
        self.assertEqual((summary["command"], summary["requests"], summary["good"]),
                         ("read", 2, 2))
        self.assertEqual(summary["exit_code"], 0)
        self.assertFalse(summary["interrupted"])

    def test_read_csv_and_text(self):
        self.start_sim()
        run = self.kelmctl("--format", "csv", "read")
        self.assertEqual(run.code, 0, run.err)
        rows = run.csv()
        self.assertEqual(rows[0], POLL_HEADER)
        self.assertEqual([r[1:7] for r in rows[1:]],
                         [["AI", "good", "1021", "2048", "3071", "4095"],
                          ["AO", "good", "10", "20", "30", "40"]])
        self.assertRegex(rows[1][0], ISO_MS)
        text = self.kelmctl("read")
        self.assertEqual(text.code, 0, text.err)
        self.assertEqual([line.split() for line in text.out.splitlines()],
                         [["AI", "1021", "2048", "3071", "4095"], ["AO", "10", "20", "30", "40"]])
        self.assertIn("2 requests, 2 good", text.err)
        quiet = self.kelmctl("--quiet", "read")
        self.assertEqual((quiet.code, quiet.err), (0, ""))

    def test_watch_alternates_as_the_window_does(self):
        self.start_sim()
        run = self.kelmctl("--format", "json", "watch", "--count", "5", "--interval", "0")
        self.assertEqual(run.code, 0, run.err)
        records = run.json()
        self.assertEqual([r["side"] for r in records[:-1]], ["AO", "AI", "AO", "AI", "AO"])
        for r in records[:-1]:
            self.assertPoll(r, r["side"], [10, 20, 30, 40] if r["side"] == "AO"
                            else [1021, 2048, 3071, 4095])
        summary = records[-1]
        self.assertEqual((summary["requests"], summary["good"], summary["loss_percent"]),
                         (5, 5, 0))
        rt = summary["round_trip_ms"]
        self.assertTrue(0 < rt["min"] <= rt["median"] <= rt["p95"] <= rt["max"], rt)

    def test_watch_csv_is_the_poll_log(self):
        self.start_sim()
        run = self.kelmctl("--format", "csv", "watch", "--count", "3", "--interval", "0")
        self.assertEqual(run.code, 0, run.err)
        rows = run.csv()
        self.assertEqual(rows[0], POLL_HEADER)
        self.assertEqual([r[1] for r in rows[1:]], ["AO", "AI", "AO"])
        self.assertIn("3 requests, 3 good", run.err)


class Formats(KelmctlCase):
    """Every command in each format: JSON objects of its type and a summary, CSV with the same
    fields in the same order (polls: the CSV log's columns), a text line per result. The
    module runs at 38400, the first rate a scan tries."""

    sim_options = KelmctlCase.sim_options + ("--baud", "38400")
    commands = [
        (["read"], "poll", 2),
        (["watch", "--count", "3", "--interval", "0"], "poll", 3),
        (["write-ao", "1", "2", "3", "4"], "write", 1),
        (["set-address", "1"], "set_address", 1),  # the address it has: nothing changes
        (["set-baud", "38400"], "set_baud", 1),  # the rate it has
        (["scan"], "scan", 1),
        (["wait", "--timeout", "2"], "wait", 1),
        (["ports"], "port", None),
    ]

    def test_each_command_in_each_format(self):
        self.start_sim()
        for args, kind, results in self.commands:
            with self.subTest(command=args[0]):
                rate = [] if kind == "port" else ["--baud", "38400"]  # ports takes no line
                as_json = self.kelmctl(*rate, "--format", "json", *args)
                self.assertEqual(as_json.code, 0, as_json.err)
                records = as_json.json()
                if kind != "port":
                    summary = records.pop()
                    self.assertEqual((summary["type"], summary["command"], summary["exit_code"]),
                                     ("summary", args[0], 0))
                self.assertEqual({r["type"] for r in records}, {kind})
                if results is not None:
                    self.assertEqual(len(records), results)
                for r in records:
                    if "outcome" in r:
                        self.assertEqual(r["outcome"], "good", r)
                    if "time" in r:
                        self.assertRegex(r["time"], ISO_MS)

                as_csv = self.kelmctl(*rate, "--format", "csv", *args)
                self.assertEqual(as_csv.code, 0, as_csv.err)
                rows = as_csv.csv()
                fields = [k for k in records[0] if k != "type"]
                self.assertEqual(rows[0], POLL_HEADER if kind == "poll" else fields)
                self.assertEqual(len(rows) - 1, len(records))

                as_text = self.kelmctl(*rate, *args)
                self.assertEqual(as_text.code, 0, as_text.err)
                self.assertEqual(len(as_text.out.splitlines()), len(records), as_text.out)


class Writing(KelmctlCase):
    def test_write_ao_then_read_back(self):
        self.start_sim()
        run = self.kelmctl("--format", "json", "write-ao", "7", "-1", "2.5", "65535")
        self.assertEqual(run.code, 0, run.err)
        write = run.json()[0]
        self.assertEqual(write["type"], "write")
        # The values as the registers hold them, as the next read shows them.
        self.assertEqual(write["values"], [7, 65535, 2, 65535])
        self.assertEqual(write["outcome"], "good")
        ao = self.kelmctl("--format", "json", "read").json()[1]
        self.assertEqual(ao["values"], [7, 65535, 2, 65535])
        text = self.kelmctl("write-ao", "&HFFFF", "-32768", "&H7FFF", "0")
        self.assertEqual(text.code, 0, text.err)
        self.assertEqual(text.out.split(), ["AO", "65535", "32768", "32767", "0", "written"])
        csv_run = self.kelmctl("--format", "csv", "write-ao", "1", "2", "3", "4")
        self.assertEqual(csv_run.csv()[0], ["time", "port", "address", "values", "outcome",
                                            "detail", "round_trip_ms", "exception_code"])
        self.assertEqual(csv_run.csv()[1][3:5], ["1 2 3 4", "good"])


class Configuration(KelmctlCase):
    def test_set_address_verified(self):
        self.start_sim()
        run = self.kelmctl("--format", "json", "set-address", "7")
        self.assertEqual(run.code, 0, run.err)
        result = run.json()[0]
        self.assertEqual((result["type"], result["new_address"], result["read_back"],
                          result["outcome"]), ("set_address", 7, 7, "good"))
        self.assertEqual(self.kelmctl("--address", "7", "read").code, 0)

    def test_set_baud_verified(self):
        self.start_sim()
        run = self.kelmctl("--format", "json", "set-baud", "9600")
        self.assertEqual(run.code, 0, run.err)
        result = run.json()[0]
        self.assertEqual((result["type"], result["baud"], result["read_back"], result["outcome"]),
                         ("set_baud", 9600, 1, "good"))
        self.assertEqual(self.kelmctl("--baud", "9600", "read").code, 0)
        self.assertEqual(self.kelmctl("read").code, 1, "still answering at 19200")

    def test_scan_finds_rate_and_address(self):
        # At the second rate, past a silent first one; all six rates are the scan that
        # finds nothing (AddressAnswers).
        self.start_sim("--baud", "28800", "--address", "9")
        run = self.kelmctl("--format", "json", "scan")
        self.assertEqual(run.code, 0, run.err)
        result = run.json()[0]
        self.assertEqual((result["type"], result["found"], result["baud"], result["address"]),
                         ("scan", True, 28800, 9))
        self.assertEqual(run.err.count("scan: trying"), 2)

    def test_wait_returns_the_address(self):
        self.start_sim("--address", "12")
        run = self.kelmctl("--format", "json", "wait", "--timeout", "5")
        self.assertEqual(run.code, 0, run.err)
        result = run.json()[0]
        self.assertEqual((result["type"], result["address"], result["outcome"]),
                         ("wait", 12, "good"))
        self.assertGreaterEqual(result["queries"], 1)


def sim_has(option):
    return option in subprocess.run([SIM, "--help"], capture_output=True, text=True,
                                    timeout=HANG_GUARD_S).stdout


class ExitCodes(KelmctlCase):
    def test_silent_line_is_1(self):
        self.start_sim("--baud", "9600")  # a module at another rate does not hear us
        text = self.kelmctl("--format", "text", "read")
        self.assertEqual(text.code, 1, text.err)
        run = self.kelmctl("--format", "json", "read")
        self.assertEqual(run.code, 1, run.err)
        ai = run.json()[0]
        self.assertEqual((ai["outcome"], ai["values"]), ("no_reply", None))
        self.assertIn("200 ms", ai["detail"])
        wait = self.kelmctl("--format", "json", "wait", "--timeout", "0.3")
        self.assertEqual(wait.code, 1)
        self.assertEqual(wait.json()[0]["outcome"], "no_reply")

    def test_reply_wait_takes_the_factor_of_the_com_position(self):
        self.start_sim("--baud", "9600")
        env = self.env()
        env["TOLVANE_COM2"] = env["TOLVANE_COM1"]
        for args, bound in ((["--port", "COM2"], "400 ms (COM2)"), ([], "200 ms (COM1)"),
                            (["--port", self.sim.link], "200 ms (" + self.sim.link + ")")):
            poll = self.kelmctl("--format", "json", *args, "--count", "1", "watch",
                                env=env).json()[0]  # one poll: its wait is the point
            self.assertEqual(poll["outcome"], "no_reply")
            self.assertIn(bound, poll["detail"])

    def test_module_exception_is_3(self):
        self.start_sim("--fault-sequence", "exception")
        run = self.kelmctl("--format", "json", "read")
        self.assertEqual(run.code, 3, run.err)
        ai = run.json()[0]
        self.assertEqual((ai["outcome"], ai["exception_code"]), ("exception", 4))
        self.assertEqual(self.summary(run)["exceptions_by_code"],
                         [{"code": 4, "name": "server device failure", "count": 2}])

    def test_bad_checksum_is_3(self):
        self.start_sim("--fault-sequence", "badcrc")
        self.assertEqual(self.kelmctl("read").code, 3)

    def test_wrong_read_back_is_4(self):
        if not sim_has("--ignore-set-address"):
            self.skipTest("kelm-sim has no --ignore-set-address")
        self.start_sim("--ignore-set-address")
        run = self.kelmctl("--format", "json", "set-address", "7")
        self.assertEqual(run.code, 4, run.err)
        result = run.json()[0]
        self.assertEqual((result["outcome"], result["read_back"]), ("mismatch", 1))

    def test_rate_not_taken_is_4(self):
        if not sim_has("--ignore-set-baud"):
            self.skipTest("kelm-sim has no --ignore-set-baud")
        self.start_sim("--ignore-set-baud")
        run = self.kelmctl("--format", "json", "set-baud", "9600")
        self.assertEqual(run.code, 4, run.err)
        self.assertEqual(run.json()[0]["outcome"], "mismatch")

    def assertPortError(self, *args):
        """A port that would not open: one line on stderr, and in the JSON the command's own
        record saying why, counted in the summary as a port error with no request."""
        run = self.kelmctl("--format", "json", *args)
        self.assertEqual(run.code, 5, run.err)
        self.assertEqual(len(run.err.strip().splitlines()), 1, run.err)
        result, summary = run.json()
        self.assertEqual(result["outcome"], "port_error", result)
        reason = run.err.strip()[len("kelmctl: "):]
        self.assertIn(reason, result["detail"])
        self.assertEqual((summary["requests"], summary["port_errors"], summary["exit_code"]),
                         (0, 1, 5))
        return run

    def test_unwritable_output_is_6(self):
        # A result that could not be written is no success: a full disk, or a
        # trace file that cannot take the frames. A run that failed anyway
        # keeps its own code.
        self.start_sim()
        missing = os.path.join(self.dir.name, "no-such-device")
        cases = [("standard output", ["read"], "/dev/full", 6),
                 ("trace file", ["--trace", "/dev/full", "read"], os.devnull, 6),
                 ("json summary", ["--format", "json", "write-ao", "1", "2", "3", "4"],
                  "/dev/full", 6),
                 ("a port error as well", ["--port", missing, "--format", "json", "read"],
                  "/dev/full", 5)]
        for what, args, stdout, code in cases:
            with open(stdout, "w") as out:
                done = subprocess.run([KELMCTL, *args], env=self.env(), stdout=out,
                                      stderr=subprocess.PIPE, text=True, timeout=HANG_GUARD_S)
            self.assertEqual(done.returncode, code, "%s: %s" % (what, done.stderr))
            self.assertIn("cannot write", done.stderr, what)

    def test_summary_of_a_run_whose_trace_failed_says_6(self):
        # Standard output still works: its summary must give the code the run exits with.
        self.start_sim()
        run = self.kelmctl("--format", "json", "--trace", "/dev/full", "read")
        self.assertEqual(run.code, 6, run.err)
        summary = run.json()[-1]
        self.assertEqual((summary["type"], summary["exit_code"]), ("summary", 6), run.err)

    def test_closed_reader_ends_a_watch_with_6_and_the_port_put_back(self):
        # kelmctl watch | head -1: the watch ends when nobody reads (SIGPIPE
        # ignored or not), and closes the port as any other end does.
        self.start_sim()
        before = self.line_settings()
        for ignore_sigpipe in (False, True):
            proc = self.spawn(
                [KELMCTL, "--interval", "20", "watch"], env=self.env(),
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
                if ignore_sigpipe else None)
            read_line(proc, proc.stdout, "no first poll")
            proc.stdout.close()
            try:
                proc.wait(timeout=HANG_GUARD_S)
            except subprocess.TimeoutExpired:
                self.fail("the watch went on polling with nobody reading")
            err = proc.stderr.read()
            proc.stderr.close()
            self.assertEqual(proc.returncode, 6, err)
            self.assertEqual(self.line_settings(), before, "port settings not put back")

    def test_missing_device_is_5(self):
        missing = os.path.join(self.dir.name, "no-such-device")
        self.assertPortError("--port", missing, "read")
        self.assertPortError("read")  # COM1 names a link that is not there

    def test_refused_connection_is_5(self):
        with socket.socket() as s:  # a port that was free a moment ago: nobody listens
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        url = "tcp://127.0.0.1:%d" % port
        run = self.assertPortError("--port", url, "read")
        self.assertIn("refused", run.err)
        self.assertEqual((run.json()[0]["type"], run.json()[0]["port"]), ("poll", url))
        # Every command says it in its own record; CSV starts with its header.
        # A rate change needs rfc2217:// (raw TCP refuses it before connecting).
        rfc2217 = "rfc2217://127.0.0.1:%d" % port
        for port_url, args, kind in ((url, ["write-ao", "1", "2", "3", "4"], "write"),
                                     (url, ["set-address", "7"], "set_address"),
                                     (rfc2217, ["set-baud", "9600"], "set_baud"),
                                     (rfc2217, ["scan"], "scan"), (url, ["wait"], "wait"),
                                     (url, ["watch"], "poll")):
            with self.subTest(kind):
                self.assertEqual(
                    self.assertPortError("--port", port_url, *args).json()[0]["type"], kind)
        rows = self.kelmctl("--port", url, "--format", "csv", "read").csv()
        self.assertEqual(rows[0], POLL_HEADER)
        self.assertEqual(rows[1][1:3], ["AI", "port_error"])
        self.assertIn("refused", rows[1][7])
        rows = self.kelmctl("--port", rfc2217, "--format", "csv", "scan").csv()
        self.assertEqual(rows[0], ["time", "port", "found", "baud", "address", "outcome",
                                   "detail"])
        self.assertEqual(rows[1][2:6], ["false", "", "", "port_error"])
        text = self.kelmctl("--port", url, "read")
        self.assertEqual((text.code, text.out), (5, ""), "text says it on stderr alone")

    def test_lost_port_ends_watch_with_5(self):
        sim = self.start_sim()
        watch = self.spawn([KELMCTL, "--format", "json", "watch", "--interval", "50"],
                           env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
        self.assertEqual(json.loads(read_line(watch, watch.stdout, "no first poll"))["outcome"],
                         "good")
        sim.stop()  # the module's end of the line goes away
        out, err = self.output(watch)
        self.assertEqual(watch.returncode, 5, err)
        records = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(records[-2]["outcome"], "port_error")
        self.assertEqual((records[-1]["port_errors"], records[-1]["exit_code"]), (1, 5))

    def test_busy_port_is_5(self):
        self.start_sim()
        holder = self.spawn([KELMCTL, "watch"], env=self.env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
        # Its progress line: it holds the port.
        self.assertTrue(read_line(holder, holder.stderr, "no progress line").startswith("watch:"))
        self.assertPortError("read")

    def test_bad_arguments_are_2_and_send_nothing(self):
        sim = self.start_sim()
        table = [
            ["frobnicate"], ["--frobnicate", "read"], ["read", "extra"], [],
            ["--baud", "1200", "read"], ["--address", "0", "read"], ["--address", "256", "read"],
            ["--format", "xml", "read"], ["--port", "COM7", "read"], ["--port", "tty", "read"],
            ["--port", "tcp://host", "read"], ["--count", "0", "watch"],
            ["--count", "3", "read"], ["--timeout", "x", "wait"], ["--allow-loss", "200", "watch"],
            ["write-ao", "1", "2", "3"], ["write-ao", "1", "2", "3", "65536"],
            ["set-address", "0"], ["set-address", "1.5"], ["set-baud", "1200"],
            ["--port", "tcp://127.0.0.1:9", "set-baud", "9600"],
            ["--port", "tcp://127.0.0.1:9", "--baud", "9600", "read"],
            ["--trace", os.path.join(self.dir.name, "no", "such", "dir"), "read"],
            ["--format", "csv", "--trace", "-", "read"],
        ]
        for args in table:
            with self.subTest(args=args):
                run = self.kelmctl(*args)
                self.assertEqual(run.code, 2, run.err)
                self.assertEqual(run.out, "")
                lines = run.err.strip().splitlines()
                self.assertEqual(len(lines), 1, run.err)
                self.assertTrue(lines[0].startswith("kelmctl: "), lines[0])
        self.assertEqual(sim.frames(), [], "a refused run sent something")


class AddressAnswers(KelmctlCase):
    """The address query answered with chosen bytes: only FF 22 with the right checksum is a
    module's answer, in scan, wait and the read-back after set-address and set-baud; anything
    else is named in the result, the trace and the summary, and never called good."""

    ANSWER_7 = bytes.fromhex("FF22071892")  # address 7, checksum closed as the set frames are
    ONCE = ["wait", "--timeout", "0"]  # one query
    cases = [
        ("zero-led bytes", ONCE, bytes.fromhex("0000DEAD00"), "not_address_answer", 3),
        ("from address 0, closed", ONCE, bytes.fromhex("00220728A2"), "not_address_answer", 3),
        ("wrong checksum", ONCE, bytes.fromhex("FF22071893"), "bad_checksum", 3),
        ("cut short", ONCE, bytes.fromhex("FF2207"), "short_reply", 3),
        ("the answer", ONCE, ANSWER_7, "good", 0),
        ("wait, wrong checksum again and again", ["wait", "--timeout", "0.3"],
         bytes.fromhex("FF22071893"), "bad_checksum", 3),
        ("scan, answer and stray bytes", ["scan"], ANSWER_7 + b"\xAA\xBB", "good", 0),
        ("set-address, not an answer", ["set-address", "7"], bytes.fromhex("00220728A2"),
         "not_address_answer", 3),
        ("set-address, the answer", ["set-address", "7"], ANSWER_7, "good", 0),
        ("set-baud, wrong checksum", ["set-baud", "9600"], bytes.fromhex("FF22071893"),
         "bad_checksum", 3),
    ]

    def test_only_a_right_answer_is_taken(self):
        for what, args, answer, outcome, code in self.cases:
            with self.subTest(what):
                line = AnsweringLine(answer)
                try:
                    run = self.kelmctl("--port", line.path, "--format", "json", "--trace", "-",
                                       *args)
                finally:
                    line.close()
                self.assertEqual(run.code, code, run.err)
                records = run.json()
                result = [r for r in records if r["type"] not in ("frame", "summary")][-1]
                self.assertEqual(result["outcome"], outcome, result)
                answers = [f for f in records if f["type"] == "frame" and f["direction"] == "in"
                           and f["function_name"] in ("query address", "unknown function")
                           and f["bytes"]]
                self.assertTrue(answers, records)
                self.assertEqual(answers[-1]["bytes"], answer.hex(" ").upper())
                self.assertEqual(answers[-1]["outcome"], outcome)
                summary = records[-1]
                if code == 0:
                    self.assertEqual(result.get("address", result.get("read_back")), 7)
                    continue
                self.assertNotIn(outcome, ("good",))
                self.assertIsNone(result.get("address", result.get("read_back")), result)
                self.assertIn("no answer", result["detail"])
                self.assertGreaterEqual(summary[outcome], 1, summary)
                self.assertEqual(summary["good"], 0, summary)

    def test_stray_bytes_after_the_answer_are_counted_not_taken_for_it(self):
        line = AnsweringLine(self.ANSWER_7 + b"\xAA\xBB")
        try:
            run = self.kelmctl("--port", line.path, "--format", "json", "--trace", "-", "scan")
            text = self.kelmctl("--port", line.path, "--trace", "-", "scan")
        finally:
            line.close()
        self.assertEqual(run.code, 0, run.err)
        answer = [f for f in run.json() if f["type"] == "frame" and f["direction"] == "in"][0]
        self.assertEqual((answer["outcome"], answer["stray_dropped"], answer["values"]),
                         ("good", 2, [7]))
        self.assertIn("2 stray bytes after the answer", answer["detail"])
        self.assertIn("2 stray bytes after the answer", text.out)
        self.assertIn("address 7 at 38400", text.out)

    def test_the_scan_says_where_the_bytes_that_were_no_answer_came(self):
        line = AnsweringLine(bytes.fromhex("0000DEAD00"))
        try:
            run = self.kelmctl("--port", line.path, "scan")
        finally:
            line.close()
        self.assertEqual(run.code, 3, run.err)
        self.assertEqual(run.out.strip(),
                         "no module answered at any of the six rates; at 38400 the bytes that "
                         "came back are no answer: not an address answer")
        self.assertIn("6 not an address answer", run.err)
        self.assertEqual(run.err.count("scan: trying"), 6)


    def test_the_simulators_faults_on_its_answer_are_named(self):
        for fault, outcome, code in (("badcrc", "bad_checksum", 3),
                                     ("wrongaddr", "not_address_answer", 3),
                                     ("stray", "good", 0)):
            with self.subTest(fault):
                self.start_sim("--fault-sequence", fault + ",ok")
                run = self.kelmctl("--format", "json", "wait", "--timeout", "0")
                self.sim.stop()
                self.sim = None
                self.assertEqual(run.code, code, run.err)
                self.assertEqual(run.json()[0]["outcome"], outcome)


class Descriptors(KelmctlCase):
    """Started with standard descriptors closed (cron, daemons, >&-), no program's own output
    may reach the line: the port must never be opened as descriptor 0, 1 or 2."""

    def closed(self, redirections, *args, env=None):
        return Run(subprocess.run(["sh", "-c", 'exec "$@" ' + redirections, "sh", *args],
                                  env=env or self.env(), capture_output=True, text=True,
                                  timeout=HANG_GUARD_S))

    def test_kelmctl_output_never_reaches_the_line(self):
        sim = self.start_sim()
        for redirections in (">&-", "<&- >&- 2>&-", "2>&-"):
            with self.subTest(redirections):
                run = self.closed(redirections, KELMCTL, "read")
                self.assertEqual(run.code, 0, run.err)
                frames = sim.frames(at_least=4)
                self.assertEqual([d for d, _, _ in frames], ["out", "in", "out", "in"], frames)
                self.assertEqual([n for _, _, n in frames], [""] * 4, "noise heard: %s" % frames)
                open(sim.log, "w").close()

    def test_the_simulators_output_never_reaches_the_line(self):
        # With --log - every frame's line goes to standard output: closed, it must go nowhere.
        self.spawn(["sh", "-c", 'exec "$@" >&-', "sh", SIM, "--link",
                    os.path.join(self.dir.name, "com1"), "--log", "-"],
                   stderr=subprocess.DEVNULL)
        link = os.path.join(self.dir.name, "com1")
        deadline = time.monotonic() + HANG_GUARD_S
        while not os.path.islink(link):
            self.assertLess(time.monotonic(), deadline, "kelm-sim did not start")
            time.sleep(0.01)
        run = self.kelmctl("--format", "json", "--trace", "-", "watch", "--count", "4",
                           "--interval", "50")
        self.assertEqual(run.code, 0, run.err)
        frames = [r for r in run.json() if r["type"] == "frame"]
        self.assertEqual([f["stray_dropped"] for f in frames], [0] * 8)
        self.assertEqual([f["outcome"] for f in frames], ["sent", "good"] * 4)


class Trace(KelmctlCase):
    def test_trace_frames_are_the_bytes_on_the_line(self):
        sim = self.start_sim("--fault-sequence", "ok,badcrc,drop")
        trace_path = os.path.join(self.dir.name, "trace.jsonl")
        run = self.kelmctl("--format", "json", "--trace", trace_path, "watch", "--count", "6",
                           "--interval", "0")
        self.assertEqual(run.code, 3, run.err)
        with open(trace_path) as f:
            frames = [json.loads(line) for line in f]
        # Every frame the simulator heard or sent, in order; a dropped reply is the
        # trace's silence (an "in" frame without bytes) after the request it was due to.
        expected = []
        for d, b, note in sim.frames(at_least=10):  # six requests, four replies
            expected.append((d, b))
            if "dropped" in note:
                expected.append(("in", ""))
        self.assertEqual([(f["direction"], f["bytes"]) for f in frames], expected)
        self.assertEqual([f["seq"] for f in frames], list(range(1, 13)))
        first_out, first_in = frames[0], frames[1]
        self.assertEqual(first_out["bytes"], "01 03 00 00 00 05 85 C9")
        self.assertEqual((first_out["function_name"], first_out["start"], first_out["count"],
                          first_out["outcome"]), ("read holding registers", 0, 5, "sent"))
        self.assertEqual(first_in["values"], [10, 20, 30, 40, 0])
        replies = [f for f in frames if f["direction"] == "in"]
        self.assertEqual([f["outcome"] for f in replies],
                         ["good", "bad_checksum", "no_reply"] * 2)
        silence = replies[2]
        self.assertEqual((silence["length"], silence["values"], silence["round_trip_ms"] > 0),
                         (0, [], True))
        self.assertIn("200 ms", silence["detail"])
        for f in frames:
            self.assertRegex(f["time"], ISO_MS)
            self.assertEqual(f["length"], len(f["bytes"].split()))

    def test_stray_bytes_after_a_reply_are_taken_or_dropped_never_lost(self):
        sim = self.start_sim("--fault-sequence", "stray,ok")
        run = self.kelmctl("--format", "json", "--trace", "-", "watch", "--count", "2",
                           "--interval", "50")  # the stray bytes are in long before the next poll
        self.assertEqual(run.code, 0, run.err)
        frames = [r for r in run.json() if r["type"] == "frame"]
        sent = sim.frames()[1][1].split()  # the first reply as the simulator sent it
        self.assertGreater(len(sent), 15)  # function 03, five registers, then the stray bytes
        # The reply's record holds what its read took: the 15 bytes, and the stray ones too
        # when they were in by then; the rest is dropped, and counted, before the next request.
        reply = frames[1]["bytes"].split()
        self.assertGreaterEqual(len(reply), 15)
        self.assertEqual(reply, sent[:len(reply)])
        self.assertEqual(len(reply) + frames[2]["stray_dropped"], len(sent))
        self.assertEqual(frames[0]["stray_dropped"], 0)

    def test_text_trace_to_standard_output(self):
        sim = self.start_sim()
        run = self.kelmctl("--trace", "-", "set-address", "3")
        self.assertEqual(run.code, 0, run.err)
        traced = [line.split(" | ")[0].split(None, 2)[1:] for line in run.out.splitlines()
                  if " out " in line or " in  " in line]
        self.assertEqual([(d, b) for d, b in traced],
                         [(d, b) for d, b, _ in sim.frames(at_least=len(traced))])
        self.assertIn("set address", run.out)
        self.assertIn("query address", run.out)


class Summary(KelmctlCase):
    def test_counts_match_the_faults_the_simulator_sent(self):
        sim = self.start_sim("--fault-sequence", "ok,drop,badcrc,wrongaddr,exception,ok,badcrc")
        run = self.kelmctl("--format", "json", "watch", "--count", "14", "--interval", "0")
        self.assertEqual(run.code, 3, run.err)
        summary = self.summary(run)
        heard = sim.frames(at_least=26)  # fourteen requests, twelve replies
        notes = [note for d, _, note in heard if d == "in"] + \
                [note for d, _, note in heard if d == "out" and "dropped" in note]
        requests = sum(1 for d, _, _ in heard if d == "out")
        self.assertEqual(summary["requests"], requests)
        self.assertEqual(summary["no_reply"], sum("dropped" in n for n in notes))
        self.assertEqual(summary["bad_checksum"], sum(n == "badcrc" for n in notes))
        self.assertEqual(summary["other_address"], sum(n == "wrongaddr" for n in notes))
        self.assertEqual(summary["exceptions"], sum(n == "exception" for n in notes))
        self.assertEqual(summary["good"], sum(n == "" for n in notes))
        self.assertEqual((summary["requests"], summary["good"], summary["no_reply"],
                          summary["bad_checksum"], summary["other_address"],
                          summary["exceptions"]), (14, 4, 2, 4, 2, 2))
        self.assertAlmostEqual(summary["loss_percent"], 100 * 10 / 14, places=2)
        allowed = self.kelmctl("--quiet", "watch", "--count", "14", "--interval", "0",
                               "--allow-loss", "80")
        self.assertEqual(allowed.code, 0)


class Interrupt(KelmctlCase):
    def interrupt_mid_wait(self, args, sig):
        proc = self.spawn([KELMCTL, "--format", "json", *args], env=self.env(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        read_line(proc, proc.stderr, "no progress line before the wait")  # the wait has begun
        proc.send_signal(sig)
        out, err = self.output(proc)
        return proc.returncode, [json.loads(line) for line in out.splitlines()], err

    def test_ctrl_c_ends_wait_with_summary(self):
        self.start_sim("--baud", "9600")  # nobody answers at 19200
        code, records, err = self.interrupt_mid_wait(["wait"], signal.SIGINT)
        self.assertEqual(code, 1, err)
        wait, summary = records
        self.assertEqual((wait["type"], wait["outcome"], wait["address"]),
                         ("wait", "cancelled", None))
        self.assertEqual((summary["type"], summary["interrupted"]), ("summary", True))
        # A query whose pause the signal cut counts as a request and as cancelled, not as
        # lost (the signal may also come before the first query went out).
        self.assertEqual(summary["requests"], wait["queries"], summary)
        self.assertLessEqual(summary["cancelled"], 1, summary)
        self.assertEqual(summary["no_reply"], summary["requests"] - summary["cancelled"], summary)
        self.assertEqual(summary["loss_percent"], 100 if summary["no_reply"] else 0, summary)

    def test_sighup_ignored_from_the_start_leaves_the_watch_running(self):
        # nohup kelmctl watch: a closed terminal must not end it.
        self.start_sim()
        proc = self.spawn(
            [KELMCTL, "--format", "json", "--interval", "50", "--count", "6", "watch"],
            env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        first = read_line(proc, proc.stdout, "no first poll")
        proc.send_signal(signal.SIGHUP)
        out, err = self.output(proc)
        out = first + out
        self.assertEqual(proc.returncode, 0, err)
        summary = json.loads(out.splitlines()[-1])
        self.assertEqual((summary["type"], summary["interrupted"], summary["requests"]),
                         ("summary", False, 6), err)

    def test_ctrl_c_after_a_set_frame_says_where_the_module_may_be(self):
        # On COM6 the pause after the frame lasts 1.2 s: the signal comes once
        # the simulator has taken the frame.
        sim = self.start_sim()
        env = self.env()
        env["TOLVANE_COM6"] = env.pop("TOLVANE_COM1")
        cases = [(["set-baud", "9600"], "FF 21 05", "set_baud", "at 9600, not at 19200"),
                 (["set-address", "7"], "FF 1F 07", "set_address", "at address 7")]
        for args, frame, kind, where in cases:
            with self.subTest(args=args):
                proc = self.spawn([KELMCTL, "--port", "COM6", "--format", "json", *args],
                                  env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
                deadline = time.monotonic() + HANG_GUARD_S
                while not any(f[1].startswith(frame) for f in sim.frames()):
                    self.assertLess(time.monotonic(), deadline, "the frame never came")
                    time.sleep(0.01)
                proc.send_signal(signal.SIGINT)
                out, err = self.output(proc)
                self.assertEqual(proc.returncode, 1, err)
                result = json.loads(out.splitlines()[0])
                self.assertEqual((result["type"], result["outcome"]), (kind, "cancelled"))
                self.assertIn("after the frame went out", result["detail"])
                self.assertIn("may already be " + where, result["detail"])

    def test_ctrl_c_after_the_write_went_out_counts_it_and_says_so(self):
        # COM6 waits 2.4 s for the reply of a module that does not hear 19200.
        sim = self.start_sim("--baud", "9600")
        env = self.env()
        env["TOLVANE_COM6"] = env.pop("TOLVANE_COM1")
        proc = self.spawn([KELMCTL, "--port", "COM6", "--format", "json", "write-ao", "1",
                           "2", "3", "&HFFFF"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + HANG_GUARD_S
        while not any(d == "out" for d, _, _ in sim.frames()):
            self.assertLess(time.monotonic(), deadline, "the frame never came")
            time.sleep(0.01)
        proc.send_signal(signal.SIGINT)
        out, err = self.output(proc)
        self.assertEqual(proc.returncode, 1, err)
        write, summary = [json.loads(line) for line in out.splitlines()]
        self.assertEqual((write["type"], write["outcome"], write["values"]),
                         ("write", "cancelled", [1, 2, 3, 65535]))
        self.assertIn("the module may have taken the values", write["detail"])
        self.assertEqual((summary["requests"], summary["cancelled"], summary["loss_percent"],
                          summary["interrupted"]), (1, 1, 0, True))

    def test_sigterm_ends_watch_of_a_silent_line(self):
        self.start_sim("--baud", "9600")
        code, records, err = self.interrupt_mid_wait(
            ["watch", "--interval", "0", "--trace", os.path.join(self.dir.name, "t")],
            signal.SIGTERM)
        self.assertEqual(records[-1]["type"], "summary")
        self.assertTrue(records[-1]["interrupted"])
        self.assertEqual(code, 1, err)

    def test_ctrl_c_ends_the_connect_to_a_silent_device_server(self):
        # The server takes the connection and never answers the COM-PORT-OPTION,
        # which kelmctl would otherwise wait for 2 s.
        with socket.socket() as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            url = "rfc2217://127.0.0.1:%d" % server.getsockname()[1]
            proc = self.spawn([KELMCTL, "--format", "json", "--port", url, "read"],
                              env=self.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
            server.settimeout(HANG_GUARD_S)
            client, _ = server.accept()
            with client:
                signalled = time.monotonic()
                proc.send_signal(signal.SIGINT)
                out, err = self.output(proc)
                took = time.monotonic() - signalled
        self.assertEqual(proc.returncode, 1, err)
        self.assertLess(took, 1.0, "waited out the server's bound")
        self.assertEqual(err, "", "an interrupt is no port error")
        summary = json.loads(out.splitlines()[-1])
        self.assertEqual((summary["type"], summary["interrupted"]), ("summary", True))

    def test_port_is_closed_after_interrupting_a_scan(self):
        self.start_sim()
        before = self.line_settings()
        code, records, err = self.interrupt_mid_wait(
            ["scan"], signal.SIGINT)  # scan prints its progress before the first rate
        self.assertIn(code, (0, 1), err)
        self.assertEqual(records[-1]["type"], "summary")
        # Closing puts back the settings found at the open; the scan had moved the rate.
        self.assertEqual(self.line_settings(), before)
        again = self.kelmctl("read")
        self.assertEqual(again.code, 0, again.err)


def free_loopback_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def socket_states(port):
    """The states of the sockets on 127.0.0.1:port, from the kernel's table (a probe
    connection would take socat's listener)."""
    want = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return [f[3] for f in (l.split() for l in table) if len(f) > 3 and f[1] == want]


def listens(port):
    return "0A" in socket_states(port)


class Network(KelmctlCase):
    """The same commands through device servers on loopback: raw TCP (socat) and RFC 2217
    (ser2net) in front of the simulator's pseudo terminal."""

    def serve(self, command):
        return self.serve_on(self.port, command)

    def setUp(self):
        super().setUp()
        self.port = free_loopback_port()

    def serve_raw_tcp(self):
        """The simulator behind socat as a raw TCP device server on self.port."""
        if not shutil.which("socat"):
            self.skipTest("socat is missing")
        sim = self.start_sim()
        self.serve(["socat", "-t", "0", "tcp-listen:%d,bind=127.0.0.1,reuseaddr,fork" % self.port,
                    "FILE:%s,raw,echo=0,b19200,cstopb=1" % sim.device])
        return sim

    def test_raw_tcp_read(self):
        self.serve_raw_tcp()
        url = "tcp://127.0.0.1:%d" % self.port
        run = self.kelmctl("--port", url, "--format", "json", "read")
        self.assertEqual(run.code, 0, run.err)
        ai, ao, _ = run.json()
        self.assertEqual((ai["port"], ai["values"]), (url, [1021, 2048, 3071, 4095]))
        self.assertEqual(ao["values"], [10, 20, 30, 40])

    def test_rate_change_on_a_raw_tcp_com_is_2_and_sends_nothing(self):
        # A COMn mapped to a raw TCP server is known as one only once it is open;
        # it is refused as the same line typed with --port is.
        sim = self.serve_raw_tcp()
        env = self.env()
        env["TOLVANE_COM2"] = "tcp://127.0.0.1:%d" % self.port
        for args in (["scan"], ["set-baud", "9600"], ["--baud", "9600", "read"]):
            with self.subTest(args=args):
                run = self.kelmctl("--port", "COM2", "--format", "json", *args, env=env)
                self.assertEqual(run.code, 2, run.err)
                self.assertIn("raw TCP", run.err)
                self.assertEqual([r["type"] for r in run.json()], ["summary"])
        self.assertEqual(sim.frames(), [], "nothing was sent")

    def test_rfc2217_moves_the_rate(self):
        if not shutil.which("ser2net"):
            self.skipTest("ser2net is missing")
        sim = self.start_sim()
        config = os.path.join(self.dir.name, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &kelm\n"
                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,9600n81,local\n"
                    "  options:\n    mdns: false\n" % (self.port, sim.device))
        self.serve(["ser2net", "-n", "-d", "-c", config])
        url = "rfc2217://127.0.0.1:%d" % self.port
        run = self.kelmctl("--port", url, "--format", "json", "set-baud", "4800")
        self.assertEqual(run.code, 0, run.err)
        self.assertEqual(run.json()[0]["outcome"], "good")
        # ser2net serves one connection at a time and resets a new one while it
        # still closes the last.
        deadline = time.monotonic() + HANG_GUARD_S
        while any(state != "0A" for state in socket_states(self.port)):
            self.assertLess(time.monotonic(), deadline, "ser2net kept the last connection")
            time.sleep(0.01)
        # Module and server line at 4800 now; the scan through the server is the
        # session's (device_server_test.cpp).
        at_4800 = self.kelmctl("--port", url, "--baud", "4800", "--format", "json", "read")
        self.assertEqual(at_4800.code, 0, at_4800.err)
        self.assertEqual([r["outcome"] for r in at_4800.json()[:2]], ["good", "good"])


def having(text):
    """A test of a line for `text`, which it names."""
    def test(line):
        return text in line
    test.__doc__ = repr(text)
    return test


class Reconnect(KelmctlCase):
    """watch --reconnect through a simulator killed and started again on the same --link,
    and through a device server (ser2net) restarted on the same port."""

    def watch(self, *args, env=None):
        proc = subprocess.Popen([KELMCTL, *args, "watch", "--reconnect", "--interval", "50"],
                                env=env or self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, preexec_fn=die_with_test())
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait(GRACE_S)))
        # Lines are taken by a thread, so that a watch that falls silent fails the test at
        # the hang guard instead of blocking it.
        proc.lines = queue.Queue()
        proc.reader = threading.Thread(target=self.read_lines, args=(proc,), daemon=True)
        proc.reader.start()
        return proc

    @staticmethod
    def read_lines(proc):
        for line in proc.stdout:
            proc.lines.put(line)
        proc.lines.put(None)

    def next_line(self, proc, wanted):
        """Lines of stdout until one for which wanted(line) holds; the lines read."""
        deadline = time.monotonic() + HANG_GUARD_S
        seen = []
        while True:
            try:
                line = proc.lines.get(timeout=max(0, deadline - time.monotonic()))
            except queue.Empty:
                self.fail("no line for %s within %d s: %s" % (wanted.__doc__, HANG_GUARD_S, seen))
            if line is None:
                self.fail("the watch ended before %s: %s" % (wanted.__doc__, seen))
            seen.append(line)
            if wanted(line):
                return seen

    def finish(self, proc):
        """Ctrl-C; the exit code, the rest of stdout and stderr."""
        proc.send_signal(signal.SIGINT)
        proc.wait(timeout=HANG_GUARD_S)
        proc.reader.join(timeout=HANG_GUARD_S)
        rest = []
        while (line := proc.lines.get_nowait()) is not None:
            rest.append(line)
        return proc.returncode, rest, proc.stderr.read()

    def test_a_simulator_restarted_on_the_same_link_is_watched_again(self):
        self.start_sim()
        proc = self.watch("--format", "json", "--allow-loss", "50")

        def good(line):
            """a good poll"""
            return json.loads(line).get("outcome") == "good"

        def event(name):
            def match(line):
                return json.loads(line).get("event") == name
            match.__doc__ = name
            return match

        self.next_line(proc, good)
        self.sim.stop()  # SIGTERM: the module ends and its link goes
        self.sim = None
        lost = [json.loads(l) for l in self.next_line(proc, event("port_lost"))]
        self.assertEqual(lost[-2]["outcome"], "port_error", "the poll that found it lost")
        self.assertEqual((lost[-1]["type"], lost[-1]["port"]), ("link", "COM1"))
        self.assertEqual(lost[-1]["reopen_as"], os.path.join(self.dir.name, "com1"))
        time.sleep(0.3)  # away for a while; the watch keeps trying meanwhile
        self.start_sim()
        started = time.monotonic()
        back = [json.loads(l) for l in self.next_line(proc, event("port_back"))]
        after = [json.loads(l) for l in self.next_line(proc, good)]
        resumed = time.monotonic() - started
        print("polling resumed %.2f s after the simulator was back" % resumed)
        self.assertEqual([r["type"] for r in back[:-1]], [], "no poll while the port was away")
        self.assertGreater(back[-1]["away_ms"], 300)
        self.assertEqual(len(after), 1, "the first poll after the return is good")
        code, rest, err = self.finish(proc)
        self.assertEqual(code, 0, err)
        summary = json.loads(rest[-1])
        self.assertEqual((summary["type"], summary["port_errors"]), ("summary", 1))
        self.assertIn("COM1 (%s): port lost" % os.path.join(self.dir.name, "com1"), err)
        self.assertIn("COM1 back after", err)

    def test_ctrl_c_ends_the_trying_at_once(self):
        self.start_sim()
        proc = self.watch("--format", "csv")
        self.next_line(proc, having(",good,"))
        self.sim.stop()
        self.sim = None
        self.next_line(proc, having(",port_lost,"))
        signalled = time.monotonic()
        code, _, err = self.finish(proc)
        took = time.monotonic() - signalled
        self.assertEqual(code, 5, "ended while the port is away: " + err)
        self.assertLess(took, 1.0, "waited for the next try")

    def test_a_device_server_restarted_on_the_same_port_is_watched_again(self):
        if not shutil.which("ser2net"):
            self.skipTest("ser2net is missing")
        sim = self.start_sim()
        port = free_loopback_port()
        config = os.path.join(self.dir.name, "ser2net.yaml")
        with open(config, "w") as f:
            f.write("%%YAML 1.1\n---\nconnection: &kelm\n"
                    "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                    "  connector: serialdev,%s,19200n82,local\n"
                    "  options:\n    mdns: false\n" % (port, sim.device))

        def serve():
            return self.serve_on(port, ["ser2net", "-n", "-d", "-c", config])

        server = serve()
        url = "rfc2217://127.0.0.1:%d" % port
        proc = self.watch("--port", url, "--format", "csv", "--allow-loss", "50")
        self.next_line(proc, having(",good,"))
        server.kill()  # as a device server that is switched off
        server.wait(GRACE_S)
        lost = self.next_line(proc, having(",port_lost,"))
        self.assertIn(url, lost[-1])
        server = serve()
        self.next_line(proc, having(",port_back,"))
        self.next_line(proc, having(",good,"))
        code, _, err = self.finish(proc)
        self.assertEqual(code, 0, err)
        self.assertIn(url + " back after", err)


class Ports(KelmctlCase):
    def test_help_is_0_and_says_the_timing(self):
        sim = self.start_sim()
        for args in (["--help"], ["--baud", "1200", "read", "-h"]):
            run = self.kelmctl(*args)
            self.assertEqual((run.code, run.err), (0, ""))
            self.assertTrue(run.out.startswith("usage: kelmctl"))
            self.assertIn("counts as\nCOM1", run.out)
        self.assertEqual(sim.frames(), [])

    def test_ports_lists_com_mapping(self):
        run = self.kelmctl("--format", "json", "ports")
        self.assertEqual(run.code, 0, run.err)
        ports = run.json()
        coms = [p for p in ports if p["com"]]
        self.assertEqual([p["com"] for p in coms], ["COM%d" % n for n in range(1, 7)])
        self.assertEqual(coms[0]["device"], os.path.join(self.dir.name, "com1"))
        self.assertIn("TOLVANE_COM1", coms[0]["label"])
        for p in ports:
            self.assertEqual(set(p), {"type", "com", "device", "by_id", "label", "console",
                                      "latency_timer_ms"})
        rows = self.kelmctl("--format", "csv", "ports").csv()
        self.assertEqual(rows[0], ["com", "device", "by_id", "label", "console",
                                   "latency_timer_ms"])
        self.assertEqual(len(rows) - 1, len(ports))

    def test_ports_table_keeps_its_columns_for_long_device_paths(self):
        env = self.env()
        env["TOLVANE_COM1"] = "/dev/serial/by-id/" + "usb-Some_Vendor_Long_Name-" * 3 + "port0"
        env["TOLVANE_COM3"] = "/dev/ttyS9"
        labels = [p["label"] for p in self.kelmctl("--format", "json", "ports", env=env).json()]
        lines = self.kelmctl("ports", env=env).out.splitlines()
        self.assertEqual(len(lines), len(labels))
        starts = {line.index(label) for line, label in zip(lines, labels)}
        self.assertEqual(len(starts), 1, "\n".join(lines))
        self.assertIn(env["TOLVANE_COM1"] + " ", lines[0])

    def mocked_ports(self, *names, args=("--format", "json", "ports"), coms=None):
        if not shutil.which("umockdev-run"):
            self.skipTest("umockdev-run is missing (Debian package umockdev)")
        devices = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "discovery",
                               "devices")
        mocks = []
        for name in names:
            mocks += ["-d", os.path.join(devices, name + ".umockdev")]
        env = {k: v for k, v in self.env().items() if not k.startswith("TOLVANE_COM")}
        env.update(coms or {})
        # The preload comes before a sanitizer's runtime, which it is told not to mind.
        env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
        return self.kelmctl(*args, env=env, wrapper=["umockdev-run", *mocks, "--"])

    def test_ports_found_on_mocked_devices(self):
        # The console on tty0 (a PC's screen), so that the machine's own is not read.
        run = self.mocked_ports("console_tty0", "onboard_uart", "usb_adapter", "phantom_uart")
        self.assertEqual(run.code, 0, run.err)
        ports = {p["com"]: p for p in run.json()}
        self.assertEqual(ports["COM1"], {"type": "port", "com": "COM1", "device": "/dev/ttyS0",
                                         "by_id": None, "label": "on-board serial port",
                                         "console": False, "latency_timer_ms": None})
        self.assertEqual(
            (ports["COM2"]["device"], ports["COM2"]["by_id"], ports["COM2"]["label"],
             ports["COM2"]["latency_timer_ms"]),
            ("/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
             "FTDI FT232R USB UART, serial A50285BI (0403:6001)", 16))
        self.assertEqual((ports["COM3"]["device"], ports["COM3"]["label"]), (None, "no port"))
        self.assertNotIn(None, ports, "the phantom UART is no port")

    def test_the_console_is_listed_apart_and_the_slow_adapter_warned_of(self):
        run = self.mocked_ports("console_ttyS0", "onboard_uart", "usb_adapter")
        self.assertEqual(run.code, 0, run.err)
        ports = run.json()
        coms = {p["com"]: p for p in ports if p["com"]}
        self.assertEqual(coms["COM1"]["device"], "/dev/ttyUSB0", "no COMn for the console")
        self.assertEqual(coms["COM2"]["device"], None)
        (console,) = [p for p in ports if not p["com"]]
        self.assertEqual((console["device"], console["label"], console["console"]),
                         ("/dev/ttyS0", "system console (on-board serial port)", True))
        text = self.mocked_ports("console_ttyS0", "onboard_uart", "usb_adapter", args=["ports"])
        lines = text.out.splitlines()
        self.assertIn("latency timer 16 ms: each reply waits up to 16 ms in the adapter; "
                      "--low-latency sets 1 ms for a run", lines[0])
        self.assertRegex(lines[-1], r"^-\s+/dev/ttyS0\s+system console")

    def test_a_console_named_is_opened_after_a_warning(self):
        run = self.mocked_ports("console_ttyS0", "onboard_uart",
                                args=["--port", "/dev/ttyS0", "read"])
        self.assertIn("kelmctl: warning: /dev/ttyS0 is the system console: the kernel writes "
                      "its messages there", run.err)

    def test_a_comn_that_names_the_console_is_opened_after_a_warning(self):
        # The COMn of the run is what is looked at, not the COMn numbered like
        # the rate (19200 is the third): COM3 naming the console is no matter.
        warning = "warning: /dev/ttyS0 is the system console"
        named = self.mocked_ports("console_ttyS0", "onboard_uart", args=["read"],
                                  coms={"TOLVANE_COM1": "/dev/ttyS0"})
        self.assertIn(warning, named.err)
        other = self.mocked_ports("console_ttyS0", "onboard_uart", args=["read"],
                                  coms={"TOLVANE_COM1": os.path.join(self.dir.name, "none"),
                                        "TOLVANE_COM3": "/dev/ttyS0"})
        self.assertNotIn(warning, other.err)
        self.assertIn("none", other.err, "COM1 was opened, and failed")


class RealLines(KelmctlCase):
    """kelm-sim --echo as an RS-485 adapter that hears itself; RS-485 and low latency on a
    pseudo terminal, whose driver has neither."""

    def test_an_echo_is_named_never_a_bad_checksum(self):
        # Without --echo the poll is judged once the echo and the reply's first
        # bytes are in; the reply's rest must arrive before the next poll's
        # wait for silence. A simulator that paces its bytes at the line's rate
        # and stalls mid-reply on a loaded machine misses that, and the next
        # poll begins with the tail ("other_address" once, under
        # ThreadSanitizer in a busy ctest). Here the reply goes out in one write.
        self.start_sim("--echo", "--no-wire-time")
        run = self.kelmctl("--format", "json", "read")
        self.assertEqual(run.code, 3, run.err)
        ai, ao, summary = run.json()
        for poll in (ai, ao):
            self.assertEqual(poll["outcome"], "echo_of_request")
            self.assertIn("--echo", poll["detail"])
            self.assertIsNone(poll["values"])
        self.assertEqual((summary["echo_of_request"], summary["bad_checksum"]), (2, 0))

    def test_with_echo_exactly_the_bytes_sent_are_dropped(self):
        sim = self.start_sim("--echo")
        trace_path = os.path.join(self.dir.name, "trace.jsonl")
        run = self.kelmctl("--echo", "--format", "json", "--trace", trace_path, "watch",
                           "--count", "4", "--interval", "0")
        self.assertEqual(run.code, 0, run.err)
        polls = [r for r in run.json() if r["type"] == "poll"]
        self.assertEqual([p["values"] for p in polls],
                         [[10, 20, 30, 40], [1021, 2048, 3071, 4095]] * 2)
        with open(trace_path) as f:
            frames = [json.loads(line) for line in f]
        # The trace holds what the module sent, each reply without the echo before it.
        self.assertEqual([(f["direction"], f["bytes"]) for f in frames],
                         [(d, b) for d, b, _ in sim.frames(at_least=len(frames))])
        for out, reply in zip(frames[::2], frames[1::2]):
            self.assertEqual(reply["echo_dropped"], out["length"])
            self.assertIn("%d echo bytes dropped" % out["length"], reply["detail"])
        summary = self.summary(run)
        self.assertEqual((summary["echoes_dropped"], summary["echoes_missing"]), (4, 0))

    def test_after_the_echo_a_bad_reply_is_judged_as_on_any_line(self):
        self.start_sim("--echo", "--fault-sequence", "badcrc,exception")
        run = self.kelmctl("--echo", "--format", "json", "read")
        self.assertEqual(run.code, 3, run.err)
        ai, ao, _ = run.json()
        self.assertEqual((ai["outcome"], ao["outcome"]), ("bad_checksum", "exception"))
        plain = self.kelmctl("--format", "json", "read")
        self.assertEqual([r["outcome"] for r in plain.json()[:2]], ["echo_of_request"] * 2)

    def test_a_scan_that_hears_its_own_query_says_so(self):
        self.start_sim("--echo")
        scan = self.kelmctl("scan")
        self.assertEqual(scan.code, 3, scan.err)
        self.assertIn("echo of the request", scan.out)
        self.assertIn("address 192", scan.out, "the echoed query is also address 192's answer")

    def test_configuration_through_an_echoing_line(self):
        self.start_sim("--echo")
        self.assertEqual(self.kelmctl("--echo", "scan").out.strip(), "address 1 at 19200")
        set_address = self.kelmctl("--echo", "--format", "json", "set-address", "7")
        self.assertEqual(set_address.code, 0, set_address.err)
        self.assertEqual(set_address.json()[0]["read_back"], 7)
        self.assertEqual(self.kelmctl("--echo", "--address", "7", "read").code, 0)

    def test_typed_port_options_work_as_the_options_do(self):
        self.start_sim("--echo")
        port = os.path.join(self.dir.name, "com1") + "?echo"
        run = self.kelmctl("--port", port, "read")
        self.assertEqual(run.code, 0, run.err)
        self.assertEqual(run.out.split(), ["AI", "1021", "2048", "3071", "4095",
                                           "AO", "10", "20", "30", "40"])

    def test_rs485_on_a_port_without_it_is_refused_and_nothing_sent(self):
        sim = self.start_sim()
        run = self.kelmctl("--rs485", "--delay-before", "2", "--format", "json", "read")
        self.assertEqual(run.code, 5, run.err)
        self.assertIn("RS-485 mode refused: the driver of this port has no kernel RS-485 mode; "
                      "use an adapter with automatic direction control", run.err)
        self.assertEqual(run.json()[0]["outcome"], "port_error")
        self.assertEqual(sim.frames(), [])

    def test_low_latency_refused_is_a_warning_and_the_run_goes_on(self):
        self.start_sim()
        run = self.kelmctl("--low-latency", "--quiet", "read")
        self.assertEqual(run.code, 0, run.err)
        self.assertIn("kelmctl: warning: ", run.err)
        self.assertIn("low latency refused", run.err)

    def test_bad_line_options_are_usage_errors_with_nothing_opened(self):
        sim = self.start_sim()
        link = os.path.join(self.dir.name, "com1")
        for args, said in [
                (["--delay-before", "2", "read"], "delay-before is an RS-485 setting"),
                (["--rs485", "--delay-after", "500", "read"], "delay-after takes 0..100 ms"),
                (["--port", link + "?rs485&termination&bias", "read"],
                 'unknown port options "termination", "bias"'),
                (["--port", link + "?echo", "--echo", "read"], "echo is given twice"),
                (["--port", "tcp://127.0.0.1:9?echo", "--rs485", "read"],
                 "rs485 is set on the device server's own line"),
                (["--echo", "ports"], "--echo does not apply to ports")]:
            run = self.kelmctl(*args)
            self.assertEqual(run.code, 2, (args, run.err))
            self.assertIn(said, run.err)
        self.assertEqual(sim.frames(), [])

UNIT_COLUMNS = ["eu1", "unit1", "eu2", "unit2", "eu3", "unit3", "eu4", "unit4"]


class Profiles(KelmctlCase):
    """--profile: its defaults under the command line's options, the values in units beside
    the raw ones in each format, and write-ao --eu through the AO maps."""

    sim_options = ("--inputs", "2048,0,4095,1000", "--address", "7")

    def profile(self, **keys):
        path = os.path.join(self.dir.name, "plant.json")
        keys.setdefault("port", os.path.join(self.dir.name, "com1"))
        keys.setdefault("address", 7)
        with open(path, "w") as f:
            json.dump(keys, f)
        return path

    def milliamps(self):
        ma = {"raw": [0, 4095], "eu": [4, 20], "unit": "mA", "decimals": 2}
        return self.profile(**{"AI-1": ma, "AI-2": ma, "AI-3": ma})

    def test_the_profile_sets_the_port_and_address_and_the_command_line_wins(self):
        self.start_sim()
        path = self.profile()
        env = {k: v for k, v in self.env().items() if k != "TOLVANE_COM1"}
        self.assertEqual(self.kelmctl("--profile", path, "read", env=env).code, 0)
        other = self.kelmctl("--profile", path, "--address", "1", "read", env=env)
        self.assertEqual(other.code, 1, "address 1 is silent: --address won")

    def test_read_shows_the_values_in_units_in_each_format(self):
        self.start_sim()
        path = self.milliamps()
        run = self.kelmctl("--profile", path, "--format", "json", "read")
        self.assertEqual(run.code, 0, run.err)
        ai, ao, _ = run.json()
        keys = list(ai)
        self.assertEqual(keys[keys.index("values") + 1], "values_eu", "beside values")
        self.assertEqual(ai["values"], [2048, 0, 4095, 1000])
        self.assertEqual(ai["values_eu"], [{"value": 12.0, "unit": "mA"},
                                           {"value": 4.0, "unit": "mA"},
                                           {"value": 20.0, "unit": "mA"}, None])
        self.assertEqual(ao["values_eu"], [None] * 4, "no AO map: raw only")

        rows = self.kelmctl("--profile", path, "--format", "csv", "read").csv()
        self.assertEqual(rows[0], POLL_HEADER + UNIT_COLUMNS, "appended after the old columns")
        self.assertEqual(rows[1][:8][1:7], ["AI", "good", "2048", "0", "4095", "1000"])
        self.assertEqual(rows[1][8:], ["12.00", "mA", "4.00", "mA", "20.00", "mA", "", ""])

        text = self.kelmctl("--profile", path, "read")
        self.assertEqual(text.code, 0, text.err)
        self.assertIn("12.00 mA", text.out.splitlines()[0])

        plain = self.kelmctl("--format", "csv", "--address", "7", "read").csv()
        self.assertEqual(plain[0], POLL_HEADER, "without a profile the columns are as they were")

    def test_watch_csv_has_the_unit_columns_on_every_line(self):
        self.start_sim()
        run = self.kelmctl("--profile", self.milliamps(), "--format", "csv", "watch",
                           "--count", "4", "--interval", "0")
        self.assertEqual(run.code, 0, run.err)
        rows = run.csv()
        self.assertEqual(rows[0], POLL_HEADER + UNIT_COLUMNS)
        self.assertEqual([len(r) for r in rows], [16] * 5)
        self.assertEqual([r[8] for r in rows[1:] if r[1] == "AI"], ["12.00", "12.00"])

    def test_write_ao_in_units_writes_the_raw_values(self):
        sim = self.start_sim()
        volts = {"raw": [0, 10000], "eu": [0, 10], "unit": "V", "decimals": 3}
        path = self.profile(**{f"AO-{n}": volts for n in range(1, 5)})
        run = self.kelmctl("--profile", path, "--format", "json", "write-ao", "--eu",
                           "2.5", "0", "10", "0.0015")
        self.assertEqual(run.code, 0, run.err)
        write = run.json()[0]
        self.assertEqual(write["values"], [2500, 0, 10000, 2], "1.5 raw rounds to the even 2")
        self.assertEqual(write["values_eu"][0], {"value": 2.5, "unit": "V"})
        # The frame on the line: function 16, registers 0..3, the four raw values.
        sent = [b for d, b, _ in sim.frames() if d == "out" and b.split()[1] == "10"]
        self.assertEqual(sent[0].split()[7:15], ["09", "C4", "00", "00", "27", "10", "00", "02"])
        ao = self.kelmctl("--profile", path, "--format", "json", "read").json()[1]
        self.assertEqual(ao["values"], [2500, 0, 10000, 2])

    def test_refused_profiles_and_values_in_units_are_2_and_send_nothing(self):
        sim = self.start_sim()
        volts = {"raw": [0, 10000], "eu": [0, 10], "unit": "V"}
        good = self.profile(**{f"AO-{n}": volts for n in range(1, 5)})
        bad = os.path.join(self.dir.name, "bad.json")
        with open(bad, "w") as f:
            f.write('{"port": "COM1", "AI-1": {"raw": [4095, 4095], "eu": [4, 20]}}')
        table = [
            (["--profile", bad, "read"], bad + ": AI-1.raw: both raw values are 4095"),
            (["--profile", good, "write-ao", "--eu", "1", "2", "3", "7000"],
             'write-ao AO-4: "7000" V gives raw 7000000, outside -32768..65535'),
            (["--profile", good, "write-ao", "--eu", "1", "2", "-33", "4"],
             'write-ao AO-3: "-33" V gives raw -33000, outside -32768..65535'),
            (["write-ao", "--eu", "1", "2", "3", "4"], "write-ao --eu needs --profile"),
        ]
        for args, said in table:
            with self.subTest(args=args):
                run = self.kelmctl(*args)
                self.assertEqual(run.code, 2, run.err)
                self.assertIn(said, run.err)
                self.assertEqual(run.out, "")
        self.assertEqual(sim.frames(), [], "a refused run sent something")


def run_alone(case):
    """In a forked process: runs `case`; returns the exit status (passed 0, skipped 77,
    failed 1) and the report to send to the runner."""
    stream = io.StringIO()
    result = unittest.TextTestRunner(stream=stream, verbosity=2).run(case)
    if not result.wasSuccessful():
        return 1, stream.getvalue()
    return (77 if result.skipped else 0), stream.getvalue()


def start_alone(case):
    """Forks a process for `case` (this process has no threads of its own, so the fork is
    safe); returns its pid and the read end of its report."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            os.close(read_end)
            LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)  # ctest's time-out ends it too
            code, report = run_alone(case)
            with os.fdopen(write_end, "w") as out:
                out.write(report)
        except BaseException:  # the report is lost: say why on this process's own output
            traceback.print_exc()
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os._exit(code)
    os.close(write_end)
    return pid, read_end


def run_side_by_side(group, jobs):
    """The tests of `group`, up to `jobs` at a time, each in a process of its own; each
    report printed whole when its test ends. 0 when every test passed, 77 when every one
    was skipped (a tool missing: the reasons are in the reports), 1 otherwise."""
    cases = list(unittest.TestLoader().loadTestsFromTestCase(group))
    waiting, running, codes = list(cases), {}, []
    started = time.monotonic()
    while waiting or running:
        while waiting and len(running) < jobs:
            pid, report = start_alone(waiting.pop(0))
            running[report] = (pid, [])
        ready, _, _ = select.select(list(running), [], [])
        for report in ready:
            chunk = os.read(report, 65536)
            if chunk:
                running[report][1].append(chunk)
                continue
            pid, chunks = running.pop(report)
            os.close(report)
            _, status = os.waitpid(pid, 0)
            code = os.waitstatus_to_exitcode(status)
            codes.append(code)
            sys.stdout.write(b"".join(chunks).decode(errors="replace"))
            if code not in (0, 1, 77):
                print("a test process ended with %d and no report of its own" % code)
            sys.stdout.flush()
    failed = sum(1 for c in codes if c not in (0, 77))
    skipped = sum(1 for c in codes if c == 77)
    print("%s: %d tests in %.1f s, %d side by side: %d failed, %d skipped" % (
        group.__name__, len(cases), time.monotonic() - started, jobs, failed, skipped))
    if failed:
        return 1
    return 77 if cases and skipped == len(cases) else 0


if __name__ == "__main__":
    KELMCTL, SIM = sys.argv[1], sys.argv[2]
    args = sys.argv[3:]
    jobs = 1
    if args[:1] == ["--jobs"] and len(args) >= 2:
        jobs, args = max(1, int(args[1])), args[2:]
    group = globals().get(args[0]) if len(args) == 1 else None
    if isinstance(group, type) and issubclass(group, KelmctlCase):
        sys.exit(run_side_by_side(group, jobs))
    unittest.main(argv=[sys.argv[0], *args], verbosity=2)
