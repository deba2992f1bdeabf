#!/usr/bin/env python3
"""The door under a real ENiGMA½ board, callers on the Debian telnet client.

Started by scripts/boards/enigma.sh, which checks the sources, installs the
packages and builds the door. This part installs the board's npm modules in
a copy of its source, sets up the door and the board, starts the board on
127.0.0.1, and drives callers through tmux, logging each screen to
screens.log in the work folder. It ends with one line per check and the
count of checks that hold; its exit status is 0 only when all hold.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import traceback

TMUX_SOCKET = "quipwall-enigma"
PASSWORD = "Qw4ll-Test-77"

# The door's texts as a caller sees them.
MENU_PROMPT = "Choose an option"
SYSOP_ROW = "1) Erase Post"
BEGIN = "You may begin..."
SAVE_NOW = "Y = save now"
SECRETLY = "Send this post secretly?"
AUTHOR_LABEL = "Message left by:"
NO_MESSAGE = "There is no message here"
COLOR_HELP = "Color editing of you message is very simple"

# The board's texts.
BOARD_PROMPT = "...cmd:"
MAIN_MENU = "Main Menu"
DOORS_MENU = "Doors Menu"


def say(text):
    print(text, flush=True)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def digest(screen):
    """The screen's first and last lines that hold text, for the step's line."""
    lines = [" ".join(l.split()) for l in screen.splitlines() if l.strip()]
    if not lines:
        return "(blank)"
    shown = lines[0] if len(lines) == 1 else f"{lines[0]} ... {lines[-1]}"
    return shown[:110]


class Log:
    """screens.log: each step's name and the caller's screen at that step."""

    def __init__(self, path):
        self.path = path
        self.file = open(path, "w", encoding="utf-8")

    def screen(self, who, step, text):
        self.file.write(f"===== {who}: {step}\n{text.rstrip()}\n\n")
        self.file.flush()

    def note(self, text):
        self.file.write(f"----- {text}\n")
        self.file.flush()


class Checks:
    def __init__(self, log):
        self.results = []
        self.log = log

    def record(self, name, ok, seen):
        self.results.append((name, ok, seen))
        mark = "PASS" if ok else "FAIL"
        say(f"[{mark}] {name}: {seen}")
        self.log.note(f"[{mark}] {name}: {seen}")

    def summary(self):
        held = sum(1 for _, ok, _ in self.results if ok)
        say("")
        say(f"== {held} of {len(self.results)} checks hold")
        for name, ok, _ in self.results:
            say(f"   {'PASS' if ok else 'FAIL'}  {name}")
        return held == len(self.results)


def tmux(*args, check=True):
    return subprocess.run(["tmux", "-L", TMUX_SOCKET, *args], check=check,
                          capture_output=True, text=True)


class Caller:
    """One caller: the Debian telnet client in a tmux pane of 80 x 25."""

    def __init__(self, name, port, log):
        self.name = name
        self.log = log
        self.session = f"caller-{name}"
        tmux("kill-session", "-t", self.session, check=False)
        # TERM=xterm: the board takes the caller as a UTF-8 terminal, as
        # tmux is, and converts the door's code page 437 for it.
        tmux("new-session", "-d", "-s", self.session, "-x", "80", "-y", "25",
             f"env TERM=xterm telnet 127.0.0.1 {port}; "
             "echo '[telnet exited]'; sleep 3600")

    def screen(self):
        result = tmux("capture-pane", "-p", "-t", self.session, check=False)
        return result.stdout

    def keys(self, *keys):
        tmux("send-keys", "-t", self.session, *keys)

    def type(self, text):
        tmux("send-keys", "-t", self.session, "-l", text)

    def settle(self, quiet=0.8, limit=10.0):
        """The screen once it has stopped changing for `quiet` seconds."""
        end = time.monotonic() + limit
        last, since = self.screen(), time.monotonic()
        while time.monotonic() < end:
            time.sleep(0.2)
            now = self.screen()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                break
        return last

    def wait_for(self, step, *texts, limit=15.0, log=True):
        """Waits until every one of `texts` is on the screen; logs it."""
        end = time.monotonic() + limit
        while True:
            text = self.screen()
            if all(t in text for t in texts):
                text = self.settle()
                break
            if time.monotonic() >= end:
                break
            time.sleep(0.2)
        ok = all(t in text for t in texts)
        if log:
            self.log.screen(self.name, step + ("" if ok else " (NOT SEEN: "
                                               + " / ".join(texts) + ")"), text)
            say(f"   {self.name}: {step}{'' if ok else ' (not seen)'}: {digest(text)}")
        return ok, text

    def tty(self):
        return tmux("display-message", "-p", "-t", self.session, "#{pane_tty}").stdout.strip()

    def telnet_pid(self):
        pane = tmux("list-panes", "-t", self.session, "-F", "#{pane_pid}").stdout.split()[0]
        children = open(f"/proc/{pane}/task/{pane}/children").read().split()
        for child in children:
            try:
                if open(f"/proc/{child}/comm").read().strip() == "telnet":
                    return int(child)
            except OSError:
                pass
        return None

    def close(self):
        tmux("kill-session", "-t", self.session, check=False)


class Board:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work)
        self.src = os.path.join(self.work, "src")
        self.enigma = os.path.join(self.src, "enigma-bbs")
        self.state = os.path.join(self.work, "state")
        self.config = os.path.join(self.work, "config")
        self.door_dir = os.path.join(self.work, "door")
        self.wrapper = os.path.join(self.door_dir, "quipwall.sh")
        self.saved_drops = os.path.join(self.work, "drop-files")
        self.process = None

    def source_stamp(self):
        """What the installed copy was made from: each checkout's commit."""
        parts = []
        for path in (self.args.enigma, self.args.telnet_socket, self.args.node_buffers):
            try:
                head = subprocess.run(["git", "-C", path, "rev-parse", "HEAD"], check=True,
                                      capture_output=True, text=True).stdout.strip()
            except (subprocess.CalledProcessError, FileNotFoundError):
                head = str(os.path.getmtime(os.path.join(path, "package.json")))
            parts.append(f"{path}={head}")
        return hashlib.sha256("\n".join(parts).encode()).hexdigest()

    def install(self):
        stamp_file = os.path.join(self.src, ".installed")
        stamp = self.source_stamp()
        if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
            say(f"== the board's copy in {self.src} is installed already")
            return
        say(f"== copying the board's source to {self.src}")
        shutil.rmtree(self.src, ignore_errors=True)
        os.makedirs(self.src)
        for name, path in (("enigma-bbs", self.args.enigma),
                           ("telnet-socket", self.args.telnet_socket),
                           ("node-buffers", self.args.node_buffers)):
            shutil.copytree(path, os.path.join(self.src, name),
                            ignore=shutil.ignore_patterns(".git", "node_modules"))
        # The registry has neither telnet-socket 0.2.6 nor fatfs-volume-driver
        # 0.0.5: telnet-socket 0.2.4 from its checkout, with its git
        # dependency node-buffers from a checkout too, and fatfs-volume-driver
        # 0.0.4.
        ts_pkg = os.path.join(self.src, "telnet-socket", "package.json")
        pkg = json.load(open(ts_pkg))
        pkg["dependencies"]["buffers"] = "file:../node-buffers"
        json.dump(pkg, open(ts_pkg, "w"), indent=2)
        en_pkg = os.path.join(self.enigma, "package.json")
        pkg = json.load(open(en_pkg))
        pkg["dependencies"]["telnet-socket"] = "file:../telnet-socket"
        pkg["dependencies"]["fatfs-volume-driver"] = "0.0.4"
        json.dump(pkg, open(en_pkg, "w"), indent=4)
        npm_log = os.path.join(self.work, "npm-install.log")
        say(f"== npm install (telnet-socket, then the board; output in {npm_log})")
        started = time.monotonic()
        with open(npm_log, "w") as out:
            run(["npm", "install", "--no-audit", "--no-fund"],
                cwd=os.path.join(self.src, "telnet-socket"), stdout=out, stderr=subprocess.STDOUT)
            env = dict(os.environ, npm_config_nodedir="/usr")
            run(["npm", "install", "--build-from-source", "--no-audit", "--no-fund"],
                cwd=self.enigma, env=env, stdout=out, stderr=subprocess.STDOUT)
        say(f"   installed in {time.monotonic() - started:.0f} s")
        open(stamp_file, "w").write(stamp)

    def set_up_door(self):
        shutil.rmtree(self.door_dir, ignore_errors=True)
        os.makedirs(self.door_dir)
        shutil.rmtree(self.saved_drops, ignore_errors=True)
        os.makedirs(self.saved_drops)
        # The README's wrapper for a board that starts native doors, with one
        # line more for this run: it keeps a copy of each drop file, which the
        # board deletes when the door ends.
        with open(self.wrapper, "w") as out:
            out.write(f"""#!/bin/sh
# Runs Quipwall for one node of the board. $1 is the node's folder
# ({{dropFileDir}}); the rest is the door's command line: the drop file
# ({{dropFilePath}}) for a visit, /SEND at logon.
node_dir="$1"
shift
for f in "$node_dir"/*.SYS "$node_dir"/*.sys; do
  [ -f "$f" ] && cp "$f" "{self.saved_drops}/$(basename "$node_dir")-$(basename "$f")-$$"
done
export QUIPWALL_COM1=stdio
export QUIPWALL_DRIVE_N="$node_dir"
cd {self.door_dir} || exit 1
exec {self.args.door} "$@"
""")
        os.chmod(self.wrapper, 0o755)
        # The set-up: sysop security 100 (the board's sysop level), 4 idle
        # minutes (below the board's own 6), root folder N:\ (each node's
        # folder, where the board writes the drop file).
        answers = "\n".join(["Sam Sysop", "Quipwall Test Board", "0", "1", "9", "5", "4",
                             "30", "100", "nnynyN", "", "", "\\"]) + "\n"
        result = subprocess.run([self.args.door, "/CFG"], cwd=self.door_dir, input=answers,
                                capture_output=True, text=True)
        if "Thanks for using" not in result.stdout:
            sys.exit("the door's set-up did not finish:\n" + result.stdout + result.stderr)
        say(f"== the door set up in {self.door_dir} (sysop security 100, idle 4 minutes)")

    def configure(self):
        shutil.rmtree(self.state, ignore_errors=True)
        shutil.rmtree(self.config, ignore_errors=True)
        os.makedirs(self.state)
        os.makedirs(self.config)
        run(["node", self.args.config_script, self.enigma, self.config + "/", self.state,
             str(self.args.port), self.wrapper])

    def start(self):
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", self.args.port)) == 0:
                sys.exit(f"port {self.args.port} on 127.0.0.1 is taken; set QUIPWALL_BOARD_PORT")
        out = open(os.path.join(self.state, "enigma.out"), "w")
        self.process = subprocess.Popen(["node", "main.js", "--config", self.config + "/"],
                                        cwd=self.enigma, stdout=out, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        end = time.monotonic() + 60
        while time.monotonic() < end:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.args.port)) == 0:
                    say(f"== the board is up on 127.0.0.1:{self.args.port} (pid {self.process.pid})")
                    return
            if self.process.poll() is not None:
                break
            time.sleep(0.5)
        sys.exit("the board did not start; see " + out.name)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()

    def door_log(self):
        path = os.path.join(self.door_dir, "SFQUIPWL.LOG")
        return open(path, encoding="latin-1").read() if os.path.exists(path) else ""

    def show(self):
        return subprocess.run([self.args.door, "/SHOW"], cwd=self.door_dir,
                              capture_output=True).stdout.decode("cp437")


def through_login(caller, step, logon_seen, limit=60.0):
    """Walks the board's login sequence to the main menu with Enter,
    keeping the logon display's screen when it comes."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        text = caller.settle()
        if MAIN_MENU in text and BOARD_PROMPT in text:
            caller.log.screen(caller.name, step + ": the board's main menu", text)
            return True
        if AUTHOR_LABEL in text or NO_MESSAGE in text:
            caller.log.screen(caller.name, step + ": the door's logon display", text)
            logon_seen.append(text)
        else:
            caller.log.screen(caller.name, step + ": the login sequence", text)
        caller.keys("Enter")
        time.sleep(0.5)
    return False


def sign_up(caller, user, real_name, email):
    caller.wait_for("connected: the login matrix", "apply")
    caller.keys("Down")
    time.sleep(0.3)
    caller.keys("Enter")
    caller.wait_for("apply: the board's notice", "smash your keyboard")
    caller.keys("Enter")
    ok, _ = caller.wait_for("the new user application", "NEW USER APPLICATION")
    for field in (user, real_name, "19800101", "F", "Springfield", "", email, "",
                  PASSWORD, PASSWORD):
        if field:
            caller.type(field)
        caller.keys("Tab")
        time.sleep(0.3)
    caller.wait_for("the application filled in", "aPPLY")
    caller.keys("Enter")
    return ok


def log_in(caller, user):
    caller.wait_for("connected: the login matrix", "lOGIN")
    caller.keys("Enter")
    ok, _ = caller.wait_for("the login form", "PASSW", limit=10)
    caller.type(user)
    caller.keys("Enter")
    time.sleep(0.3)
    caller.type(PASSWORD)
    caller.keys("Enter")
    return ok


def log_off(caller):
    """G at a board menu, then yes at its "Logoff?"."""
    caller.type("G")
    caller.keys("Enter")
    ok, _ = caller.wait_for("G: log off?", "Logoff?", limit=10)
    if not ok:
        return False
    caller.keys("Enter")
    # The board's goodbye screen waits for a key before it hangs up.
    for _ in range(4):
        ok, text = caller.wait_for("logged off", "[telnet exited]", limit=8)
        if ok:
            return True
        if "smash your keyboard" in text:
            caller.keys("Enter")
    return False


def back_at_board(caller, step, menu=DOORS_MENU):
    """Waits for the board's menu after the door, passing the board's own
    pop-ups (an achievement of another caller) with a key."""
    for _ in range(8):
        ok, text = caller.wait_for(step, menu, BOARD_PROMPT, limit=6)
        if ok:
            return True
        if "smash your keyboard" in text or "ACHIEVEMENT" in text:
            caller.keys("Enter")
    return False


def menu_command(caller, command, step, *expect, limit=15.0):
    caller.type(command)
    caller.keys("Enter")
    return caller.wait_for(step, *expect, limit=limit)


def post(caller, lines, step):
    """E, the lines, an empty line, Y to save now, N for an open post."""
    caller.type("E")
    ok, _ = caller.wait_for(step + ": E", BEGIN)
    for line in lines:
        caller.type(line)
        caller.keys("Enter")
        time.sleep(0.3)
    caller.keys("Enter")
    ok_save, _ = caller.wait_for(step + ": the message ended", SAVE_NOW)
    caller.type("Y")
    ok_secret, _ = caller.wait_for(step + ": save now", SECRETLY)
    caller.type("N")
    ok_menu, text = caller.wait_for(step + ": saved openly", MENU_PROMPT)
    return ok and ok_save and ok_secret and ok_menu, text


def tty_flow(path):
    """The flow-control flags of a terminal, as stty shows them."""
    try:
        with open(path, "rb") as tty:
            flags = subprocess.run(["stty", "-a"], stdin=tty, capture_output=True,
                                   text=True).stdout
    except OSError as error:
        return f"{path}: {error}"
    return path + " " + " ".join(w for w in flags.split() if w.strip("-") in ("ixon", "ixoff", "ixany"))


def last_visit_pid(board):
    starts = visits_started(board)
    return int(starts[-1][0]) if starts else -1


def door_terminal(pid):
    try:
        return os.readlink(f"/proc/{pid}/fd/0")
    except OSError:
        return "(no door process)"


def visits_started(board):
    return re.findall(r"sfquipw2\[(\d+)\]: start visit: (.*)", board.door_log())


def alive(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip() == "sfquipw2"
    except OSError:
        return False


def scenario(board, checks, log, port):
    started = time.monotonic()
    logon_screens = []

    # 1. The sysop signs up first: the board makes its first user the sysop.
    sysop = Caller("sysop", port, log)
    ok = sign_up(sysop, "SamSysop", "Sam Sysop", "sam@example.org")
    reached = through_login(sysop, "sign-up", logon_screens)
    checks.record("sysop signs up through telnet and reaches the main menu", ok and reached,
                  "main menu" if reached else "no main menu")
    checks.record("the logon display runs at logon (no post yet)",
                  any(NO_MESSAGE in s for s in logon_screens),
                  "the no-message notice" if logon_screens else "nothing from the door")
    log_off(sysop)
    sysop.close()

    # 2. A caller signs up, opens the door from the doors menu and posts.
    mary = Caller("mary", port, log)
    ok = sign_up(mary, "MaryJ", "Mary Jones", "mary@example.org")
    reached = through_login(mary, "sign-up", [])
    checks.record("caller MaryJ signs up and reaches the main menu", ok and reached,
                  "main menu" if reached else "no main menu")
    menu_command(mary, "D", "D: the doors menu", DOORS_MENU, BOARD_PROMPT)
    t0 = time.monotonic()
    ok, text = menu_command(mary, "QW", "QW: the door (DOOR.SYS)", MENU_PROMPT)
    checks.record("the door opens from the board's menu with DOOR.SYS", ok,
                  f"the door's menu after {time.monotonic() - t0:.1f} s" if ok
                  else "no menu from the door")
    checks.record("no sysop rows for a caller at the board's user level (30)",
                  ok and SYSOP_ROW not in text,
                  "no \"1) Erase Post\"" if SYSOP_ROW not in text else "the sysop rows shown")

    # Ctrl-S from the caller must not stop the door. The telnet client's
    # own terminal has flow control off (it sends the key on), so the key
    # reaches the board and the door's terminal.
    door_pid = last_visit_pid(board)
    door_tty = door_terminal(door_pid)
    log.note("the telnet client's terminal: " + tty_flow(mary.tty()))
    log.note("the door's terminal: " + tty_flow(door_tty))
    mary.keys("C-s")
    time.sleep(0.5)
    mary.type("C")
    frozen_ok, _ = mary.wait_for("Ctrl-S, then C (colour help)", COLOR_HELP, limit=5)
    mary.keys("C-q")
    checks.record("Ctrl-S from the caller does not freeze the door", frozen_ok,
                  "the colour help came" if frozen_ok else
                  "nothing within 5 s (the door's terminal: " + tty_flow(door_tty) + ")")
    mary.settle()
    mary.keys("Enter")
    time.sleep(0.5)
    mary.keys("Enter")
    mary.wait_for("back at the door's menu", MENU_PROMPT, limit=10)

    first = "~EHello from ~BMary~7, under the board"
    ok, text = post(mary, [first, "Caf\u00e9 au lait"], "post with colour macros")
    checks.record("MaryJ posts with colour macros", ok,
                  "saved, back at the door's menu" if ok else "the post did not go through")
    stored = open(os.path.join(board.door_dir, "SFQUIPWL.TXT"), "rb").read() \
        if os.path.exists(os.path.join(board.door_dir, "SFQUIPWL.TXT")) else b""
    checks.record("the post's text is stored in code page 437 (é as byte 130)",
                  b"Caf\x82" in stored,
                  f"stored bytes {stored[stored.find(b'Caf'):stored.find(b'Caf') + 6]!r}"
                  if b"Caf" in stored else f"no Café in {stored!r}")
    mary.type("P")
    ok, text = mary.wait_for("P: review", "under the board", limit=10)
    checks.record("P shows the post", ok, "the post's text" if ok else "no post")
    mary.settle()
    for _ in range(3):
        if MENU_PROMPT in mary.screen().splitlines()[-1] or MENU_PROMPT in mary.screen():
            break
        mary.keys("Enter")
        time.sleep(0.8)
    mary.wait_for("after the review", MENU_PROMPT, limit=10)
    mary.type("Q")
    ok = back_at_board(mary, "Q: leave the door")
    checks.record("Q leaves the door with the board's doors menu intact", ok,
                  "the doors menu and its prompt" if ok else "no board menu")
    ok2, _ = menu_command(mary, "Q", "Q: the board's main menu", MAIN_MENU, BOARD_PROMPT)
    menu_command(mary, "D", "D: the doors menu again", DOORS_MENU, BOARD_PROMPT)
    checks.record("the board's menus still answer after the door", ok2,
                  "main menu, then doors menu" if ok2 else "the board did not answer")

    # The same door with DOOR32.SYS.
    ok, text = menu_command(mary, "QW32", "QW32: the door (DOOR32.SYS)", MENU_PROMPT, limit=8)
    door_lines = board.door_log().splitlines()
    last = door_lines[-1] if door_lines else ""
    checks.record("the door opens from the board's menu with DOOR32.SYS", ok,
                  "the door's menu" if ok else f"the door's last log line: {last.split(': ', 1)[-1]}")
    if ok:
        mary.type("Q")
    back_at_board(mary, "after the DOOR32.SYS entry")
    log_off(mary)
    mary.close()

    # 3. The sysop's next logon: the logon display shows the post.
    sysop = Caller("sysop", port, log)
    log_in(sysop, "SamSysop")
    logon_screens = []
    through_login(sysop, "logon", logon_screens)
    shown = next((s for s in logon_screens if AUTHOR_LABEL in s), "")
    checks.record("at the sysop's next logon the logon display shows the post",
                  "under the board" in shown,
                  " | ".join(l.strip() for l in shown.splitlines() if l.strip())[:160]
                  if shown else "no logon display")
    menu_command(sysop, "D", "D: the doors menu", DOORS_MENU, BOARD_PROMPT)
    ok, text = menu_command(sysop, "QW", "QW: the door as the sysop", MENU_PROMPT)
    checks.record("the sysop rows at the board's sysop level (100)", ok and SYSOP_ROW in text,
                  "\"1) Erase Post\" shown" if SYSOP_ROW in text else "no sysop rows")

    # 4. Two nodes at once: the caller on node 2 while the sysop is in the door.
    mary = Caller("mary", port, log)
    log_in(mary, "MaryJ")
    through_login(mary, "logon on node 2", [])
    menu_command(mary, "D", "D: the doors menu", DOORS_MENU, BOARD_PROMPT)
    ok, _ = menu_command(mary, "QW", "QW: the door on node 2", MENU_PROMPT)
    starts = visits_started(board)
    pids = [int(p) for p, _ in starts[-2:]]
    both = ok and len(pids) == 2 and all(alive(p) for p in pids)
    nodes = re.findall(r"drop/(node\d+)/", " ".join(s for _, s in starts[-2:]))
    checks.record("two nodes in the door at once", both,
                  f"door processes {pids} alive, drop files of {', '.join(nodes)}")
    ok, _ = post(mary, ["Second post, from node 2"], "node 2 posts")
    sysop.type("P")
    seen, _ = sysop.wait_for("the sysop's P while node 2 posted", "from node 2", limit=10)
    checks.record("a post from node 2 is what the sysop's review on node 1 shows", ok and seen,
                  "\"Second post, from node 2\" on node 1" if seen else "not seen on node 1")
    sysop.settle()
    sysop.keys("Enter")
    sysop.wait_for("after the review", MENU_PROMPT, limit=10)
    mary.type("Q")
    back_at_board(mary, "node 2 leaves the door")

    # 5. A caller dropped in the middle of a post.
    menu_command(mary, "QW", "QW: the door on node 2 again", MENU_PROMPT)
    door_pid = last_visit_pid(board)
    mary.type("E")
    mary.wait_for("E: a post begun", BEGIN)
    mary.type("This post is never fini")
    mary.wait_for("half a line typed", "never fini")
    telnet = mary.telnet_pid()
    if telnet is None:
        raise RuntimeError("no telnet client in the caller's pane")
    os.kill(telnet, signal.SIGKILL)
    log.note(f"telnet {telnet} killed in the middle of the post; the door is pid {door_pid}")
    dropped = time.monotonic()
    end = dropped + 20
    while time.monotonic() < end and alive(door_pid):
        time.sleep(0.1)
    gone = not alive(door_pid)
    took = time.monotonic() - dropped
    end_line = [l for l in board.door_log().splitlines() if f"[{door_pid}]: end:" in l]
    checks.record("a caller dropped mid-post: the door ends", gone and bool(end_line),
                  f"{end_line[0].split(': ', 1)[1]}, {took:.1f} s after the drop" if end_line else
                  ("the door ended with no end line" if gone else "the door still runs"))
    show = board.show()
    leftovers = [n for n in os.listdir(board.door_dir) if n.endswith(".tmp") or n.endswith(".NEW")]
    whole = "Second post, from node 2" in show and "never fini" not in show and not leftovers
    checks.record("a caller dropped mid-post: the files are whole", whole,
                  f"/SHOW has the last saved post; left over: {leftovers or 'nothing'}")
    log.note("/SHOW after the drop:\n" + show)
    mary.close()

    mary = Caller("mary", port, log)
    log_in(mary, "MaryJ")
    reached = through_login(mary, "logon after the drop", [])
    menu_command(mary, "D", "D: the doors menu", DOORS_MENU, BOARD_PROMPT)
    ok, _ = menu_command(mary, "QW", "QW: the door after the drop", MENU_PROMPT)
    checks.record("after the drop the caller logs on again and opens the door", reached and ok,
                  "the door's menu" if ok else "no door menu")
    mary.type("Q")
    back_at_board(mary, "leave the door")
    checks.record("the caller logs off from the board's menu", log_off(mary),
                  "the board's Logoff? and the connection closed")
    mary.close()
    sysop.type("Q")
    ok = back_at_board(sysop, "the sysop leaves the door")
    checks.record("the sysop leaves the door to the board's menu and logs off",
                  ok and log_off(sysop), "doors menu, Logoff?, closed" if ok else "no board menu")
    sysop.close()

    names = set(re.findall(r"start visit: \"([^\"]*)\", security 30", board.door_log()))
    checks.record("the door names the caller by the board's handle (MaryJ)", names == {"MaryJ"},
                  "the door's log says " + ", ".join(sorted(names)))
    kinds = {}
    for name in sorted(os.listdir(board.saved_drops)):
        kinds.setdefault(name.rsplit("-", 1)[0].split("-", 1)[1].upper(), name)
    for kind, name in sorted(kinds.items()):
        data = open(os.path.join(board.saved_drops, name), "rb").read()
        log.note(f"{kind} as the board wrote it: {data!r}")
        say(f"== {kind} as the board wrote it: {data!r}")
    author = re.findall(r"start visit: (\"[^\"]*\"), security (\d+)", board.door_log())
    log.note("visits as the door logged them: " + ", ".join(f"{n} at {s}" for n, s in author))
    say(f"== visits as the door logged them: {', '.join(sorted(set(f'{n} at {s}' for n, s in author)))}")
    say(f"== the run took {time.monotonic() - started:.0f} s")


def main():
    parser = argparse.ArgumentParser()
    for name in ("enigma", "telnet-socket", "node-buffers", "door", "config-script", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()

    board = Board(args)
    os.makedirs(board.work, exist_ok=True)
    board.install()
    board.set_up_door()
    board.configure()
    log = Log(os.path.join(board.work, "screens.log"))
    checks = Checks(log)
    tmux("kill-server", check=False)
    board.start()
    try:
        scenario(board, checks, log, args.port)
    except Exception as error:  # the checks so far still count
        checks.record("the run went to its end", False, repr(error))
        log.note(traceback.format_exc())
    finally:
        tmux("kill-server", check=False)
        board.stop()
        shutil.copy(os.path.join(board.door_dir, "SFQUIPWL.LOG"),
                    os.path.join(board.work, "door.log"))
    say(f"== screens in {log.path}; the door's log in {board.work}/door.log; "
        f"the drop files the board wrote in {board.saved_drops}")
    sys.exit(0 if checks.summary() else 1)


if __name__ == "__main__":
    main()
