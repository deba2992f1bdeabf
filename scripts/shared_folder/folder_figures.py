"""Times the built sfquipw2 on a board in a given folder, and checks what
many nodes at once leave there.

    python3 folder_figures.py BINARY FOLDER [OTHER_MOUNT] [--runs N] [--nodes N]

The board is made in a temporary folder inside FOLDER. With OTHER_MOUNT
(the same folder as FOLDER seen through a second mount, as a second
machine would see it) every second run of the door goes through it.

1. One logon display after another ("/SEND" of a one-line post: start-up,
   the showing counted under the record's lock, the pause, the end): the
   time of each from start to end.
2. NODES logon displays started at once: the time from each one's start to
   its pause (the count is made before it) and to its end.
3. With OTHER_MOUNT: the post's record locked through FOLDER's mount, a
   logon display through the other waits out its lock wait (2 s) and ends
   with error 70, counting nothing; once the lock is let go one counts.

Then the post's count must be exactly the number of showings, every run
must have ended with 0, and every line of the door's log must be whole.
Exit status 0 when all held, 1 when a check failed, 2 when the door did not
run as the measurement needs.
"""

import argparse
import fcntl
import os
import re
import select
import statistics
import struct
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "perf"))
import doorperf  # noqa: E402
from doorperf import PAUSE_TEXT, Board, DoorError, DoorRun  # noqa: E402

LOG_LINE = re.compile(rb"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d sfquipw2\[\d+\]: [ -~]*$")


class MountView:
    """The board as a node on another mount sees it: same files, other paths."""

    def __init__(self, board, mount, other_mount):
        inside = board.root.relative_to(mount)
        self.binary = board.binary
        self.root = Path(other_mount) / inside
        self.door_dir = self.root / "DOOR"
        self.extra_env = {}

    env = Board.env  # the same environment, with this view's root


def times_read(board):
    record = (board.door_dir / "SFQUIPWL.DAT").read_bytes()
    return struct.unpack("<h", record[8:10])[0]


def ms_summary(name, seconds):
    ms = sorted(s * 1000 for s in seconds)
    print(f"  {name:44s} median {statistics.median(ms):8.2f} ms  "
          f"p90 {doorperf.percentile(ms, 0.9):8.2f}  max {ms[-1]:8.2f}")


def one_after_another(views, runs):
    ends = []
    for run_number in range(runs):
        view = views[run_number % len(views)]
        with DoorRun(view, ["/SEND"]) as run:
            run.expect(PAUSE_TEXT)
            run.send(b" ")
            run.wait()
            ends.append(time.perf_counter() - run.started)
            if run.proc.returncode != 0:
                raise DoorError(f"/SEND ended with {run.proc.returncode}: {run.log_text()}")
    ms_summary("one /SEND, start to end", ends)


def all_at_once(views, nodes):
    runs = [DoorRun(views[n % len(views)], ["/SEND"]) for n in range(nodes)]
    try:
        paused, ended = {}, {}
        by_fd = {run.line.master: run for run in runs}
        deadline = time.perf_counter() + 120
        while len(paused) < nodes and time.perf_counter() < deadline:
            waiting = [fd for fd, run in by_fd.items() if id(run) not in paused]
            ready, _, _ = select.select(waiting, [], [], 1.0)
            now = time.perf_counter()
            for fd in ready:
                run = by_fd[fd]
                run.line.take()
                if PAUSE_TEXT in run.line.received:
                    paused[id(run)] = now - run.started
                    run.send(b" ")
        if len(paused) < nodes:
            raise DoorError(f"only {len(paused)} of {nodes} displays reached their pause")
        failed = 0
        for run in runs:
            run.wait()
            ended[id(run)] = time.perf_counter() - run.started
            if run.proc.returncode != 0:
                failed += 1
                print(f"  a display ended with {run.proc.returncode}: {run.log_text()[-300:]}")
        ms_summary(f"{nodes} at once, start to the pause", list(paused.values()))
        ms_summary(f"{nodes} at once, start to end (as collected)", list(ended.values()))
        return failed
    finally:
        for run in runs:
            run.close()


def hold_lock(path):
    """The door's lock (an open-file-description lock on the whole file) on
    `path`; it goes when the returned descriptor closes."""
    fd = os.open(path, os.O_RDWR)
    whole_file = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, whole_file)
    return fd


def lock_wait_across_mounts(board, other):
    """True when a lock held through `board`'s mount bounds the wait of a
    logon display through `other`'s, and the count goes on after it."""
    wait_s = 2
    other.extra_env = {"QUIPWALL_LOCK_WAIT_SECONDS": str(wait_s)}
    before = times_read(board)
    fd = hold_lock(board.door_dir / "SFQUIPWL.DAT")
    try:
        with DoorRun(other, ["/SEND"]) as run:
            run.wait()
            waited = time.perf_counter() - run.started
            status, log = run.proc.returncode, run.log_text()
    finally:
        os.close(fd)
    held = f"another process held it for {wait_s} s"
    print(f"  a /SEND through the other mount, the record locked through this one: "
          f"status {status} after {waited:.2f} s")
    ok = status == 2 and held in log and wait_s <= waited < wait_s + 8 and times_read(board) == before
    other.extra_env = {}
    with DoorRun(other, ["/SEND"]) as run:
        run.expect(PAUSE_TEXT)
        run.send(b" ")
        run.wait()
        ok = ok and run.proc.returncode == 0 and times_read(board) == before + 1
    print(f"  then, the lock let go, a /SEND through the other mount counted: "
          f"{times_read(board) == before + 1}")
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("folder")
    parser.add_argument("other_mount", nargs="?")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--nodes", type=int, default=64)
    parser.add_argument("--mount", help="the mount FOLDER lies in, for OTHER_MOUNT")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    tempfile.tempdir = args.folder
    with Board(args.binary, lines_per_post=1, read_limit=32000) as board:
        board.write_post([b"~7Figures"])
        views = [board]
        if args.other_mount:
            views.append(MountView(board, args.mount or args.folder, args.other_mount))
        where = " and ".join(str(v.door_dir) for v in views)
        print(f"board: {where}")
        try:
            one_after_another(views, args.runs)
            failed = all_at_once(views, args.nodes)
        except DoorError as error:
            print(f"the door did not run as needed: {error}")
            return 2
        wanted = args.runs + args.nodes
        counted = times_read(board)
        log = (board.door_dir / "SFQUIPWL.LOG").read_bytes().split(b"\n")
        if log and log[-1] == b"":
            log.pop()
        broken = [line for line in log if not LOG_LINE.match(line)]
        showings = sum(1 for line in log if b"logon display:" in line)
        print(f"  count {counted} of {wanted} showings; {len(log)} log lines, "
              f"{len(broken)} not whole, {showings} of {wanted} logon display lines; "
              f"{failed} runs ended on an error")
        for line in broken[:5]:
            print(f"  not whole: {line[:200]!r}")
        held = counted == wanted and not broken and showings == wanted and not failed
        if args.other_mount:
            held = lock_wait_across_mounts(board, views[1]) and held
        return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
