#!/usr/bin/env bash
# Keyframes as a user keeps them: the explorer opens a saved deep entry, shows
# it, writes it again with "d", and the keyframe renderer's still of that
# entry is the explorer's picture.
#
#   keyframes_e2e.sh ZOOMREEL ZOOMREEL_RENDER EXPECT
#
# EXPECT is the end-to-end test's screenshot checker. With ZOOMREEL_E2E_KEEP
# set, the working directory is kept for a look. Exits 77 (skipped) only when
# Xvfb or xdotool is not installed
# (a failure under CI=true).
set -u

ZOOMREEL=$(realpath "$1")
RENDER=$(realpath "$2")
EXPECT=$(realpath "$3")

WORK_NAME=zoomreel_keyframes_e2e
. "$(dirname "$0")/x_session.sh"

# A deep entry whose corners no longer hold the view (worked out apart from
# the program, with exact rationals rounded as the coprocessor rounds). Its
# pixels in the 160 x 100 viewport are square, as they are when the
# explorer opens it.
deep_entry() {
  printf 'ZoomReel%d         { ; diameter=3.77359e-15, maxiter=8000 view=-0.7436438870371587/0.131825904205312/-1.6e-15/-1e-15\r\n' "$1"
  printf '  reset type=mandel corners=-0.743643887037157114/-0.743643887037160223/0.13182590420531301/0.131825904205311012 maxiter=8000\r\n'
  printf '  colors=@zoomreel.map inside=0 bailout=9\r\n  }\r\n'
}
{ printf 'kept from yesterday\n'; deep_entry 1; deep_entry 2; } >"$work/saved.par"

# --- what cannot be opened, without a display -------------------------------------
check_refused() {
  local expected=$1
  shift
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$ZOOMREEL" --open "$@" >"$work/stdout" 2>"$work/stderr")
  local status=$?
  [ $status -eq 2 ] || fail "--open $*: exit status $status, not 2"
  [ -s "$work/stdout" ] && fail "--open $*: wrote to standard output"
  [ "$(cat "$work/stderr")" = "zoomreel: $expected" ] || fail "--open $*: standard error was: $(cat "$work/stderr")"
  echo "ok: --open $* says \"$expected\" and ends with status 2"
}
check_refused "saved.par holds 2 entries, not 3" saved.par 3
check_refused "cannot read nothing.par: No such file or directory" nothing.par

# --- a private X server ------------------------------------------------------------
start_x_server
mkdir "$work/stills" "$work/run"

# The renderer's still of the saved entry, with the explorer's pixels at its
# start-up viewport.
"$RENDER" --quiet --viewport 160 --out "$work/stills" "$work/saved.par" >/dev/null 2>"$work/render.err" ||
  fail "zoomreel-render failed: $(cat "$work/render.err")"
still="$work/stills/keyframe-0002.png"
[ -s "$still" ] || fail "zoomreel-render wrote no $still"

# Presses F12 until a screenshot's viewport is the still STILL.
screenshot_is_still() {
  still_to_match=$1
  is_the_still() { "$EXPECT" --viewport-still "$1" "$still_to_match" 160; }
  screenshot_until "$work/run" is_the_still || fail "no screenshot showed the still $1: $(cat "$work/expect.err")"
  echo "ok: $(basename "$shot_path") shows the still $(basename "$1") ($result)"
}

# --- the last entry opened, shown and written again ------------------------------------
start_explorer_in "$work/run" --open ../saved.par
running || fail "zoomreel --open ended before its window appeared"
screenshot_is_still "$still"

xdotool key d
deep_entry 1 >"$work/expected.par"
entry_written() { cmp -s "$work/run/zoomreel.par" "$work/expected.par"; }
wait_for 60 entry_written ||
  fail "\"d\" after --open did not write the opened entry again: $(od -c "$work/run/zoomreel.par" 2>&1 | head -20)"
echo "ok: \"d\" wrote the opened entry again, numbered 1"

escape_explorer
[ -s "$work/stderr" ] && fail "the explorer wrote to standard error"

# --- the still of the entry the explorer wrote is its picture -----------------------------
"$RENDER" --quiet --viewport 160 --out "$work/stills/written" "$work/run/zoomreel.par" >/dev/null 2>"$work/render.err" ||
  fail "zoomreel-render failed on the written entry: $(cat "$work/render.err")"
result=$("$EXPECT" --viewport-still "$shot_path" "$work/stills/written/keyframe-0001.png" 160 2>"$work/expect.err") ||
  fail "the still of the written entry is not the explorer's picture: $(cat "$work/expect.err")"
echo "ok: the still of the written entry is the explorer's picture ($result)"
echo "PASS"
