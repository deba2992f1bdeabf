#!/usr/bin/env bash
# Runs every performance script in turn and says which goals were met.
# Exit status: 0 all met, 1 a goal missed, 2 a measurement failed.
set -uo pipefail
perf_dir="$(cd "$(dirname "$0")" && pwd)"
status=0
summary=()
for script in idle_menu_cpu menu_wakeups send_wall_time send_telnet_time send_export_time \
  echo_latency peak_memory measure_stalled_output logon_syscalls lock_wait posting_rate history_cost; do
  echo "== scripts/perf/${script}.sh"
  "${perf_dir}/${script}.sh"
  result=$?
  case ${result} in
    0) summary+=("${script}: goal met") ;;
    1) summary+=("${script}: goal MISSED"); (( status == 0 )) && status=1 ;;
    *) summary+=("${script}: measurement failed"); status=2 ;;
  esac
  echo
done
printf '%s\n' "${summary[@]}"
exit "${status}"
