#!/usr/bin/env bash
# Stills with the explorer's pixels, as a user makes them: zoom and pan in
# the explorer, set the viewport to 320 ("l") or 160 ("m"), write the entry
# with "d" and a screenshot with F12; zoomreel-render --viewport of that
# entry must be the screenshot's viewport, every pixel of it.
#
#   explorer_stills_e2e.sh ZOOMREEL ZOOMREEL_RENDER EXPECT
#
# EXPECT is the end-to-end test's screenshot checker. With ZOOMREEL_E2E_KEEP
# set, the working directory is kept for a look. Exits 77 (skipped) only when
# Xvfb or xdotool is not installed (a failure under CI=true).
set -u

ZOOMREEL=$(realpath "$1")
RENDER=$(realpath "$2")
EXPECT=$(realpath "$3")

WORK_NAME=zoomreel_explorer_stills_e2e
. "$(dirname "$0")/x_session.sh"

start_x_server
mkdir "$work/run"
start_explorer_in "$work/run"
running || fail "the explorer ended before its window appeared"

title_shows() { xdotool getwindowname "$window" 2>/dev/null | grep -q -- "$1"; }
entries() { grep -c '^ZoomReel' "$work/run/zoomreel.par" 2>/dev/null || true; }

# Presses KEY until the title shows TEXT (a key that arrives while a turn
# begins is discarded).
press_until_title() {
  local key=$1 text=$2
  for _ in $(seq 1 20); do
    xdotool key "$key"
    wait_for 3 title_shows "$text" && return 0
  done
  fail "\"$key\" did not bring \"$text\" to the title: $(xdotool getwindowname "$window" 2>&1)"
}

# Presses "d" until the parameter file holds COUNT entries.
write_entry() {
  local count=$1
  has_entries() { [ "$(entries)" -ge "$count" ]; }
  for _ in $(seq 1 20); do
    xdotool key d
    wait_for 3 has_entries && break
  done
  [ "$(entries)" -eq "$count" ] || fail "\"d\" left $(entries) entries in zoomreel.par, not $count"
}

# The viewport WIDTH: its entry written as entry NUMBER, its still rendered,
# and a screenshot that shows it.
still_equals_screen() {
  local width=$1 number=$2
  write_entry "$number"
  local out="$work/stills-$width"
  "$RENDER" --quiet --viewport "$width" --range "$number:$number" --out "$out" "$work/run/zoomreel.par" \
    >/dev/null 2>"$work/render.err" || fail "zoomreel-render --viewport $width failed: $(cat "$work/render.err")"
  still=$(printf '%s/keyframe-%04d.png' "$out" "$number")
  [ -s "$still" ] || fail "zoomreel-render --viewport $width wrote no $still"
  is_the_still() { "$EXPECT" --viewport-still "$1" "$still" "$width"; }
  screenshot_until "$work/run" is_the_still ||
    fail "no screenshot's viewport $width is the still: $(cat "$work/expect.err")"
  echo "ok: viewport $width: $(basename "$shot_path") is the still of entry $number ($result)"
}

# A few zoom steps, a little pan, then the whole screen.
for _ in 1 2 3; do
  xdotool click 1
  sleep 0.3
done
xdotool mousemove_relative -- 24 0
sleep 0.3
xdotool mousemove_relative -- 0 -10
sleep 0.3
press_until_title l "viewport 320"
still_equals_screen 320 1

# Closer and aside again, then the start-up viewport.
xdotool click 1
sleep 0.3
xdotool mousemove_relative -- -16 6
sleep 0.3
press_until_title m "viewport 160"
still_equals_screen 160 2

escape_explorer
[ -s "$work/stderr" ] && fail "the explorer wrote to standard error"
echo "PASS"
