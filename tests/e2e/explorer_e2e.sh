#!/usr/bin/env bash
# The explorer on a real (virtual) X display, driven as a user would drive it:
# xdotool presses keys and buttons on a private Xvfb server.
#
#   explorer_e2e.sh ZOOMREEL EXPECT CLOSE_WINDOW
#
# EXPECT and CLOSE_WINDOW are the test drivers built next to this script.
# With ZOOMREEL_E2E_KEEP set, the working directory is kept for a look.
# Exits 77 (skipped) only when Xvfb or xdotool is not installed
# (a failure under CI=true).
set -u

ZOOMREEL=$(realpath "$1")
EXPECT=$(realpath "$2")
CLOSE_WINDOW=$(realpath "$3")

WORK_NAME=zoomreel_e2e
. "$(dirname "$0")/x_session.sh"

# --- without a display ---------------------------------------------------------
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$ZOOMREEL" 1 2 3 2>"$work/stderr")
status=$?
[ $status -eq 0 ] || fail "usage path: exit status $status, not 0"
[[ $out =~ ^Usage:\ .*zoomreel\ \[xmax\ xmin\ ymax\ ymin\ maxiter\]$ ]] || fail "usage path printed: $out"
[ "$(cat "$work/stderr")" = "zoomreel: 3 numbers given; the view takes five (xmax xmin ymax ymin maxiter) or none" ] ||
  fail "usage path said on standard error: $(cat "$work/stderr")"
# An option the program does not know is named; five words of which one is no
# number are refused with status 2.
out=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$ZOOMREEL" --bogus 2>"$work/stderr")
status=$?
[ $status -eq 0 ] && [[ $out =~ ^Usage: ]] &&
  [ "$(cat "$work/stderr")" = 'zoomreel: "--bogus" is not an option; zoomreel --help lists them' ] ||
  fail "--bogus: status $status, said $(cat "$work/stderr")"
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$ZOOMREEL" 3 -3 abc -2.25 50 >/dev/null 2>"$work/stderr")
status=$?
[ $status -eq 2 ] && [ "$(cat "$work/stderr")" = 'zoomreel: "abc" is not a number (ymax, argument 3)' ] ||
  fail "a word that is no number: status $status, said $(cat "$work/stderr")"
echo "ok: the usage line without a display, and the word that was refused"

(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$ZOOMREEL" >"$work/stdout" 2>"$work/stderr")
status=$?
[ $status -eq 2 ] || fail "no display: exit status $status, not 2"
[ "$(wc -l <"$work/stderr")" -eq 1 ] && grep -q '^zoomreel: cannot open a window: .' "$work/stderr" ||
  fail "no display: standard error was: $(cat "$work/stderr")"
echo "ok: no display gives one line and status 2"

# --- a private X server ------------------------------------------------------------
start_x_server

# Every window mapped on the server, to count the program's: xev reports the
# root's children; a property set on the root, again until it is reported,
# shows that it listens.
stdbuf -oL xev -root -event substructure -event property >"$work/root_events" 2>&1 &
listening() {
  xprop -root -format ZOOMREEL_E2E 8s -set ZOOMREEL_E2E listening
  grep -q '^PropertyNotify' "$work/root_events"
}
wait_for 120 listening || fail "xev did not report the root window's events: $(cat "$work/root_events")"

start_explorer() {
  start_explorer_in "$work"
  running || fail "zoomreel ended before its window appeared"
}

# Presses F12 until a screenshot shows a view zoomed LOWEST to HIGHEST steps;
# sets $steps.
steps=""
screenshot_showing() {
  lowest=$1 highest=$2
  zoomed_between() { "$EXPECT" "$1" "$lowest" "$highest"; }
  screenshot_until "$work" zoomed_between || fail "no screenshot showed the expected view: $(cat "$work/expect.err")"
  steps=$(echo "$result" | awk '{print $2}')
  echo "ok: $(basename "$shot_path") shows the view zoomed $steps steps ($(echo "$result" | awk '{print $3}'))"
}

# --- first run: screenshot, export, zoom, Escape ---------------------------------------
start_explorer
echo "ok: the window appeared"

screenshot_showing 0 0

printf 'ZoomReel1         { ; diameter=7.5, maxiter=50\r\n  reset type=mandel corners=3/-3/2.25/-2.25 maxiter=50\r\n  colors=@zoomreel.map inside=0 bailout=9\r\n  }\r\n' >"$work/expected.par"
xdotool key d
entry_written() { cmp -s "$work/zoomreel.par" "$work/expected.par"; }
wait_for 60 entry_written || fail "\"d\" did not leave the example entry in zoomreel.par: $(od -c "$work/zoomreel.par" 2>&1 | head -20)"
echo "ok: \"d\" appended the example entry"

# The program zooms a step a refresh (60 Hz at most) while it sees a button
# down. It sees a click's button down for 40 ms, or longer when the click's
# release reaches it late: no later than xdotool's end, which waits for the
# server to take both events. So the bounds grow with the time xdotool took
# (on a loaded machine, a tenth of a second or more).
started=$(now_ms)
xdotool click 1
click_ms=$(($(now_ms) - started))
screenshot_showing 1 $((5 + click_ms * 60 / 1000))
after_click=$steps

started=$(now_ms)
xdotool mousedown 1
sleep 0.1
xdotool mouseup 1
press_ms=$(($(now_ms) - started))
most=$((press_ms * 3 / 10 > 30 ? press_ms * 3 / 10 : 30))
screenshot_showing $((after_click + 1)) $((after_click + most + 10))
pressed=$((steps - after_click))
[ "$pressed" -le "$most" ] || fail "a press of ${press_ms} ms zoomed $pressed steps, more than $most"
echo "ok: a press of ${press_ms} ms zoomed $pressed steps"

escape_explorer
cmp -s "$work/zoomreel.par" "$work/expected.par" || fail "zoomreel.par changed after the export"
[ -s "$work/stderr" ] && fail "the explorer wrote to standard error"
echo "ok: Escape ended the program with status 0"
maps=$(grep -c '^MapNotify' "$work/root_events")
[ "$maps" -eq 1 ] || fail "the program mapped $maps windows, not one: $(grep -A2 -E '^(Create|Map|Unmap|Destroy)Notify' "$work/root_events")"
echo "ok: the program showed one window only"

# --- second run: closing the window ------------------------------------------------------
start_explorer
"$CLOSE_WINDOW" "$window" || fail "could not ask the window to close"
end_of_explorer 60 "closing the window did not end the program"
[ $status -eq 0 ] || fail "after closing the window: exit status $status, not 0"
echo "ok: closing the window ended the program with status 0"
echo "PASS"
