#!/usr/bin/env bash
# The faults a user can cause, with the real program on a private Xvfb
# server, driven by xdotool:
#   - an iteration limit with no count: "Domain", status 1;
#   - zooming out of a very wide view: "Overflow", status 1;
#   - "d" pressed over and over and the program killed with SIGKILL: the
#     parameter file holds whole entries only, numbered without a gap;
#   - the window closed while a long render is under way: the program ends
#     at once, status 0, without waiting for the render.
#
#   faults_e2e.sh ZOOMREEL CLOSE_WINDOW
#
# Exits 77 (skipped) only when Xvfb or xdotool is not installed
# (a failure under CI=true).
set -u

ZOOMREEL=$(realpath "$1")
CLOSE_WINDOW=$(realpath "$2")

WORK_NAME=zoomreel_faults
. "$(dirname "$0")/x_session.sh"
start_x_server

# Starts the explorer with the given arguments in a fresh directory $dir and
# waits for its window to have the focus.
start_explorer() {
  dir=$(mktemp -d "$work/run.XXXXXX")
  start_explorer_in "$dir" "$@"
}
# --- an iteration limit with no count ---------------------------------------------
start_explorer 3 -3 2.25 -2.25 1e19
end_of_explorer 60 "a limit of 1e19 did not end the program"
[ $status -eq 1 ] || fail "a limit of 1e19: exit status $status, not 1"
[ "$(cat "$work/stderr")" = "Floating point error: Domain." ] || fail "a limit of 1e19: wrong message"
echo "ok: a limit of 1e19 ends with \"Floating point error: Domain.\" and status 1"

# --- zooming out of a very wide view ------------------------------------------------
start_explorer 1e306 -1e306 1e306 -1e306 50
# A first click may only give the window the mouse; either way it zooms out at most once.
xdotool click 3
sleep 0.5
xdotool mousedown 3
end_of_explorer 60 "holding the right button did not overflow"
xdotool mouseup 3
[ $status -eq 1 ] || fail "zooming out: exit status $status, not 1"
[ "$(cat "$work/stderr")" = "Floating point error: Overflow." ] || fail "zooming out: wrong message"
echo "ok: zooming out past the double range ends with \"Floating point error: Overflow.\" and status 1"

# --- killed while exporting -------------------------------------------------------------
entry() {  # the default view's entry under a number
  printf 'ZoomReel%d         { ; diameter=7.5, maxiter=50\r\n  reset type=mandel corners=3/-3/2.25/-2.25 maxiter=50\r\n  colors=@zoomreel.map inside=0 bailout=9\r\n  }\r\n' "$1"
}
# The typist presses d in short bursts and, asked to stop, ends after its
# burst: an xdotool killed between a key's press and its release would leave
# d held down, and the server's autorepeat would go on typing it into the
# next window. It ends by itself once the server has gone.
typist() {
  trap 'exit 0' TERM
  while xdotool key --delay 1 --repeat 20 d 2>/dev/null; do :; done
}
for pause in 0.3 0.7 1.1; do
  start_explorer
  typist &
  typist=$!
  has_entries() { [ -s "$dir/zoomreel.par" ]; }
  wait_for 60 has_entries || fail "pressing d wrote nothing"
  sleep "$pause"
  kill -9 "$zoomreel_pid"
  { wait_for 60 finished && wait "$zoomreel_pid"; } 2>/dev/null
  zoomreel_pid=""
  kill "$typist" 2>/dev/null
  wait "$typist" 2>/dev/null
  entries=$(grep -c '^ZoomReel' "$dir/zoomreel.par")
  for i in $(seq 1 "$entries"); do entry "$i"; done >"$work/expected.par"
  cmp -s "$dir/zoomreel.par" "$work/expected.par" ||
    fail "killed after ${pause}s: the file is not whole entries 1 to $entries"
  echo "ok: killed after ${pause}s of \"d\": $entries whole entries, numbered 1 to $entries"
done

# --- the window closed during a long render -----------------------------------------
# Every point of this view lies in the set, so each runs to the limit 65535.
# Escape waits for the render to end (keys are read between turns); closing
# the window must not.
long_view=(0.1 -0.1 0.075 -0.075 65535.5)
# What ending costs by itself (a quick picture, then Escape): the baseline.
start_explorer 3 -3 2.25 -2.25 1.5
started=$(now_ms)
escape_explorer
quick_ms=$(($(now_ms) - started))
start_explorer "${long_view[@]}"
started=$(now_ms)
xdotool key Escape
end_of_explorer 600 "Escape did not end the program"
render_ms=$(($(now_ms) - started))
[ $status -eq 0 ] || fail "Escape after a long render: exit status $status"

# (ThreadSanitizer sleeps a second at an exit that leaves threads running,
# as this one does; that second is no part of what is measured here.)
TSAN_OPTIONS="${TSAN_OPTIONS:-}:atexit_sleep_ms=0" start_explorer "${long_view[@]}"
started=$(now_ms)
"$CLOSE_WINDOW" "$window" || fail "could not ask the window to close"
end_of_explorer 600 "closing the window did not end the program"
close_ms=$(($(now_ms) - started))
[ $status -eq 0 ] || fail "closing the window during a render: exit status $status, not 0"
[ -s "$work/stderr" ] && fail "closing the window during a render wrote to standard error"
long_ms=$((render_ms - quick_ms))
if [ "$long_ms" -ge 400 ]; then
  [ "$close_ms" -le $((quick_ms + long_ms / 2)) ] ||
    fail "closing the window took ${close_ms} ms; the long render with Escape ${render_ms} ms, a quick one ${quick_ms} ms"
  echo "ok: closing the window during a render of about ${long_ms} ms ended the program after ${close_ms} ms (a quick end: ${quick_ms} ms), status 0"
else
  echo "ok: closing the window ended the program after ${close_ms} ms, status 0 (the render, about ${long_ms} ms, was too short to tell whether it was cut short)"
fi
echo "PASS"
