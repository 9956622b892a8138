#!/usr/bin/env bash
# The real window as the X server and the window manager see it.
#
#   window_smoke_test.sh SHIPPED_LAUNCHER LAUNCHER_WITH_TEST_HOOKS
#
# Needs an X display with a window manager (scripts/with-display). The launcher with test hooks
# traces the page's load and each answer of the bridge on standard error; the shipped one must
# behave the same without tracing anything.
set -euo pipefail
shipped=$1
hooked=$2
title='Selvor Launcher'
work=$(mktemp -d)
launcher_pid=""
cleanup() {
  if [ -n "$launcher_pid" ] && kill -0 "$launcher_pid" 2>/dev/null; then
    kill "$launcher_pid"
    wait "$launcher_pid" 2>/dev/null || true
  fi
  rm -rf "$work" || true
}
trap cleanup EXIT
# Private folders: the launcher's settings and the engine's data stay inside the test.
export XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to $2 tenths of a second for the command "$1" to succeed.
wait_for() {
  for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

window_id() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1; }

inner_size() { xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

close_and_expect_exit_0() {
  wmctrl -c "$title"
  local code=0
  wait_for '! kill -0 $launcher_pid 2>/dev/null' 100 || fail "still running 10 s after closing"
  wait "$launcher_pid" || code=$?
  launcher_pid=""
  [ "$code" -eq 0 ] || fail "exit code $code after closing the window, expected 0"
}

echo "== the window, the page and a command round trip (launcher with test hooks)"
"$hooked" 2>"$work/trace" &
launcher_pid=$!
wait_for '[ -n "$(window_id)" ]' 300 || fail "no visible window titled '$title'"
window=$(window_id)
wait_for 'grep -q "^selvor-trace: page-loaded selvor://launcher/$" "$work/trace"' 300 ||
  fail "the page did not load: $(cat "$work/trace")"
# Any application command the page calls at start, answered through the router and back.
wait_for 'grep -Eq "^selvor-trace: answer [a-z_]+ (ok|error) " "$work/trace"' 300 ||
  fail "no command of the page was answered: $(cat "$work/trace")"
grep -E "^selvor-trace: answer [a-z_]+ " "$work/trace" | head -3

[ "$(xdotool getwindowname "$window")" = "$title" ] || fail "title '$(xdotool getwindowname "$window")'"
size=$(inner_size "$window")
[ "$size" = "1100x700" ] || fail "inner size $size, expected 1100x700"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "program specified minimum size: 800 by 500" <<<"$hints" || fail "minimum size: $hints"
if grep -q "maximum size" <<<"$hints"; then fail "a maximum size is set: $hints"; fi
xprop -id "$window" _NET_WM_ICON | grep -q "Icon (16 x 16)" || fail "no 16x16 window icon"
active=$(xprop -root _NET_ACTIVE_WINDOW | awk '{print $NF}')
[ "$((active))" -eq "$window" ] || fail "not focused at start (active window $active)"
states=$(xprop -id "$window" _NET_WM_STATE)
if grep -Eq "MAXIMIZED|FULLSCREEN" <<<"$states"; then fail "starts maximized or full screen"; fi

# Centred on the 1600x1000 screen (the window manager's frame shifts it by a few pixels).
read -r x y < <(xwininfo -id "$window" |
  awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} END {print x, y}')
screen=$(xdpyinfo | awk '/dimensions:/ {print $2}')
cx=$(( (${screen%x*} - 1100) / 2 )) cy=$(( (${screen#*x} - 700) / 2 ))
(( x >= cx - 40 && x <= cx + 40 && y >= cy - 40 && y <= cy + 40 )) ||
  fail "window at $x,$y on a $screen screen, not centred (expected about $cx,$cy)"

# The user cannot make it smaller than the minimum, and can maximize it.
xdotool windowsize --sync "$window" 400 300 || true
sleep 0.5
read -r w h < <(inner_size "$window" | tr x ' ')
(( w >= 800 && h >= 500 )) || fail "shrunk to ${w}x$h, below the minimum 800x500"
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
wait_for '[ "$(inner_size "$window" | cut -dx -f1)" -gt 1100 ]' 50 || fail "cannot be maximized"
close_and_expect_exit_0

echo "== the shipped launcher: same window, no trace, exit code 0"
"$shipped" 2>"$work/shipped-stderr" &
launcher_pid=$!
wait_for '[ -n "$(window_id)" ]' 300 || fail "no visible window titled '$title'"
[ "$(inner_size "$(window_id)")" = "1100x700" ] || fail "shipped inner size $(inner_size "$(window_id)")"
sleep 1
if grep -q "selvor-trace" "$work/shipped-stderr"; then fail "the shipped launcher traces"; fi
close_and_expect_exit_0

echo "== without a display: a message on standard error and exit code 101"
code=0
env -u WAYLAND_DISPLAY DISPLAY=:9999 "$shipped" 2>"$work/no-display" || code=$?
[ "$code" -eq 101 ] || fail "exit code $code without a display, expected 101"
[ -s "$work/no-display" ] || fail "no message on standard error without a display"
cat "$work/no-display"

echo "== without a per-user data folder: \"no app data dir\" on standard error and exit code 101"
code=0
env -u HOME -u XDG_DATA_HOME "$shipped" 2>"$work/no-data-dir" || code=$?
[ "$code" -eq 101 ] || fail "exit code $code without a data folder, expected 101"
grep -qx "no app data dir" "$work/no-data-dir" || fail "standard error: $(cat "$work/no-data-dir")"
echo "PASS"
