#!/usr/bin/env bash
# Runs the door's nodes on two mounts of one shared folder, as nodes on two
# machines would, and a folder whose locks are not shared, on loopback:
#
# - a GlusterFS volume of two bricks (replica 2) on this machine, mounted
#   twice with the FUSE client, set up as the README's recipe says;
# - scripts/check_shared_folder.sh across the two mounts (must pass);
# - the many-node end-to-end tests with every second node on the second
#   mount: 64 logon displays at once count exactly and their log lines stay
#   whole, eight nodes posting, erasing and renewing keep records whole and
#   the history exact, kill -9 at every step leaves the old post or the new
#   one, lock waits stay bounded (and a lock held through one mount makes a
#   logon display through the other end with error 70 after its lock wait);
# - the figures (scripts/shared_folder/folder_figures.py) on the volume and
#   on a local folder;
# - an sshfs folder (two mounts through an sshd on 127.0.0.1): the check
#   script must find its locks not shared, and the door must refuse it.
#
# Needs root, FUSE (/dev/fuse) and the packages glusterfs-server,
# glusterfs-client, sshfs and openssh-server (installed when missing).
# Everything it starts (glusterd, the bricks, sshd) it stops, and every
# mount it makes it unmounts, also when it fails or is interrupted.
#
#   scripts/shared_folder/gluster_check.sh [--keep-going]
#
# Exits 0 when every check held, 1 when one failed, 2 when the set-up
# could not be made (the reason is printed).
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/require.sh

keep_going=0
[[ "${1:-}" == "--keep-going" ]] && keep_going=1

die() { echo "gluster_check: $*" >&2; exit 2; }
[[ ${EUID} -eq 0 ]] || die "must run as root (glusterd, mounts)"
[[ -c /dev/fuse ]] || die "no /dev/fuse: this machine cannot mount FUSE file systems"
require_packages glusterfs-server glusterfs-client sshfs openssh-server

cmake --preset default >/dev/null || die "cmake configure failed"
cmake --build --preset default -j 8 --target sfquipw2 e2e_tests >/dev/null || die "build failed"
binary="$PWD/build/default/sfquipw2"
e2e="$PWD/build/default/tests/e2e_tests"

work="$(mktemp -d /tmp/quipwall-gluster.XXXXXX)"
host="quipwall-gluster.test"   # glusterd refuses 127.0.0.1 and localhost
volume="quipwall$$"
mounts=()
started_glusterd=""
sshd_pid_file="${work}/ssh/sshd.pid"
added_host=0

cleanup() {
  local mount pid
  for mount in "${mounts[@]}"; do umount "${mount}" 2>/dev/null || umount -l "${mount}" 2>/dev/null; done
  if gluster --mode=script volume info "${volume}" >/dev/null 2>&1; then
    timeout 60 gluster --mode=script volume stop "${volume}" force >/dev/null 2>&1
    timeout 60 gluster --mode=script volume delete "${volume}" >/dev/null 2>&1
  fi
  # The volume's bricks, its self-heal daemon and its clients name it on
  # their command lines.
  for pid in $(pgrep -f -- "${volume}"); do kill "${pid}" 2>/dev/null; done
  if [[ -n "${started_glusterd}" && -s "${work}/glusterd.pid" ]]; then
    kill "$(cat "${work}/glusterd.pid")" 2>/dev/null
  fi
  [[ -s "${sshd_pid_file}" ]] && kill "$(cat "${sshd_pid_file}")" 2>/dev/null
  if [[ ${added_host} -eq 1 ]]; then
    sed -i "/ ${host}\$/d" /etc/hosts
  fi
  rm -rf "${work}"
}
trap cleanup EXIT
trap 'exit 2' INT TERM HUP

failures=0
check() {  # check NAME COMMAND...: runs it, prints PASS or FAIL
  local name="$1"
  shift
  echo "--- ${name}"
  if "$@"; then
    echo "PASS ${name}"
  else
    echo "FAIL ${name}"
    failures=$((failures + 1))
    [[ ${keep_going} -eq 1 ]] || exit 1
  fi
}

# --- GlusterFS on loopback
if ! getent hosts "${host}" | grep -q '^127\.0\.0\.1'; then
  echo "127.0.0.1 ${host}" >>/etc/hosts
  added_host=1
fi
if ! pgrep -x glusterd >/dev/null; then
  glusterd -p "${work}/glusterd.pid" --log-file="${work}/glusterd.log" \
    || die "glusterd did not start (log: ${work}/glusterd.log)"
  started_glusterd=1
  for _ in $(seq 50); do gluster --mode=script pool list >/dev/null 2>&1 && break; sleep 0.2; done
fi
mkdir -p "${work}/brick1" "${work}/brick2" "${work}/a" "${work}/b"
# Two bricks on one host need "force" for replica 2 (and for bricks on the root file system).
timeout 60 gluster --mode=script volume create "${volume}" replica 2 \
  "${host}:${work}/brick1" "${host}:${work}/brick2" force >/dev/null \
  || die "gluster volume create failed"
# What the door needs of the volume: no caching of files or their
# attributes in one client that another client's writes do not clear.
for option in performance.open-behind performance.quick-read performance.io-cache \
  performance.read-ahead performance.stat-prefetch performance.write-behind; do
  timeout 60 gluster --mode=script volume set "${volume}" "${option}" off >/dev/null \
    || die "gluster volume set ${option} off failed"
done
timeout 60 gluster --mode=script volume start "${volume}" >/dev/null || die "gluster volume start failed"
for side in a b; do
  mount -t glusterfs -o direct-io-mode=enable "${host}:/${volume}" "${work}/${side}" \
    || die "mount of ${host}:/${volume} on ${work}/${side} failed"
  mounts+=("${work}/${side}")
done
grep -F " ${work}/" /proc/self/mountinfo | grep glusterfs
mkdir -p "${work}/a/tmp" "${work}/a/figures" "${work}/a/door"

check "the check script finds the volume's locks shared" \
  scripts/check_shared_folder.sh "${work}/a/door" "${work}/b/door"

run_e2e() {  # run_e2e FILTER: the end-to-end tests, every second node on mount b
  TMPDIR="${work}/a/tmp" QUIPWALL_E2E_MOUNT="${work}/a" QUIPWALL_E2E_OTHER_MOUNT="${work}/b" \
    "${e2e}" --gtest_filter="$1" --gtest_brief=1
}
check "64 logon displays at once on two mounts: exact count, whole log lines" \
  run_e2e 'ManyNodesEndToEnd.*'
check "eight nodes on two mounts: records whole, counts exact, authors true" \
  run_e2e 'NodesStressEndToEnd.*:NodesEndToEnd.*'
check "eight nodes posting on two mounts: the history exact" run_e2e 'HistoryNodesEndToEnd.*'
check "kill -9 at every step on two mounts: the old post or the new" \
  run_e2e 'KillCampaignEndToEnd.*'
check "figures on the volume, every second run on the other mount; a lock held through one mount bounds the wait through the other" \
  python3 scripts/shared_folder/folder_figures.py "${binary}" "${work}/a/figures" \
  "${work}/b/figures" --mount "${work}/a/figures"
mkdir -p "${work}/local"
check "figures on a local folder" \
  python3 scripts/shared_folder/folder_figures.py "${binary}" "${work}/local"

# --- sshfs through an sshd on loopback: locks that stay on one mount
ssh_dir="${work}/ssh"
mkdir -p "${ssh_dir}" "${work}/sshsrc" "${work}/s1" "${work}/s2" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "${ssh_dir}/host_key"
ssh-keygen -q -t ed25519 -N '' -f "${ssh_dir}/client_key"
cp "${ssh_dir}/client_key.pub" "${ssh_dir}/authorized_keys"
port=$((20000 + $$ % 20000))
cat >"${ssh_dir}/sshd_config" <<CONFIG
Port ${port}
ListenAddress 127.0.0.1
HostKey ${ssh_dir}/host_key
AuthorizedKeysFile ${ssh_dir}/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
UsePAM no
StrictModes no
PidFile ${sshd_pid_file}
Subsystem sftp internal-sftp
CONFIG
/usr/sbin/sshd -f "${ssh_dir}/sshd_config" -E "${ssh_dir}/sshd.log" || die "sshd did not start"
for _ in $(seq 50); do [[ -s "${sshd_pid_file}" ]] && break; sleep 0.1; done
for side in s1 s2; do
  sshfs -p "${port}" -o "IdentityFile=${ssh_dir}/client_key,StrictHostKeyChecking=no" \
    -o "UserKnownHostsFile=/dev/null,BatchMode=yes" \
    "root@127.0.0.1:${work}/sshsrc" "${work}/${side}" || die "sshfs mount on ${work}/${side} failed"
  mounts+=("${work}/${side}")
done
grep -F " ${work}/" /proc/self/mountinfo | grep sshfs
mkdir -p "${work}/s1/door"

sshfs_check_fails() {
  scripts/check_shared_folder.sh "${work}/s1/door" "${work}/s2/door"
  [[ $? -eq 1 ]]
}
check "the check script finds the sshfs folder's locks not shared" sshfs_check_fails

door_refuses_sshfs() {
  local status
  (cd "${work}/s1/door" && QUIPWALL_COM1=stdio "${binary}" /SEND </dev/null >"${work}/out" 2>"${work}/err")
  status=$?
  cat "${work}/err"
  [[ ${status} -eq 2 ]] && grep -q "refused the folder of ${work}/s1/door/SFQUIPWL.DAT: it is on fuse.sshfs" \
    "${work}/err" && [[ ! -e "${work}/s1/door/SFQUIPWL.DAT" ]] \
    && grep -q "refused the folder" "${work}/s1/door/SFQUIPWL.LOG" || return 1
  # A sysop's tool refuses it too, with status 1.
  (cd "${work}/s1/door" && "${binary}" /SHOW >"${work}/out" 2>"${work}/err")
  status=$?
  cat "${work}/err"
  [[ ${status} -eq 1 ]] && grep -q "refused the folder" "${work}/err" || return 1
  # The sysop's override lets it go on (to the set-up it has not had).
  (cd "${work}/s1/door" && QUIPWALL_LOCK_CHECK=off QUIPWALL_COM1=stdio "${binary}" /SEND \
    </dev/null >"${work}/out" 2>"${work}/err")
  status=$?
  cat "${work}/err"
  [[ ${status} -eq 2 ]] && grep -q "not set up" "${work}/err" && ! grep -q "refused" "${work}/err"
}
check "the door refuses the sshfs folder, and QUIPWALL_LOCK_CHECK=off lets it go on" \
  door_refuses_sshfs

echo
if [[ ${failures} -eq 0 ]]; then
  echo "gluster_check: every check held"
  exit 0
fi
echo "gluster_check: ${failures} checks failed"
exit 1
