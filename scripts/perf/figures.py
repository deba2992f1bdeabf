#!/usr/bin/env python3
"""Times the real sfquipw2 and prints one performance figure per command.

  figures.py BINARY idle-cpu      CPU of a caller sitting at the menu
  figures.py BINARY send-wall     "/SEND" of a colour post against cat, on a pty
  figures.py BINARY send-telnet   the same over telnet:N on loopback against cat to a socket
  figures.py BINARY menu-wakeups  wake-ups of a door whose caller sits at the menu a minute
  figures.py BINARY send-export   "/SEND" with QUIPWALL_EXPORT against without
  figures.py BINARY echo          key-to-echo latency in the line editor
  figures.py BINARY memory        peak resident memory of a visit and "/SEND"
  figures.py BINARY stalled       CPU while a caller's side holds output back
  figures.py BINARY lock-wait     many logon displays at once on one board
  figures.py BINARY posting       many callers posting at once on one board
  figures.py BINARY syscalls      folder listings, drop-file opens and signal
                                  actions of a logon display, under strace

Every figure is printed with its goal; the exit status is 1 when a goal
is missed, 2 when the door did not behave as the measurement needs.
"""

import argparse
import fcntl
import gc
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import doorperf  # noqa: E402
from doorperf import Board, Channel, DoorError, DoorRun, PAUSE_TEXT  # noqa: E402

MENU_PROMPT = b"Choose an option "
LINE_NUMBER_COLOUR = b"\x1b[0;1;33;40m"  # colour e, in which the editor numbers lines


def goal_line(met, text):
    print(f"  goal {text}: {'met' if met else 'MISSED'}")
    return met


def reach_menu(run):
    run.expect(MENU_PROMPT, timeout=15)
    run.expect(doorperf.MENU_PROMPT_END)
    run.wait_quiet(0.3)


def quit_visit(run):
    """Leaves with "Q"; the farewell runs its colour cycle and ends."""
    run.send(b"Q")
    run.expect(b"Thanks for using ")
    return run.wait(timeout=15)


# ---------------------------------------------------------------- idle CPU

def idle_cpu(binary, seconds, goal_ms):
    print(f"CPU of a door whose caller sits at the main menu for {seconds:g} s")
    met = True
    consoles = [("pipe", "local display off, console a silent pipe"),
                ("terminal", "local display on, curses console on a pseudo-terminal")]
    for console, label in consoles:
        with Board(binary, local_display=(console == "terminal")) as board, \
                DoorRun(board, board.visit_args(), console=console) as run:
            reach_menu(run)
            cpu0, ticks0 = run.cpu_ns(), run.cpu_ticks_ms()
            wakeups0 = run.proc_status("voluntary_ctxt_switches")
            start = time.monotonic()
            while time.monotonic() - start < seconds:
                run.pump(seconds - (time.monotonic() - start))
            elapsed = time.monotonic() - start
            cpu_ms = (run.cpu_ns() - cpu0) / 1e6
            ticks_ms = run.cpu_ticks_ms() - ticks0
            wakeups = run.proc_status("voluntary_ctxt_switches") - wakeups0
            quit_visit(run)
        print(f"  {label}:")
        print(f"    {cpu_ms:.3f} ms CPU in {elapsed:.1f} s (scheduler count, "
              f"/proc/<pid>/schedstat); utime+stime {ticks_ms:.0f} ms "
              f"(/proc/<pid>/stat, {1000 / os.sysconf('SC_CLK_TCK'):.0f} ms ticks); "
              f"{wakeups} wake-ups")
        met &= goal_line(cpu_ms < goal_ms, f"under {goal_ms:g} ms")
    return met


# ------------------------------------------------------- "/SEND" wall time

def send_once(board, pauses, line=None):
    """One "/SEND": answers every pause but the last; returns (seconds from
    start to the last pause text, the bytes the caller got up to it).
    `line` makes the caller's line (a fresh pseudo-terminal by default)."""
    with DoorRun(board, ["/SEND"], line=line() if line else None) as run:
        for _ in range(pauses - 1):
            run.expect(PAUSE_TEXT)
            run.send(b" ")
        seen = run.expect(PAUSE_TEXT)
        elapsed = seen - run.started
        captured = bytes(run.line.received[:run.line.mark])
        run.send(b" ")
        run.wait()
        if run.proc.returncode != 0:
            raise DoorError(f"/SEND ended with {run.proc.returncode}: {run.log_text()}")
    return elapsed, captured


def cat_once(path, expected_size):
    """cat of the captured bytes to a fresh pseudo-terminal like the door's
    line; seconds from start until they have all arrived."""
    line = Channel()
    try:
        with open(line.device, "wb", buffering=0) as device:
            start = time.perf_counter()
            cat = subprocess.Popen(["cat", str(path)], stdout=device)
            while len(line.received) < expected_size:
                ready, _, _ = select.select([line.master], [], [], 10)
                if not ready:
                    raise DoorError("cat's bytes never all arrived")
                line.take()
            elapsed = time.perf_counter() - start
            cat.wait()
        return elapsed
    finally:
        line.close()


def cat_to_socket_once(path, expected_size):
    """cat of the captured bytes to a fresh loopback TCP connection; seconds
    from start until they have all arrived at the far end."""
    server, client = doorperf.loopback_tcp_pair()
    try:
        received = 0
        start = time.perf_counter()
        cat = subprocess.Popen(["cat", str(path)], stdout=server.fileno())
        while received < expected_size:
            ready, _, _ = select.select([client], [], [], 10)
            if not ready:
                raise DoorError("cat's bytes never all arrived")
            chunk = client.recv(65536)
            if not chunk:
                raise DoorError("the connection ended before cat's bytes all arrived")
            received += len(chunk)
        elapsed = time.perf_counter() - start
        cat.wait()
        return elapsed
    finally:
        server.close()
        client.close()


def timing(name, seconds):
    ms = [t * 1000 for t in seconds]
    print(f"  {name:38s} median {doorperf.median(ms):6.2f} ms  (min {min(ms):.2f}, "
          f"max {max(ms):.2f})")
    return doorperf.median(ms)


def send_wall(binary, repetitions, goal_ratio):
    lines, columns = 30, 75
    print(f"\"/SEND\" of a {lines}-line, {columns}-column colour post to an ANSI caller, "
          f"start to the final pause, against cat of the same bytes "
          f"({repetitions} runs each, alternating)")
    with Board(binary, local_display=False) as board, \
            Board(binary, local_display=False) as short_board:
        board.write_post(doorperf.colour_post(lines, columns))
        short_board.write_post([b"~7x"])  # start-up and header only
        # The long listing pauses before its line 16, then the final pause.
        pauses = 2
        _, captured = send_once(board, pauses)
        capture_path = board.root / "send-capture.bin"
        capture_path.write_bytes(captured)
        door_times, cat_times, short_times = [], [], []
        for _ in range(repetitions):
            elapsed, bytes_seen = send_once(board, pauses)
            if bytes_seen != captured:
                raise DoorError("the door sent different bytes from one run to the next")
            door_times.append(elapsed)
            cat_times.append(cat_once(capture_path, len(captured)))
            short_times.append(send_once(short_board, 1)[0])
    escapes = captured.count(b"\x1b")
    print(f"  {len(captured)} bytes to the caller ({escapes} escape sequences)")
    door_ms = timing("door", door_times)
    cat_ms = timing("cat of the same bytes", cat_times)
    timing("door, 1-line post (start-up, header)", short_times)
    ratio = door_ms / cat_ms
    print(f"  ratio of medians, door / cat: {ratio:.2f}")
    return goal_line(ratio <= goal_ratio, f"at most {goal_ratio:g} times cat")


def send_telnet(binary, repetitions, goal_ratio):
    lines, columns = 30, 75
    print(f"\"/SEND\" of a {lines}-line, {columns}-column colour post to an ANSI caller on "
          f"telnet:N (a loopback TCP connection), start to the final pause, against cat of "
          f"the same bytes to a loopback TCP connection ({repetitions} runs each, alternating)")
    telnet = doorperf.TcpChannel
    with Board(binary, local_display=False) as board:
        board.write_post(doorperf.colour_post(lines, columns))
        pauses = 2
        _, captured = send_once(board, pauses, telnet)
        capture_path = board.root / "send-capture.bin"
        capture_path.write_bytes(captured)
        door_times, cat_times = [], []
        for _ in range(repetitions):
            elapsed, bytes_seen = send_once(board, pauses, telnet)
            if bytes_seen != captured:
                raise DoorError("the door sent different bytes from one run to the next")
            door_times.append(elapsed)
            cat_times.append(cat_to_socket_once(capture_path, len(captured)))
    print(f"  {len(captured)} bytes to the caller, telnet's requests among them")
    door_ms = timing("door on telnet:N", door_times)
    cat_ms = timing("cat of the same bytes to a socket", cat_times)
    ratio = door_ms / cat_ms
    print(f"  ratio of medians, door / cat: {ratio:.2f}")
    return goal_line(ratio <= goal_ratio, f"at most {goal_ratio:g} times cat")


# ---------------------------------------------------------- menu wake-ups

def menu_wakeups(binary, seconds):
    """Wake-ups of a door at the main menu with nothing due (the idle limit
    is 4 minutes, so its bell comes 3 minutes in)."""
    print(f"Wake-ups of a door whose caller sits at the main menu for {seconds:g} s "
          f"(voluntary context switches, /proc/<pid>/status; idle limit 4 minutes)")
    allowed = max(1, -(-int(seconds) // 60))  # one a minute, started minutes counted
    met = True
    consoles = [("pipe", "local display off, console a silent pipe"),
                ("terminal", "local display on, curses console on a pseudo-terminal")]
    for console, label in consoles:
        with Board(binary, local_display=(console == "terminal")) as board, \
                DoorRun(board, board.visit_args(), console=console) as run:
            reach_menu(run)
            wakeups0 = run.proc_status("voluntary_ctxt_switches")
            forced0 = run.proc_status("nonvoluntary_ctxt_switches")
            cpu0 = run.cpu_ns()
            start = time.monotonic()
            while time.monotonic() - start < seconds:
                run.pump(seconds - (time.monotonic() - start))
            wakeups = run.proc_status("voluntary_ctxt_switches") - wakeups0
            forced = run.proc_status("nonvoluntary_ctxt_switches") - forced0
            cpu_ms = (run.cpu_ns() - cpu0) / 1e6
            quit_visit(run)
        print(f"  {label}: {wakeups} wake-ups ({forced} preemptions), {cpu_ms:.3f} ms CPU "
              f"in {seconds:g} s")
        met &= goal_line(wakeups <= allowed, f"at most {allowed} (one a minute)")
    return met


# ------------------------------------------------------------ echo latency

ERASE = b"\x08 \x08"


def timed_key(run, key, echo):
    """Sends one key and waits for its whole echo; seconds between them."""
    line = run.line
    want = line.mark + len(echo)
    start = time.perf_counter()
    line.send(key)
    while len(line.received) < want:
        ready, _, _ = select.select([line.master], [], [], 5)
        if not ready:
            raise DoorError(f"no echo for {key!r}; last bytes {bytes(line.received[-80:])!r}")
        line.take()
    elapsed = time.perf_counter() - start
    got = bytes(line.received[line.mark:want])
    if got != echo:
        raise DoorError(f"key {key!r} echoed as {got!r}, not {echo!r}")
    line.mark = want
    if len(line.received) > want:
        raise DoorError(f"more than the echo came for {key!r}: {bytes(line.received[want:])!r}")
    return elapsed


class EchoBaseline:
    """cat echoing a raw pseudo-terminal back to itself: the floor of this
    machine, its pseudo-terminals and this harness, timed the same way."""

    def __init__(self):
        self.line = Channel()
        self.input = open(self.line.device, "rb", buffering=0)
        self.output = open(self.line.device, "wb", buffering=0)
        self.proc = subprocess.Popen(["cat"], stdin=self.input, stdout=self.output)
        self.key(b"x")  # cat is running and echoing

    def key(self, key):
        start = time.perf_counter()
        self.line.send(key)
        while not self.line.received:
            ready, _, _ = select.select([self.line.master], [], [], 5)
            if not ready:
                raise DoorError("cat did not echo")
            self.line.take()
        elapsed = time.perf_counter() - start
        if bytes(self.line.received) != key:
            raise DoorError(f"cat echoed {bytes(self.line.received)!r} for {key!r}")
        self.line.received.clear()
        return elapsed

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.input.close()
        self.output.close()
        self.line.close()


def summary(name, seconds):
    ms = [t * 1000 for t in seconds]
    print(f"  {name:25s} n={len(ms):5d}  median {doorperf.median(ms):.3f} ms  "
          f"p99 {doorperf.percentile(ms, 0.99):.3f} ms  max {max(ms):.3f} ms")
    return doorperf.percentile(ms, 0.99)


ECHO_LETTERS = b"abcdefghijklmnopqrstuvwxyz"
ECHO_RUN_LENGTH = 60  # letters typed before they are all taken back again


def type_and_erase(run, keys, gap_ms, between=None):
    """Types `keys` letters one at a time, each after the echo of the one
    before, taking them back with backspace every ECHO_RUN_LENGTH letters so
    the line never fills; `between` runs after each letter. Returns the
    seconds of each letter's and each backspace's echo."""
    letter_times, erase_times = [], []
    typed = 0
    while len(letter_times) < keys:
        key = ECHO_LETTERS[len(letter_times) % len(ECHO_LETTERS):][:1]
        letter_times.append(timed_key(run, key, key))
        time.sleep(gap_ms / 1000)
        if between:
            between(key)
        typed += 1
        if typed == ECHO_RUN_LENGTH or len(letter_times) == keys:
            for _ in range(typed):
                erase_times.append(timed_key(run, b"\x08", ERASE))
                time.sleep(gap_ms / 1000)
            typed = 0
    return letter_times, erase_times


def line_descriptor(run):
    """The door's descriptor of the caller's line."""
    for fd in Path(f"/proc/{run.pid}/fd").iterdir():
        try:
            if os.readlink(fd) == run.line.device:
                return int(fd.name)
        except OSError:
            pass
    raise DoorError("the door has no descriptor on the caller's line")


TRACE_LINE = re.compile(r"\s*([\d.]+) \(\s*([\d.]+) ms\): (?:\S+ )?(read|write)\(fd: (\d+),"
                        r".*\) += (-?\d+)")


def own_share(run, keys, gap_ms):
    """The door's own part of each letter's echo: from the end of the read()
    that took the key to the end of the write() of its echo, as `perf trace`
    records them. Tracing slows every call, so this is an upper bound. None
    when perf is missing or cannot trace here."""
    if shutil.which("perf") is None:
        return None
    fd = line_descriptor(run)
    trace = run.board.root / "perf-trace.txt"
    tracer = subprocess.Popen(["perf", "trace", "-p", str(run.pid), "-e", "read,write",
                               "-o", str(trace)], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # attached by then
    if tracer.poll() is not None:
        return None
    type_and_erase(run, keys, gap_ms)
    time.sleep(0.2)
    tracer.send_signal(signal.SIGINT)
    tracer.wait(timeout=10)
    shares, read_end = [], None
    for row in trace.read_text(errors="replace").splitlines():
        match = TRACE_LINE.match(row)
        if not match or int(match[4]) != fd:
            continue
        end = float(match[1]) + float(match[2])
        if match[3] == "read" and int(match[5]) == 1:
            read_end = end
        elif match[3] == "write" and read_end is not None:
            if int(match[5]) == 1:  # a letter's echo, not a backspace's three bytes
                shares.append((end - read_end) / 1000)
            read_end = None
    return shares or None


def echo_latency(binary, keys, gap_ms, goal_p99_ms):
    print(f"Key-to-echo latency in the line editor over a pseudo-terminal: {keys} letters, "
          f"{gap_ms:g} ms between keys, every {ECHO_RUN_LENGTH} letters taken back with "
          f"backspace (timed apart); cat echoing another pseudo-terminal is timed "
          f"alternately with the door, as the floor of this machine and harness")
    baseline = EchoBaseline()
    try:
        with Board(binary, local_display=False) as board, \
                DoorRun(board, board.visit_args()) as run:
            reach_menu(run)
            run.send(b"E")
            run.expect(b"You may begin...")
            run.wait_quiet(0.3)
            floor_times = []

            def time_floor(key):
                floor_times.append(baseline.key(key))
                time.sleep(gap_ms / 1000)

            gc.disable()  # no collection pauses inside a timed key
            letter_times, erase_times = type_and_erase(run, keys, gap_ms, time_floor)
            shares = own_share(run, min(keys, 300), gap_ms)
            gc.enable()
            run.send(b"\r")  # the line holds only its colour: the entry ends empty
            reach_menu(run)
            quit_visit(run)
    finally:
        baseline.close()
    p99 = summary("door, letters", letter_times)
    summary("door, backspaces", erase_times)
    floor_p99 = summary("cat on a pty (floor)", floor_times)
    if shares:
        summary("door's own part, letters", shares)
        print("    (read of the key to write of its echo inside the door, from perf trace, "
              "which slows each call: an upper bound)")
    load = os.getloadavg()
    print(f"  load average after the run: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} "
          f"on {os.cpu_count()} processors")
    if floor_p99 >= goal_p99_ms:
        print(f"  note: cat, which only echoes, shows a p99 of {floor_p99:.3f} ms on this machine "
              f"at the same time: a tail that long is the machine's, not the door's")
    return goal_line(p99 < goal_p99_ms, f"p99 of the door's letters under {goal_p99_ms:g} ms")


# ------------------------------------------------------------ peak memory

def kb_to_mb(kb):
    return kb / 1024


def visit_scenario(run, post):
    """A full visit: types a message of every allowed line, posts it in the
    open, reads the post back, the colour help, then leaves with "Q"."""
    reach_menu(run)
    run.send(b"E")
    run.expect(b"You may begin...")
    for number, text in enumerate(post, start=1):
        run.expect(LINE_NUMBER_COLOUR + f" {number}".encode())
        run.send(text + b"\r")
    run.expect(b"***You have exceeded the message length***")
    run.expect(b"(Y = save now, N = save later for telegram option) ")
    run.send(b"Y")
    run.expect(b"Send this post secretly? (Y/n)")
    run.send(b"n")
    reach_menu(run)
    run.send(b"P")
    while True:  # a pause every so many lines, then a key with no prompt
        try:
            run.expect(b"Press a key to continue", timeout=1.0)
        except DoorError:
            break
        run.send(b" ")
    run.send(b" ")
    reach_menu(run)
    run.send(b"C")
    run.expect(PAUSE_TEXT)
    run.send(b" ")
    reach_menu(run)
    run.send(b"Q")
    run.expect(b"Thanks for using ")


FLOOD_BYTES = 2 * 1024 * 1024


def flood(run, data):
    """Writes all of `data` to the caller's line as fast as the line takes
    it, collecting the door's output meanwhile so neither side stalls."""
    view = memoryview(data)
    while view:
        _, writable, _ = select.select([], [run.line.master], [], 0.05)
        if writable:
            view = view[os.write(run.line.master, view[:4096]):]
        run.pump(0)


def flood_scenario(run):
    """A caller's terminal that floods the line: a key the menu ignores, then
    words into the editor until it is full, each as fast as the door takes
    them, then "Q"."""
    reach_menu(run)
    half = FLOOD_BYTES // 2
    flood(run, b"z" * half)
    run.send(b"E")
    run.expect(b"You may begin...")
    flood(run, (b"flood " * (half // 6 + 1))[:half])
    # The editor filled its lines and the rest answered its questions; the
    # menu ignores the letters that are left.
    run.wait_quiet(0.5, timeout=60)
    quit_visit(run)


def memory_rows(binary):
    """(label, ru_maxrss kB, last VmHWM kB) of each memory scenario."""
    post = doorperf.colour_post(30, 75)
    rows = []
    for console, label in [("pipe", "visit, console a pipe"),
                           ("terminal", "visit, curses console")]:
        with Board(binary, local_display=(console == "terminal")) as board, \
                DoorRun(board, board.visit_args(), console=console, peak_memory=True) as run:
            visit_scenario(run, post)
            run.wait(timeout=15)
            if (board.door_dir / "SFQUIPWL.TXT").read_bytes().count(b"\r\n") != len(post):
                raise DoorError("the visit did not post its message")
            rows.append((f"{label} (E 30 lines, post, P, C, Q)", run.peak_rss_kb(),
                         run.high_water_kb))
    with Board(binary, local_display=False) as board:
        board.write_post(post)
        with DoorRun(board, ["/SEND"], peak_memory=True) as run:
            run.expect(PAUSE_TEXT)
            run.send(b" ")
            run.expect(PAUSE_TEXT)
            run.send(b" ")
            run.wait()
            rows.append(("\"/SEND\" of a 30-line colour post", run.peak_rss_kb(),
                         run.high_water_kb))
    with Board(binary, local_display=False) as board, \
            DoorRun(board, board.visit_args(), peak_memory=True) as run:
        flood_scenario(run)
        rows.append((f"visit under a {FLOOD_BYTES // (1024 * 1024)} MB flood of keys "
                     "(at the menu and in the editor)", run.peak_rss_kb(), run.high_water_kb))
    return rows


def code_size(binary):
    """(bytes of code and read-only data of the whole program, bytes of the
    program's own functions, those of namespace quipwall), from size and nm."""
    text = int(subprocess.run(["size", str(binary)], capture_output=True, text=True,
                              check=True).stdout.splitlines()[1].split()[0])
    symbols = subprocess.run(["nm", "-C", "-S", str(binary)], capture_output=True, text=True,
                             check=True).stdout
    own = 0
    for row in symbols.splitlines():
        fields = row.split(None, 3)
        if len(fields) == 4 and fields[2] in "tTwW" and "quipwall::" in fields[3]:
            own += int(fields[1], 16)
    return text, own


def peak_memory(binary, goal_mb, against=None):
    if not os.access(doorperf.TIME_PROGRAM, os.X_OK):
        raise DoorError(f"{doorperf.TIME_PROGRAM} (GNU time) is needed for this figure")
    print("Peak resident memory: ru_maxrss of the door as /usr/bin/time reports it, "
          "and the last VmHWM of /proc/<pid>/status read before the door ended "
          "(sampled whenever output came, at least every millisecond at the end)")
    met = True
    if against is not None:
        print(f"  side by side with {against} (the other build, run first)")
        other_rows = memory_rows(against)
    rows = memory_rows(binary)
    for index, (label, peak, high_water) in enumerate(rows):
        print(f"  {label}: ru_maxrss {kb_to_mb(peak):.2f} MB, "
              f"last VmHWM {kb_to_mb(high_water):.2f} MB")
        if against is not None:
            _, other_peak, other_high = other_rows[index]
            print(f"    the other build: ru_maxrss {kb_to_mb(other_peak):.2f} MB, "
                  f"last VmHWM {kb_to_mb(other_high):.2f} MB; this / other "
                  f"{peak / other_peak:.3f}, {high_water / max(other_high, 1):.3f}")
        met &= goal_line(kb_to_mb(max(peak, high_water)) < goal_mb,
                         f"under {goal_mb:g} MB")
    if shutil.which("size") and shutil.which("nm"):
        text, own = code_size(binary)
        print(f"  program code (size's text) {text / 1024:.0f} KB, of which functions of "
              f"its own {own / 1024:.0f} KB")
        if against is not None:
            other_text, other_own = code_size(against)
            print(f"    the other build: {other_text / 1024:.0f} KB, own {other_own / 1024:.0f} "
                  f"KB; this / other {text / other_text:.3f}, {own / other_own:.3f}")
    cat = subprocess.run([doorperf.TIME_PROGRAM, "-f", "%M", "cat", "/dev/null"],
                         capture_output=True, text=True, check=True)
    print(f"  (for scale, /usr/bin/time reports {kb_to_mb(int(cat.stderr.split()[-1])):.2f} MB "
          f"for cat of nothing here)")
    return met


# ------------------------------------------------ system calls of a logon display

STRACE_OPEN = re.compile(r'^\d+\s+openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+)(?:, \d+)?\) = (-?\d+)')
STRACE_LOCK = re.compile(r"^\d+\s+fcntl\((\d+), F_OFD_SETLKW?, \{l_type=F_WRLCK.*\) = 0")
STRACE_CLOSE = re.compile(r"^\d+\s+close\((\d+)\)")
STRACE_LIST = re.compile(r"^\d+\s+getdents64\((\d+),")
STRACE_CALL = re.compile(r"^\d+\s+([a-z_0-9]+)\(")


def count_calls(trace, door_dir):
    """What a strace -f log of one run shows: listings of the door folder
    (all, and while the post record's lock was held), opens of the drop
    file, signal actions set, flushes to the disk (fsync), and every
    system call."""
    door_dir = str(door_dir)
    opened, lock_fd, listed_fds = {}, None, set()
    figures = {"listings": 0, "listings under the lock": 0, "drop file opens": 0,
               "rt_sigaction": 0, "fsync": 0, "system calls": 0}
    for row in trace.read_text(errors="replace").splitlines():
        call = STRACE_CALL.match(row)
        if not call or "resumed>" in row:
            continue
        figures["system calls"] += 1
        if call[1] in ("rt_sigaction", "fsync"):
            figures[call[1]] += 1
        if (match := STRACE_OPEN.match(row)) and int(match[3]) >= 0:
            opened[int(match[3])] = match[1]
            if match[1].upper().endswith("SFDOORS.DAT"):
                figures["drop file opens"] += 1
        elif match := STRACE_LOCK.match(row):
            if opened.get(int(match[1]), "").endswith("SFQUIPWL.DAT"):
                lock_fd = int(match[1])
        elif match := STRACE_CLOSE.match(row):
            fd = int(match[1])
            if fd == lock_fd:
                lock_fd = None
            opened.pop(fd, None)
            listed_fds.discard(fd)
        elif match := STRACE_LIST.match(row):
            fd = int(match[1])
            if opened.get(fd) == door_dir and fd not in listed_fds:
                listed_fds.add(fd)
                figures["listings"] += 1
                if lock_fd is not None:
                    figures["listings under the lock"] += 1
    return figures


def traced_send(binary, other_files):
    """The system calls of one "/SEND" of a one-line post (the logon
    display) with `other_files` unrelated files in the door folder."""
    with Board(binary, local_display=False) as board:
        board.write_post([b"~7x"])
        for number in range(other_files):
            (board.door_dir / f"OTHER{number:04d}.TXT").write_bytes(b"x")
        # A board's folder is old by the time callers come: the door keeps
        # a listing only of a folder unchanged for a tenth of a second.
        time.sleep(0.3)
        trace = board.root / "strace.txt"
        prefix = ["strace", "-f", "-qq", "-o", str(trace)]
        with DoorRun(board, ["/SEND"], prefix=prefix) as run:
            run.expect(PAUSE_TEXT)
            run.send(b" ")
            run.wait()
            if run.proc.returncode != 0:
                raise DoorError(f"/SEND ended with {run.proc.returncode}: {run.log_text()}")
        return count_calls(trace, board.door_dir.resolve())


def syscalls(binary, against, other_files):
    if shutil.which("strace") is None:
        raise DoorError("strace is needed for this figure")
    print(f"System calls of a logon display (\"/SEND\" of a one-line post) under strace -f, "
          f"the door folder empty and holding {other_files} other files")
    met = True
    builds = [("this build", binary)] + ([("the other build", against)] if against else [])
    for files in (0, other_files):
        results = [(label, traced_send(path, files)) for label, path in builds]
        print(f"  {files} other files:")
        for name in results[0][1]:
            values = "; ".join(f"{label} {figures[name]}" for label, figures in results)
            print(f"    {name:26s} {values}")
        met &= goal_line(results[0][1]["listings under the lock"] == 0,
                         "no listing of the door folder while the post lock is held")
    return met


# ------------------------------------------------ logon displays at once

AUTHOR_PROMPT = b"Message left by: "  # the header's end, before the post lock is taken


def hold_lock(path):
    """Takes the door's lock (an open-file-description lock on the whole
    file) on `path`; the lock goes when the returned descriptor closes."""
    fd = os.open(path, os.O_RDWR)
    whole_file = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, whole_file)
    return fd


def wait_for_each(runs, what, timeout):
    """Waits for every run to end, each one successfully."""
    for run in runs:
        run.wait(timeout=timeout)
        if run.proc.returncode != 0:
            raise DoorError(f"{what} ended with {run.proc.returncode}: {run.log_text()}")


def until_each_sees(runs, text, since, limit_seconds=120):
    """Seconds until each run's line shows `text` after what it last
    expected: from `since`, one moment for all or a list of one for each."""
    starts = since if isinstance(since, list) else [since] * len(runs)
    seen = [None] * len(runs)
    deadline = time.perf_counter() + limit_seconds
    while any(s is None for s in seen):
        if time.perf_counter() > deadline:
            raise DoorError(f"only {sum(s is not None for s in seen)} of {len(runs)} doors got on")
        masters = {r.line.master: i for i, r in enumerate(runs) if seen[i] is None}
        ready = doorperf.ready_to_read(list(masters), 1.0)
        now = time.perf_counter()
        for fd in ready:
            index = masters[fd]
            run = runs[index]
            run.line.take()
            if run.line.received.find(text, run.line.mark) >= 0:
                seen[index] = now - starts[index]
    return seen


def displays_at_once(binary, nodes, held):
    """`nodes` "/SEND"s of a one-line post started at once on one board.
    Each one's seconds to its final pause (by which its showing is counted
    under the post lock): from its start, or with `held` from the moment
    this process lets go of the post lock it held while they all queued
    for it. Also the count the record holds afterwards."""
    with Board(binary, local_display=False) as board:
        board.write_post([b"~7x"])
        record_path = board.door_dir / "SFQUIPWL.DAT"
        lock_fd = hold_lock(record_path) if held else None
        runs = [DoorRun(board, ["/SEND"]) for _ in range(nodes)]
        try:
            if held:
                for run in runs:
                    run.expect(AUTHOR_PROMPT, timeout=30)
                time.sleep(0.5)  # every display is in its lock wait by then
                released = time.perf_counter()
                os.close(lock_fd)
            waits = until_each_sees(runs, PAUSE_TEXT,
                                    released if held else [run.started for run in runs],
                                    limit_seconds=60)
            for run in runs:
                run.send(b" ")
            wait_for_each(runs, "/SEND", timeout=30)
        finally:
            for run in runs:
                run.close()
        counted = int.from_bytes(record_path.read_bytes()[8:10], "little", signed=True)
    return waits, counted


def lock_wait(binary, against, nodes, rounds):
    print(f"{nodes} logon displays (\"/SEND\" of a one-line post) started at once on one "
          f"board, {rounds} rounds{', alternating with the other build' if against else ''}: "
          f"to the final pause, by which the showing is counted under the post lock; from "
          f"each one's start, then from the release of the post lock this script held "
          f"while they all queued for it")
    builds = [("this build", binary)] + ([("the other build", against)] if against else [])
    met = True
    for held in (False, True):
        waits = {label: [] for label, _ in builds}
        for _ in range(rounds):
            for label, path in builds:
                round_waits, counted = displays_at_once(path, nodes, held)
                waits[label] += round_waits
                if counted != nodes:
                    print(f"  {label}: the record counts {counted} showings of {nodes}")
                    met = False
        print("  from the lock's release, all queued:" if held else "  from each start:")
        for label, _ in builds:
            ms = [w * 1000 for w in waits[label]]
            print(f"    {label:15s} median {doorperf.median(ms):7.2f} ms  p90 "
                  f"{doorperf.percentile(ms, 0.9):7.2f} ms  worst {max(ms):7.2f} ms")
        if not held and nodes >= 256:
            worst_ms = max(waits[builds[0][0]]) * 1000
            met = goal_line(worst_ms < 250, f"the worst of {nodes} at once under 250 ms") and met
        if against:
            ours, theirs = waits[builds[0][0]], waits[builds[1][0]]
            print(f"    this / other: median "
                  f"{doorperf.median(ours) / doorperf.median(theirs):.3f}, "
                  f"worst {max(ours) / max(theirs):.3f}")
    return goal_line(met, "every showing counted exactly once")


SECRET_PROMPT = b"Send this post secretly? (Y/n)"


def posts_at_once(binary, nodes):
    """`nodes` callers on one board, each brought to the last question of a
    one-line post ("Send this post secretly?"); then all of them answer at
    once. Returns each one's seconds from the answers until its menu is
    back (the post is committed under the post lock by then), and the posts
    the log and the history hold afterwards."""
    with Board(binary, lines_per_post=1, local_display=False) as board:
        board.extra_env["QUIPWALL_HISTORY"] = "1000"
        board.write_post([b"~7the post before"])
        runs = []
        try:
            for _ in range(nodes):
                runs.append(DoorRun(board, board.visit_args()))
            for run in runs:
                run.expect(MENU_PROMPT, timeout=60)
                run.send(b"E")
            for number, run in enumerate(runs):
                run.expect(LINE_NUMBER_COLOUR + b" 1", timeout=60)
                run.send(f"A post from node {number + 1}".encode() + b"\r")
            for run in runs:
                run.expect(b"(Y = save now, N = save later for telegram option) ", timeout=60)
                run.send(b"Y")
            for run in runs:
                run.expect(SECRET_PROMPT, timeout=60)
            time.sleep(0.5)  # every door is waiting for its key by then
            answered = time.perf_counter()
            for run in runs:
                run.send(b"n")
            back = until_each_sees(runs, MENU_PROMPT, answered)
            for run in runs:
                run.expect(doorperf.MENU_PROMPT_END, timeout=30)
                run.send(b"Q")
            wait_for_each(runs, "a visit", timeout=60)
        finally:
            for run in runs:
                run.close()
        logs = list(board.door_dir.glob("*.LOG")) + list(board.door_dir.glob("*.log"))
        logged = sum(path.read_bytes().count(b"post made: ") for path in logs)
        listing = subprocess.run([board.binary, "/HISTORY"], cwd=board.door_dir, env=board.env(),
                                 capture_output=True, timeout=60, check=False).stdout
        kept = len(re.findall(rb"^ *\d+ ", listing, re.MULTILINE))
    return back, logged, kept


def posting_rate(binary, node_counts, rounds, goal_rate):
    print(f"callers posting at once on one board (a one-line post each, {rounds} rounds of "
          f"each size): all answer the post's last question together; to each one's menu, "
          f"by which its post is committed under the post lock; QUIPWALL_HISTORY=1000")
    met = True
    for nodes in node_counts:
        seconds, lost = [], 0
        for _ in range(rounds):
            back, logged, kept = posts_at_once(binary, nodes)
            seconds += back
            # The history keeps the post before and every post but the last.
            lost += (nodes - logged) + (nodes - kept)
            if logged != nodes or kept != nodes:
                print(f"  {nodes} nodes: the log has {logged} posts and the history keeps {kept} "
                      f"of {nodes}")
        ms = [s * 1000 for s in seconds]
        rate = nodes / max(seconds[-nodes:])
        print(f"  {nodes:4d} nodes: median {doorperf.median(ms):8.2f} ms  p90 "
              f"{doorperf.percentile(ms, 0.9):8.2f} ms  worst {max(ms):8.2f} ms  "
              f"last round {rate:7.1f} posts a second, {lost} posts lost")
        met = goal_line(lost == 0, f"no post lost with {nodes} nodes") and met
        if nodes == 64:
            met = goal_line(rate >= goal_rate, f"at least {goal_rate} posts a second with 64 "
                            "nodes") and met
    return met


# ------------------------------------------------ output held back by the line

MODEM_BYTES_PER_SECOND = 240  # a 2400 bps modem
POST_END = b"The end of the post"


def long_colour_post():
    """Four lines of 1200 words, each word in a colour of its own (some
    75 KB to an ANSI caller, far more than a pseudo-terminal holds), then a
    short line that marks the end."""
    colours = "123456789abcdef"
    lines = []
    for row in range(4):
        words = [f"~{colours[(word + row) % len(colours)]}w{word} " for word in range(1200)]
        lines.append("".join(words).encode())
    return lines + [b"~7" + POST_END]


def door_asleep(run):
    """True while the door sleeps (state S of /proc/<pid>/stat)."""
    return Path(f"/proc/{run.pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "S"


def held_back(run, seconds, bytes_per_second):
    """Lets the caller's side take at most `bytes_per_second` (0: nothing)
    for `seconds` while the door has the long post to send; returns the CPU
    the door used meanwhile in ms, its wake-ups and the bytes taken."""
    # Measured from the moment the door has filled the line and sleeps.
    settle = time.monotonic() + 10
    while not select.select([run.line.master], [], [], 0.1)[0] or not door_asleep(run):
        if time.monotonic() > settle:
            raise DoorError("the door never filled the line and went to sleep")
    time.sleep(0.2)
    cpu0 = run.cpu_ns()
    wakeups0 = run.proc_status("voluntary_ctxt_switches")
    start = time.monotonic()
    taken = 0
    while time.monotonic() - start < seconds:
        time.sleep(0.1)
        if bytes_per_second:
            due = int((time.monotonic() - start) * bytes_per_second) - taken
            if due > 0:
                taken += len(os.read(run.line.master, due))
    cpu_ms = (run.cpu_ns() - cpu0) / 1e6
    wakeups = run.proc_status("voluntary_ctxt_switches") - wakeups0
    if run.proc.poll() is not None:
        raise DoorError("the door ended while its output was held back")
    return cpu_ms, wakeups, taken


def stalled_output(binary, seconds, goal_ms):
    """CPU while the caller's side holds the door's output back."""
    print(f"CPU of a door whose output the caller's side holds back for {seconds:g} s: "
          f"\"P\" of a long colour post at the main menu, the caller's side reading nothing, "
          f"then {MODEM_BYTES_PER_SECOND} bytes a second (2400 bps); afterwards the rest is "
          f"read and must arrive whole")
    met = True
    for bytes_per_second, label in [(0, "reading nothing"),
                                    (MODEM_BYTES_PER_SECOND, "reading 240 bytes a second")]:
        with Board(binary, local_display=False) as board:
            board.write_post(long_colour_post())
            with DoorRun(board, board.visit_args()) as run:
                reach_menu(run)
                run.send(b"P")
                cpu_ms, wakeups, taken = held_back(run, seconds, bytes_per_second)
                run.expect(POST_END, timeout=15)
                run.expect(b"\r\n")
                run.send(b" ")
                reach_menu(run)
                quit_visit(run)
        print(f"  {label}: {cpu_ms:.3f} ms CPU in {seconds:g} s (scheduler count, "
              f"/proc/<pid>/schedstat); {wakeups} wake-ups; {taken} bytes taken meanwhile")
        met &= goal_line(cpu_ms < goal_ms, f"under {goal_ms:g} ms")
    return met


def send_export(binary, repetitions, goal_ratio):
    lines, columns = 30, 75
    print(f"\"/SEND\" of a {lines}-line colour post, start to the final pause, with "
          f"QUIPWALL_EXPORT naming one file of each format against without "
          f"({repetitions} runs each, alternating)")
    with Board(binary, local_display=False) as board:
        board.write_post(doorperf.colour_post(lines, columns))
        exports = ":".join(str(board.root / f"wall.{kind}") for kind in ("html", "json", "txt", "ans"))
        plain, exported = [], []
        for _ in range(repetitions):
            board.extra_env = {}
            plain.append(send_once(board, 2)[0])
            board.extra_env = {"QUIPWALL_EXPORT": exports}
            exported.append(send_once(board, 2)[0])
        board.extra_env = {}
        written = [Path(name) for name in exports.split(":")]
        deadline = time.monotonic() + 10
        while not all(path.exists() for path in written) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not all(path.exists() for path in written):
            raise DoorError("the exports were never written")
        print("  exports: " + ", ".join(f"{path.name} {path.stat().st_size} bytes" for path in written))
    plain_ms = timing("door", plain)
    export_ms = timing("door with QUIPWALL_EXPORT", exported)
    ratio = export_ms / plain_ms
    print(f"  ratio of medians, with / without: {ratio:.2f}")
    return goal_line(ratio <= goal_ratio, f"at most {goal_ratio:g} times without")


# ------------------------------------------------ the history of replaced posts

def fnv1a32(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def history_field(tag, value):
    return bytes([tag]) + struct.pack("<I", len(value)) + value


def crc32c_table():
    table = []
    for byte in range(256):
        crc = byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
        table.append(crc)
    return table


CRC32C_TABLE = crc32c_table()


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc = (crc >> 8) ^ CRC32C_TABLE[(crc ^ byte) & 0xFF]
    return crc ^ 0xFFFFFFFF


def history_fields(number, text):
    return (history_field(1, b"Perf Caller".ljust(30)) + history_field(2, b"\x01\x00")
            + history_field(3, b"\x00\x00") + history_field(4, b"01-02-2027 08:00:00")
            + history_field(5, text) + history_field(6, struct.pack("<I", number)))


def history_file(kept, text, format_number=2):
    """SFQUIPWL.HIS with `kept` numbered entries of `text` each: in format 2
    (oldest first, each with its count, place, CRC-32C and trailing
    length), or in format 1 (newest first, FNV-1a), the one main reads."""
    entries = []
    if format_number == 1:
        for number in range(kept, 0, -1):
            body = struct.pack("<I", len(history_fields(number, text))) + history_fields(number, text)
            entries.append(body + struct.pack("<I", fnv1a32(body)))
        return b"SFQPWHIS" + struct.pack("<hI", 1, kept) + b"".join(entries)
    for number in range(1, kept + 1):
        fields = (history_fields(number, text) + history_field(7, struct.pack("<I", number))
                  + history_field(8, struct.pack("<I", number)))
        body = struct.pack("<I", len(fields)) + fields
        entries.append(body + struct.pack("<II", crc32c(body), len(fields)))
    return b"SFQPWHIS" + struct.pack("<h", 2) + b"".join(entries)


STRACE_IO = re.compile(r"^\d+\s+(read|write|pread64|pwrite64)\(\d+<([^>]*)>,.*\)\s+=\s+(\d+)")


def history_board(binary, kept, history):
    board = Board(binary, local_display=False)
    board.extra_env["QUIPWALL_HISTORY"] = str(kept)
    board.write_post(doorperf.colour_post(30, 75), author="Earlier Caller")
    (board.door_dir / "SFQUIPWL.HIS").write_bytes(history)
    return board


def traced_post_bytes(binary, kept, history, post):
    """(bytes read, bytes written) of the history file and its temporaries
    by one posting visit, from strace -y."""
    with history_board(binary, kept, history) as board:
        trace = board.root / "io.trace"
        prefix = ["strace", "-f", "-y", "-qq", "-e", "trace=read,write,pread64,pwrite64",
                  "-o", str(trace)]
        with DoorRun(board, board.visit_args(), prefix=prefix) as run:
            visit_scenario(run, post)
            run.wait(timeout=30)
        read = written = 0
        for row in trace.read_text(errors="replace").splitlines():
            match = STRACE_IO.match(row)
            if match and "SFQUIPWL.HIS" in match.group(2):
                if match.group(1) in ("read", "pread64"):
                    read += int(match.group(3))
                else:
                    written += int(match.group(3))
        return read, written


def posting_peak_kb(binary, kept, history, post):
    with history_board(binary, kept, history) as board, \
            DoorRun(board, board.visit_args(), peak_memory=True) as run:
        visit_scenario(run, post)
        run.wait(timeout=30)
        return max(run.peak_rss_kb(), run.high_water_kb)


def history_tool_times(binary, kept, history, repetitions):
    """(median ms of /HISTORY, median ms of cat of its output, its peak kB)."""
    with history_board(binary, kept, history) as board:
        listing = board.root / "listing.txt"
        tool_ms, cat_ms = [], []
        for _ in range(repetitions):
            with open(listing, "wb") as out:
                started = time.perf_counter()
                done = subprocess.run([board.binary, "/HISTORY"], cwd=board.door_dir,
                                      env=board.env(), stdout=out, stderr=subprocess.PIPE,
                                      check=False)
                tool_ms.append((time.perf_counter() - started) * 1000)
            if done.returncode != 0:
                raise DoorError("/HISTORY failed: " + done.stderr.decode("latin-1"))
            started = time.perf_counter()
            subprocess.run(["cat", str(listing)], stdout=subprocess.DEVNULL, check=True)
            cat_ms.append((time.perf_counter() - started) * 1000)
        timed = subprocess.run([doorperf.TIME_PROGRAM, "-f", "%M", board.binary, "/HISTORY"],
                               cwd=board.door_dir, env=board.env(), stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, check=True)
        lines = listing.read_bytes().count(b"\n")
        if lines < kept:
            raise DoorError(f"/HISTORY listed {lines} lines for {kept} kept posts")
        return (doorperf.median(tool_ms), doorperf.median(cat_ms),
                int(timed.stderr.split()[-1]))


def restore_peak_kb(binary, kept, history):
    """The peak of /RESTORE of the middle kept post (/usr/bin/time)."""
    with history_board(binary, kept, history) as board:
        timed = subprocess.run([doorperf.TIME_PROGRAM, "-f", "%M", board.binary, "/RESTORE",
                                str(kept // 2)], cwd=board.door_dir, env=board.env(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
        if timed.returncode != 0:
            raise DoorError("/RESTORE failed: " + timed.stderr.decode("latin-1"))
        return int(timed.stderr.split()[-1])


def history_figures(binary, against, repetitions):
    print("The history (SFQUIPWL.HIS) of 20 and of 1000 kept posts of a 30-line colour post "
          "each: bytes of the history file and its temporaries read and written by one posting "
          "visit (strace -y), that visit's peak resident memory, /HISTORY's median time "
          "against cat of its output and its peak, and the peak of /RESTORE of the middle one "
          "(/usr/bin/time)")
    post = doorperf.colour_post(30, 75)
    text = b"".join(line + b"\r\n" for line in post)
    met = True
    # This build gets a file of the format it writes; the other build (main
    # before format 2) one of format 1, the only one it reads. A format-1
    # file costs this build one whole rewrite, once: shown on its own line.
    builds = [("this build", binary, 2)] + ([("the other build", against, 1)] if against else [])
    for kept in (20, 1000):
        histories = {number: history_file(kept, text, number) for number in (1, 2)}
        print(f"  {kept} kept ({len(histories[2])} bytes of history in format 2, "
              f"{len(histories[1])} in format 1):")
        read, written = traced_post_bytes(binary, kept, histories[1], post)
        print(f"    this build, the post that rewrites a format-1 file once: reads {read} and "
              f"writes {written} bytes of history")
        for label, program, format_number in builds:
            history = histories[format_number]
            read, written = traced_post_bytes(program, kept, history, post)
            peak = posting_peak_kb(program, kept, history, post)
            tool_ms, cat_ms, tool_kb = history_tool_times(program, kept, history, repetitions)
            restore_kb = restore_peak_kb(program, kept, history)
            print(f"    {label}: a post reads {read} and writes {written} bytes of history, "
                  f"peaks at {kb_to_mb(peak):.2f} MB; /HISTORY {tool_ms:.2f} ms against cat "
                  f"{cat_ms:.2f} ms ({tool_ms / cat_ms:.2f} times), peaks at "
                  f"{kb_to_mb(tool_kb):.2f} MB; /RESTORE peaks at {kb_to_mb(restore_kb):.2f} MB")
            if program != binary:
                continue
            fixed = 2 * len(text) + 4096
            met &= goal_line(read <= fixed and written <= fixed,
                             f"history bytes per post within twice the post ({len(text)}) "
                             "plus 4 KB")
            met &= goal_line(kb_to_mb(max(peak, tool_kb, restore_kb)) < 4,
                             "posting, /HISTORY and /RESTORE under 4 MB")
            if kept == 1000:
                met &= goal_line(tool_ms <= 2 * cat_ms, "/HISTORY at most twice cat")
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary", type=Path)
    parser.add_argument("figure",
                        choices=["idle-cpu", "send-wall", "send-telnet", "menu-wakeups",
                                 "send-export", "echo", "memory", "stalled", "syscalls",
                                 "lock-wait", "history", "posting"])
    parser.add_argument("--seconds", type=float, default=None,
                        help="idle-cpu: idle time (10); stalled: time output is held back (20); "
                             "menu-wakeups: time at the menu (60)")
    parser.add_argument("--repetitions", type=int, default=15, help="send-wall: runs of each")
    parser.add_argument("--keys", type=int, default=1000, help="echo: letters timed")
    parser.add_argument("--gap-ms", type=float, default=5.0, help="echo: pause between keys")
    parser.add_argument("--other-files", type=int, default=500,
                        help="syscalls: unrelated files put in the door folder")
    parser.add_argument("--nodes", type=int, default=64,
                        help="lock-wait: displays at once; posting: callers at once (16, 64 and "
                             "256 unless given)")
    parser.add_argument("--rounds", type=int, default=3, help="lock-wait: rounds of each build")
    parser.add_argument("--against", type=Path, default=None,
                        help="memory, syscalls, history: another build of the door, measured in the "
                             "same run for a side-by-side ratio")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        print(f"no door program at {args.binary}", file=sys.stderr)
        return 2
    args.binary = args.binary.resolve()
    if args.against is not None:
        args.against = args.against.resolve()
        if not os.access(args.against, os.X_OK):
            print(f"no door program at {args.against}", file=sys.stderr)
            return 2
    try:
        if args.figure == "idle-cpu":
            met = idle_cpu(args.binary, args.seconds or 10.0, goal_ms=10)
        elif args.figure == "send-wall":
            met = send_wall(args.binary, args.repetitions, goal_ratio=1.25)
        elif args.figure == "send-telnet":
            met = send_telnet(args.binary, args.repetitions, goal_ratio=1.5)
        elif args.figure == "menu-wakeups":
            met = menu_wakeups(args.binary, args.seconds or 60.0)
        elif args.figure == "send-export":
            met = send_export(args.binary, args.repetitions, goal_ratio=1.25)
        elif args.figure == "lock-wait":
            met = lock_wait(args.binary, args.against, args.nodes, args.rounds)
        elif args.figure == "posting":
            counts = [args.nodes] if args.nodes != 64 else [16, 64, 256]
            met = posting_rate(args.binary, counts, args.rounds, goal_rate=250)
        elif args.figure == "history":
            met = history_figures(args.binary, args.against, min(args.repetitions, 9))
        elif args.figure == "syscalls":
            met = syscalls(args.binary, args.against, args.other_files)
        elif args.figure == "stalled":
            met = stalled_output(args.binary, args.seconds or 20.0, goal_ms=10)
        elif args.figure == "echo":
            met = echo_latency(args.binary, args.keys, args.gap_ms, goal_p99_ms=1)
        else:
            met = peak_memory(args.binary, goal_mb=4, against=args.against)
    except DoorError as error:
        print(f"measurement failed: {error}", file=sys.stderr)
        return 2
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
