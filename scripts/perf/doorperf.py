"""Drives the built sfquipw2 for the performance scripts.

A board lives in a temporary folder: the door's own files in DOOR, the
host board's in SF, drive C mapped onto the folder. The set-up record is
written by the door's own "/CFG" run from piped answers; the drop file and
a live post are written by hand. Each run of the door gets a fresh
pseudo-terminal as the caller's line (QUIPWALL_COM1=/dev/pts/N) whose far
side this process reads and writes raw. The local console is either a
pipe that stays open and silent, so the door never sees its local keyboard
end, or a pseudo-terminal of its own for the curses console.
"""

import fcntl
import os
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import tempfile
import termios
import time
import tty
from pathlib import Path

PAUSE_TEXT = b"Press any key to continue"
MENU_PROMPT_END = b"}"  # the last visible character of the menu's prompt
SIGNATURE = b"SFQPW\x02"
TIME_PROGRAM = "/usr/bin/time"
# What a door built with the sanitizers writes on standard error when it
# finds a fault; a run that shows one is no measurement.
SANITIZER_SIGNS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


class DoorError(RuntimeError):
    """The door did not do what a measurement needs."""


def median(values):
    return statistics.median(values)


def percentile(values, fraction):
    """The value below which `fraction` of the samples fall (nearest rank)."""
    ordered = sorted(values)
    rank = max(1, int(-(-fraction * len(ordered) // 1)))  # ceiling
    return ordered[min(rank, len(ordered)) - 1]


def post_record(author, times_read=0, author_shown=1):
    """The 40 bytes of SFQUIPWL.DAT for a post by `author`."""
    name = author.encode("latin-1")[:30].ljust(30, b" ")
    return SIGNATURE + struct.pack("<hh", author_shown, times_read) + name


def setup_answers(lines_per_post, read_limit, local_display):
    """What the sysop types at "/CFG": a line per typed question, one key
    per Y/n question."""
    typed = [
        "Perf Sysop",       # sysop's name
        "Perf Board",       # board's name
        "0",                # IRQ: the standard one of ports 1 - 4
        "1",                # port 1 (QUIPWALL_COM1)
        str(lines_per_post),
        str(read_limit),
        "4",                # minutes of inactivity
        "0",                # door minutes: the caller's whole time
        "100",              # sysop's security
    ]
    keys = "N" + "Y" + "Y" + "N" + ("Y" if local_display else "N")
    after_keys = ["C", "", "", ""]  # drive, then the three default paths
    return ("\n".join(typed) + "\n" + keys + "\n".join(after_keys) + "\n").encode()


class Board:
    """A temporary board folder set up by the door's own "/CFG"."""

    def __init__(self, binary, lines_per_post=30, read_limit=32000, local_display=False,
                 ansi=True):
        self.binary = str(binary)
        self.root = Path(tempfile.mkdtemp(prefix="quipwall-perf-"))
        # Set by a measurement for every run of the door on this board.
        self.extra_env = {}
        self.door_dir = self.root / "DOOR"
        self.door_dir.mkdir()
        (self.root / "SF" / "DISPLAY").mkdir(parents=True)
        (self.root / "SF" / "WORK").mkdir(parents=True)
        self._run_setup(lines_per_post, read_limit, local_display)
        self.write_drop_file(ansi)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def env(self, line_device=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "QUIPWALL_DRIVE_C": str(self.root)}
        if line_device:
            env["QUIPWALL_COM1"] = line_device
        env.update(self.extra_env)
        return env

    def _run_setup(self, lines_per_post, read_limit, local_display):
        done = subprocess.run([self.binary, "/CFG"], cwd=self.door_dir, env=self.env(),
                              input=setup_answers(lines_per_post, read_limit, local_display),
                              capture_output=True, timeout=30, check=False)
        config = self.door_dir / "SFQUIPWL.CFG"
        if b"Thanks for using" not in done.stdout or not config.exists() \
                or config.stat().st_size != 304:
            raise DoorError("set-up run failed:\n" + done.stdout.decode("latin-1")[-2000:]
                            + done.stderr.decode("latin-1"))

    def write_drop_file(self, ansi=True, minutes_left=60, security=10):
        lines = ["1", "PERF CALLER", "x", "x", "38400", "1", str(minutes_left), "x", "x",
                 "TRUE" if ansi else "FALSE", str(security)]
        (self.root / "SF" / "SFDOORS.DAT").write_bytes("\r\n".join(lines).encode() + b"\r\n")

    def write_post(self, lines, author="Perf Caller"):
        """A live post: its record (shown 0 times) and its text."""
        (self.door_dir / "SFQUIPWL.DAT").write_bytes(post_record(author))
        text = b"".join(line + b"\r\n" for line in lines)
        (self.door_dir / "SFQUIPWL.TXT").write_bytes(text)

    def visit_args(self):
        return ["C:\\SF\\SFDOORS.DAT"]


class Channel:
    """The far side of one of the door's pseudo-terminals, and what came
    through it."""

    def __init__(self, raw=True, rows=25, columns=80):
        self.master, self.slave = os.openpty()
        if raw:
            tty.setraw(self.slave)
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.device = os.ttyname(self.slave)
        self.received = bytearray()
        self.mark = 0  # where the next expect starts looking
        self.ended = False

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def take(self):
        """Reads what is waiting (the caller made sure something is)."""
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.ended = True
        self.received += chunk

    def send(self, data):
        os.write(self.master, data)


def loopback_tcp_pair():
    """A connected pair of TCP sockets on 127.0.0.1: (server's end, client's end)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    server, _ = listener.accept()
    listener.close()
    return server, client


class TcpChannel:
    """A loopback TCP connection as the caller's line, the door given the
    server's end as "telnet:N" (or "socket:N"); this process is the
    client. The same interface as Channel."""

    def __init__(self, kind="telnet"):
        self.server, self.client = loopback_tcp_pair()
        self.master = self.client.fileno()
        self.pass_fds = (self.server.fileno(),)
        self.device = f"{kind}:{self.server.fileno()}"
        self.received = bytearray()
        self.mark = 0
        self.ended = False

    def close(self):
        for end in (self.client, self.server):
            try:
                end.close()
            except OSError:
                pass

    def take(self):
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.ended = True
        self.received += chunk

    def send(self, data):
        os.write(self.master, data)


def ready_to_read(descriptors, timeout):
    """The descriptors of `descriptors` with something to read (or ended)
    within `timeout` seconds: poll(), so that a run of hundreds of doors,
    whose descriptors go past select()'s 1024, works too."""
    poller = select.poll()
    for fd in descriptors:
        poller.register(fd, select.POLLIN)
    return [fd for fd, _ in poller.poll(max(0.0, timeout) * 1000)]


class DoorRun:
    """One run of the door as a child process, the caller on a fresh line.

    console "pipe": the local console is a silent pipe (the stream console);
    "terminal": a pseudo-terminal of 80 x 25 that is the door's controlling
    terminal (the terminal console, drawn with curses).

    prefix: a command the door runs under (strace ...).

    peak_memory: the door runs under /usr/bin/time, whose own wait for it
    reports the door's peak resident set (ru_maxrss), and VmHWM of
    /proc/<door>/status is sampled whenever output is collected, up to the
    end. (ru_maxrss of a child that this Python process forked would also
    count the copy of this process the child was before its exec.)
    """

    def __init__(self, board, args, console="pipe", peak_memory=False, prefix=(), line=None):
        self.board = board
        self.line = line or Channel()
        self.console = None
        self.console_w = -1
        self.log_path = board.root / f"door-{time.monotonic_ns()}.log"
        self.log = open(self.log_path, "wb")
        env = board.env(self.line.device)
        if console == "terminal":
            self.console = Channel(raw=False)
            env["TERM"] = "xterm"
            stdin = stdout = self.console.slave
            preexec = _take_controlling_terminal
        else:
            stdin, self.console_w = os.pipe()  # the silent local keyboard
            stdout = self.log
            preexec = None
        command = list(prefix) + [board.binary] + list(args)
        self.time_report = None
        if peak_memory:
            self.time_report = board.root / f"time-{time.monotonic_ns()}.txt"
            command = [TIME_PROGRAM, "-f", "%M", "-o", str(self.time_report)] + command
        self.door_pid = None
        self.high_water_kb = 0
        self.started = time.perf_counter()
        self.proc = subprocess.Popen(command, cwd=board.door_dir, env=env,
                                     stdin=stdin, stdout=stdout, stderr=self.log,
                                     close_fds=True, start_new_session=True,
                                     pass_fds=getattr(self.line, "pass_fds", ()),
                                     preexec_fn=preexec)
        if self.console is None:
            os.close(stdin)
        self.rusage = None
        if not peak_memory:
            self.door_pid = self.proc.pid

    @property
    def pid(self):
        """The door's process id (under /usr/bin/time: its child's)."""
        if self.door_pid is None:
            self._find_door_under_time()
        return self.door_pid

    def _find_door_under_time(self):
        deadline = time.perf_counter() + 5
        binary = os.path.realpath(self.board.binary)
        while time.perf_counter() < deadline:
            try:
                children = Path(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children")
                for child in children.read_text().split():
                    if os.path.realpath(f"/proc/{child}/exe") == binary:
                        self.door_pid = int(child)
                        return
            except OSError:
                pass
            time.sleep(0.0005)
        raise DoorError("the door never started under /usr/bin/time")

    def sample_high_water(self):
        """Reads VmHWM once more; it stays the last value read once the door
        has ended."""
        if self.time_report is None or self.rusage is not None:
            return
        try:
            self.high_water_kb = max(self.high_water_kb, self.proc_status("VmHWM"))
        except (OSError, DoorError):
            pass  # gone, or already a zombie without memory

    def peak_rss_kb(self):
        """ru_maxrss of the ended door as /usr/bin/time reported it."""
        return int(self.time_report.read_text().split()[-1])

    def channels(self):
        return [c for c in (self.line, self.console) if c is not None and not c.ended]

    def pump(self, timeout):
        """Collects output from the door for at most `timeout` seconds; True
        when anything came."""
        channels = self.channels()
        if not channels:
            time.sleep(max(0.0, timeout))
            return False
        ready = ready_to_read([c.master for c in channels], timeout)
        self.sample_high_water()
        for channel in channels:
            if channel.master in ready:
                channel.take()
        return bool(ready)

    def expect(self, text, timeout=10.0, channel=None):
        """Waits until `text` has come on `channel` (the caller's line unless
        told) after the previous match there; returns perf_counter() at the
        moment the read that completed it returned."""
        channel = channel or self.line
        deadline = time.perf_counter() + timeout
        while True:
            found = channel.received.find(text, channel.mark)
            if found >= 0:
                channel.mark = found + len(text)
                return time.perf_counter()
            left = deadline - time.perf_counter()
            if left <= 0 or channel.ended:
                tail = bytes(channel.received[-300:])
                raise DoorError(f"waited for {text!r}; last bytes: {tail!r}; "
                                f"door log: {self.log_text()[-500:]!r}")
            self.pump(left)

    def wait_quiet(self, quiet=0.2, timeout=10.0):
        """Collects output until nothing has come for `quiet` seconds, and
        moves every channel's match point to its end."""
        deadline = time.perf_counter() + timeout
        while self.pump(quiet):
            if time.perf_counter() > deadline:
                raise DoorError("the door never went quiet")
        for channel in self.channels():
            channel.mark = len(channel.received)

    def send(self, data):
        self.line.send(data)

    def proc_status(self, field):
        """A number of /proc/<pid>/status (VmHWM, VmRSS in kB, counters)."""
        for row in Path(f"/proc/{self.pid}/status").read_text().splitlines():
            if row.startswith(field + ":"):
                return int(row.split()[1])
        raise DoorError(f"no {field} in /proc/{self.pid}/status")

    def cpu_ns(self):
        """CPU time the door has used so far, in ns, as the scheduler counts
        it (finer than the clock ticks of /proc/<pid>/stat)."""
        return int(Path(f"/proc/{self.pid}/schedstat").read_text().split()[0])

    def cpu_ticks_ms(self):
        """utime + stime of /proc/<pid>/stat, in ms (clock-tick resolution)."""
        fields = Path(f"/proc/{self.pid}/stat").read_text().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])
        return ticks * 1000.0 / os.sysconf("SC_CLK_TCK")

    def wait(self, timeout=10.0):
        """Waits for the end, collecting output; returns the child's resource
        use (getrusage of the child, from wait4)."""
        deadline = time.perf_counter() + timeout
        while True:
            pid, status, rusage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid == self.proc.pid:
                self.rusage = rusage
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                break
            if time.perf_counter() > deadline:
                raise DoorError("the door did not end; log: " + self.log_text()[-500:])
            self.pump(0.001)
        while self.pump(0.0):
            pass
        report = self.log_text()
        for sign in SANITIZER_SIGNS:
            if sign in report:
                raise DoorError(f"the door reported {sign!r}:\n{report[-3000:]}")
        return self.rusage

    def log_text(self):
        self.log.flush()
        return self.log_path.read_bytes().decode("latin-1")

    def close(self):
        if self.rusage is None:
            try:  # the door and, under /usr/bin/time, its parent
                os.killpg(self.proc.pid, signal.SIGKILL)
                os.wait4(self.proc.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
            self.rusage = False
        if self.console_w >= 0:
            os.close(self.console_w)
            self.console_w = -1
        self.log.close()
        self.line.close()
        if self.console is not None:
            self.console.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _take_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def colour_post(lines=30, columns=75):
    """A post of `lines` lines of `columns` visible characters, each word in
    a colour of its own (the macros take no room on the line)."""
    words = ["quick", "brown", "foxes", "jumped", "over", "lazy", "dogs", "while", "the",
             "board", "slept"]
    colours = "123456789abcdef"
    post = []
    for row in range(lines):
        text = bytearray()
        visible = 0
        index = row
        while visible < columns:
            word = words[index % len(words)].encode()
            room = columns - visible
            piece = (word + b" ")[:room]
            text += b"~" + colours[index % len(colours)].encode() + piece
            visible += len(piece)
            index += 1
        post.append(bytes(text))
    return post
