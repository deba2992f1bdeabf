#!/usr/bin/env bash
# Checks that a folder shared by several machines (or several mounts of one
# machine) passes record locks between them, as the door's nodes need: a
# lock held through one mount must keep out a node on another, and be
# free there once let go. It takes the same kind of lock the door takes
# (an open file description lock, fcntl F_OFD_SETLK, on the whole file),
# on a file of its own, .sfquipw2-lockcheck, in the folder.
#
# Two mounts on this machine (e.g. two mounts of one volume):
#   scripts/check_shared_folder.sh MOUNT_A/door MOUNT_B/door
# Two machines: start the holder on one, then the probe on the other, each
# through its own mount of the same folder; they meet through files in it.
#   machine 1: scripts/check_shared_folder.sh --hold /bbs/door [SECONDS]
#   machine 2: scripts/check_shared_folder.sh --probe /bbs/door [SECONDS]
# SECONDS (default 120) bounds each side's wait for the other.
#
# Exits 0 when the locks are shared, 1 when they are not (the door refuses
# such a folder, or loses counts and posts if the check is turned off), 2 on
# a usage or set-up problem. Leaves nothing in the folder.
set -euo pipefail

usage() {  # usage STATUS: the header above, to standard output for --help
  if [[ "$1" -eq 0 ]]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  else
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  fi
  exit "$1"
}

command -v python3 >/dev/null || { echo "check_shared_folder: python3 is needed" >&2; exit 2; }

lock_check() {
  python3 - "$@" <<'PY'
import fcntl, os, socket, struct, sys, time

mode, folder, wait = sys.argv[1], sys.argv[2], float(sys.argv[3])
LOCK = os.path.join(folder, ".sfquipw2-lockcheck")
HELD = LOCK + ".held"
PROBED = LOCK + ".probed"
RELEASED = LOCK + ".released"
F_OFD_SETLK = getattr(fcntl, "F_OFD_SETLK", 37)


def flock(kind):
    # struct flock: l_type, l_whence, l_start, l_len (0: to the end), l_pid (0 for OFD)
    return struct.pack("@hhqqi4x", kind, os.SEEK_SET, 0, 0, 0)


def try_lock(fd):
    try:
        fcntl.fcntl(fd, F_OFD_SETLK, flock(fcntl.F_WRLCK))
        return True
    except OSError as error:
        if error.errno in (11, 13):  # EAGAIN, EACCES: another holds it
            return False
        raise


def write_marker(path, text):
    with open(path + ".tmp", "w") as out:
        out.write(text)
        out.flush()
        os.fsync(out.fileno())
    os.rename(path + ".tmp", path)


def read_marker(path):
    try:
        with open(path) as marker:
            return marker.read()
    except FileNotFoundError:
        return None


def wait_for(path, token, what):
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        text = read_marker(path)
        if text is not None and text.split()[0:1] == [token]:
            return text
        time.sleep(0.2)
    print(f"check_shared_folder: no {what} within {wait:g} s in {folder}", file=sys.stderr)
    sys.exit(2)


def remove(*paths):
    for path in paths:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


if not os.path.isdir(folder):
    print(f"check_shared_folder: {folder} is not a folder", file=sys.stderr)
    sys.exit(2)

if mode == "hold":
    remove(PROBED, RELEASED)
    fd = os.open(LOCK, os.O_RDWR | os.O_CREAT, 0o644)
    if not try_lock(fd):
        print(f"check_shared_folder: {LOCK} is locked already (another check?)", file=sys.stderr)
        sys.exit(2)
    token = f"{socket.gethostname()}:{os.getpid()}:{time.time_ns()}"
    write_marker(HELD, token + "\n")
    print(f"holding the lock on {LOCK} through this mount ({token}); waiting for the probe")
    result = wait_for(PROBED, token, "probe").split()[1]
    os.close(fd)  # lets the lock go
    write_marker(RELEASED, token + "\n")
    result = wait_for(PROBED, token + "+", "second probe").split()[1] if result == "refused" else result
    remove(HELD, RELEASED, PROBED, LOCK)
    if result == "free":
        print("the probe got the lock after it was let go: locks are shared")
        sys.exit(0)
    print("the probe got the lock while this side held it: LOCKS ARE NOT SHARED")
    sys.exit(1)

# probe
token = None
deadline = time.monotonic() + wait
while time.monotonic() < deadline:
    text = read_marker(HELD)
    if text:
        token = text.split()[0]
        break
    time.sleep(0.2)
if token is None:
    print(f"check_shared_folder: no holder within {wait:g} s in {folder}", file=sys.stderr)
    sys.exit(2)
fd = os.open(LOCK, os.O_RDWR)
if try_lock(fd):
    os.close(fd)
    write_marker(PROBED, token + " granted\n")
    print(f"got the lock on {LOCK} while {token} held it: LOCKS ARE NOT SHARED")
    sys.exit(1)
write_marker(PROBED, token + " refused\n")
print(f"the lock on {LOCK} is held by {token}: kept out, as a node must be")
wait_for(RELEASED, token, "release")
deadline = time.monotonic() + wait
got = False
while time.monotonic() < deadline and not got:
    got = try_lock(fd)
    if not got:
        time.sleep(0.1)
os.close(fd)
write_marker(PROBED, token + "+ " + ("free" if got else "stuck") + "\n")
if got:
    print("got the lock once it was let go: locks are shared")
    sys.exit(0)
print(f"the lock stayed taken {wait:g} s after it was let go: locks are not usable")
sys.exit(1)
PY
}

case "${1:-}" in
  --hold) [[ $# -ge 2 ]] || usage 2; lock_check hold "$2" "${3:-120}" ;;
  --probe) [[ $# -ge 2 ]] || usage 2; lock_check probe "$2" "${3:-120}" ;;
  -h | --help) usage 0 ;;
  "") usage 2 ;;
  *)
    [[ $# -eq 2 ]] || usage 2
    if [[ "$(stat -c %d "$1")" == "$(stat -c %d "$2")" ]]; then
      echo "check_shared_folder: $1 and $2 are on one mount here, which proves nothing about" \
        "other mounts: give two different mounts of the folder" >&2
    fi
    lock_check hold "$1" 60 &
    holder=$!
    probe_status=0
    lock_check probe "$2" 60 || probe_status=$?
    hold_status=0
    wait "${holder}" || hold_status=$?
    if [[ ${probe_status} -eq 0 && ${hold_status} -eq 0 ]]; then
      echo "check_shared_folder: $1 and $2 share their locks"
      exit 0
    fi
    [[ ${probe_status} -eq 2 || ${hold_status} -eq 2 ]] && exit 2
    echo "check_shared_folder: $1 and $2 do NOT share their locks: do not run the door's nodes there" >&2
    exit 1
    ;;
esac
