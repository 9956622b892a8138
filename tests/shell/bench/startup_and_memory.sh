#!/usr/bin/env bash
# Start-up time (exec until the page has loaded) and resident memory of the launcher and the
# browser engine's processes, measured on the real window.
#
#   startup_and_memory.sh LAUNCHER_WITH_TEST_HOOKS [RUNS]
#
# Run under an X display with a window manager (scripts/with-display). Prints the figures; asserts
# nothing.
set -euo pipefail
launcher=$1
runs=${2:-10}
title='Selvor Launcher'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

rss_mib() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status" 2>/dev/null; }

times=()
for run in $(seq "$runs"); do
  : >"$work/trace"
  start=$(date +%s%N)
  "$launcher" 2>"$work/trace" &
  pid=$!
  for _ in $(seq 3000); do
    grep -q "^selvor-trace: page-loaded" "$work/trace" && break
    sleep 0.005
  done
  loaded=$(date +%s%N)
  times+=($(( (loaded - start) / 1000000 )))
  if [ "$run" -eq "$runs" ]; then
    sleep 2  # let the page's start checks settle before reading memory
    echo "resident memory after start (MiB):"
    printf "  %-28s %6s\n" "launcher (UI process)" "$(rss_mib "$pid")"
    for child in $(pgrep -P "$pid"); do
      printf "  %-28s %6s\n" "$(cat "/proc/$child/comm")" "$(rss_mib "$child")"
    done
  fi
  wmctrl -c "$title"
  wait "$pid" || true
done
sorted=($(printf "%s\n" "${times[@]}" | sort -n))
echo "start-up, exec until the page has loaded, $runs runs (ms): ${times[*]}"
echo "  median $(( (sorted[(runs - 1) / 2] + sorted[runs / 2]) / 2 )) ms, min ${sorted[0]}, max ${sorted[runs - 1]}"
