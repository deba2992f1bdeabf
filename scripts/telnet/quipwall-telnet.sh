#!/bin/sh
# One telnet caller's visit to Quipwall, with no board in front of the door.
# The caller's connection is this script's standard input and output, as a
# systemd socket unit with Accept=yes, inetd ("nowait") and
# systemd-socket-activate --inetd hand it over. Each visit gets a drop file
# of its own in a fresh folder, removed again when the visit ends, so any
# number of callers can be in the door at once.
#
# Settings, from the environment:
#   QUIPWALL_DOOR_DIR  the door's folder, where SFQUIPWL.CFG is (required)
#   QUIPWALL_PROGRAM   the door (default: sfquipw2 on the PATH)
#   QUIPWALL_CALLER    the name every telnet caller signs on with
#                      (default: Telnet Guest)
#   QUIPWALL_SECURITY  their security level (default: 10; the sysop's
#                      level in the set-up gives sysop rights)
#   QUIPWALL_MINUTES   how many minutes a visit may last (default: 30)
#   QUIPWALL_ANSI      TRUE for colour and ANSI screens, FALSE for plain
#                      text (default: TRUE)
# The door's own settings (QUIPWALL_DRIVE_C and the others) pass through.
set -u

door_dir=${QUIPWALL_DOOR_DIR:?"names no door folder (QUIPWALL_DOOR_DIR)"}
program=${QUIPWALL_PROGRAM:-sfquipw2}
caller=${QUIPWALL_CALLER:-Telnet Guest}
security=${QUIPWALL_SECURITY:-10}
minutes=${QUIPWALL_MINUTES:-30}
ansi=${QUIPWALL_ANSI:-TRUE}

visit_dir=$(mktemp -d "${TMPDIR:-/tmp}/quipwall.XXXXXXXX") || exit 1
trap 'rm -rf "$visit_dir"' EXIT
trap 'exit 1' HUP INT TERM

# The drop file's lines 2, 5, 6, 7, 10 and 11 are the ones the door reads:
# the name, a line speed (any but 0: a remote caller), the port (any but 0),
# the minutes left, ANSI, the security level.
printf '%s\r\n' 1 "$caller" x x 38400 1 "$minutes" x x "$ansi" "$security" \
  >"$visit_dir/SFDOORS.DAT" || exit 1

cd "$door_dir" || exit 1
# The connection is descriptor 0, whichever COM port the set-up names.
QUIPWALL_COM1=telnet:0 QUIPWALL_COM2=telnet:0 QUIPWALL_COM3=telnet:0 QUIPWALL_COM4=telnet:0 \
  "$program" "$visit_dir/SFDOORS.DAT"
