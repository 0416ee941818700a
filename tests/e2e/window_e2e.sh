#!/usr/bin/env bash
# What the window tells and shows around the picture, with the real program
# on a private Xvfb server, driven by xdotool:
#   - the title names the view, each "d" and each F12, and a failed export;
#   - F1 shows the keys over the picture, and F12 still takes the bare frame;
#   - in full screen, where the title is hidden, the notices show over the
#     picture for a few seconds (and never in the frame), and not otherwise;
#   - a slow and a quick move of the same distance pan the same distance;
#   - after a resize with the mouse let go, motion pans again without a click;
#   - while another program holds the parameter file's lock, "d" says so in
#     the title and the window goes on: Escape gives the entry up, the lock's
#     release lets it in, closing the window ends the program and says so.
#
#   window_e2e.sh ZOOMREEL WINDOW_SUM COLOUR_COUNT CLOSE_WINDOW
#
# Exits 77 (skipped) only when Xvfb or xdotool is not installed
# (a failure under CI=true); the
# read-only folder is skipped where no private mount can be had.
set -u

ZOOMREEL=$(realpath "$1")
WINDOW_SUM=$(realpath "$2")
COLOUR_COUNT=$(realpath "$3")
CLOSE_WINDOW=$(realpath "$4")

WORK_NAME=zoomreel_window
. "$(dirname "$0")/x_session.sh"
start_x_server

title=""
title_has() {
  title=$(xdotool getwindowname "$window" 2>/dev/null)
  [[ $title == *"$1"* ]]
}
expect_title() {
  wait_for "${2:-60}" title_has "$1" || fail "the title never held \"$1\"; it is: $title"
}
# The real part of the view's centre, from the title.
centre() {
  title=$(xdotool getwindowname "$window" 2>/dev/null)
  [[ $title =~ ^ZoomReel:\ ([-0-9.e]+)\  ]] && echo "${BASH_REMATCH[1]}"
}
# Waits until the title has held the same centre for half a second.
settled_centre() {
  local last="" now
  for _ in $(seq 1 60); do
    sleep 0.25
    now=$(centre)
    [ -n "$now" ] && [ "$now" = "$last" ] && { echo "$now"; return 0; }
    last=$now
  done
  echo "$last"
}

# --- the title and what was saved ----------------------------------------------------
dir="$work/first"
mkdir "$dir"
start_explorer_in "$dir"
expect_title "limit 50"
expect_title "width 6"
expect_title "F1: help"
echo "ok: the title says: $title"

xdotool key d
expect_title "entry 1 saved as the 1st of zoomreel.par"
[ -s "$dir/zoomreel.par" ] || fail "\"d\" wrote nothing"
echo "ok: after \"d\": $title"

# --- the help over the picture, never in it ----------------------------------------------
xdotool key F12
expect_title "saved zoomreel_000.png"
plain=$("$WINDOW_SUM" "$window") || fail "cannot read the window"
xdotool key F1
shows_other() { [ "$("$WINDOW_SUM" "$window")" != "$plain" ]; }
wait_for 60 shows_other || fail "F1 did not change what the window shows"
xdotool key F12
expect_title "saved zoomreel_001.png"
cmp -s "$dir/zoomreel_000.png" "$dir/zoomreel_001.png" || fail "F12 with the help up took another picture"
echo "ok: F1 shows the help over the picture; F12 takes the same frame under it"
xdotool key F1
shows_plain() { [ "$("$WINDOW_SUM" "$window")" = "$plain" ]; }
wait_for 60 shows_plain || fail "F1 again did not take the help away ($plain, now $("$WINDOW_SUM" "$window"))"
xdotool key F1
wait_for 60 shows_other || fail "F1 did not show the help a second time"
xdotool key e  # hides the help and raises the limit as always
expect_title "limit 55"
wait_for 60 shows_other || fail "the picture of the new limit did not show"
[ "$("$WINDOW_SUM" "$window")" != "$plain" ] || fail "e did not change the picture"
xdotool key w
expect_title "limit 50"
wait_for 60 shows_plain || fail "a key other than F1 did not hide the help"
echo "ok: F1 again, or another key, hides the help; the other key does its work"

# --- notices over the picture in full screen -------------------------------------------
# The foot of the picture is the black frame below the viewport: white there
# is the notice's text. (Without a window manager the window keeps its size,
# but the program is in full screen as far as it can tell.)
notice_pixels() { "$COLOUR_COUNT" "$window" 0 0.8 1 1 ffffff; }
notice_shown() { [ "$(notice_pixels)" -gt 100 ]; }
notice_gone() { [ "$(notice_pixels)" -eq 0 ]; }
notice_gone || fail "a notice over the picture outside full screen: $(notice_pixels) white pixels"
xdotool key F11
sleep 0.5
xdotool key d
expect_title "entry 2 saved as the 2nd of zoomreel.par"
wait_for 60 notice_shown || fail "in full screen \"d\" showed no notice over the picture"
echo "ok: in full screen \"d\" shows its notice over the picture ($(notice_pixels) pixels of text)"
xdotool key F12
expect_title "saved zoomreel_002.png"
cmp -s "$dir/zoomreel_000.png" "$dir/zoomreel_002.png" || fail "F12 under the notice took another picture"
wait_for 60 notice_gone || fail "the notice stayed over the picture ($(notice_pixels) pixels)"
echo "ok: F12 takes the same frame under the notice, and the notice goes after a few seconds"
xdotool key F11
sleep 0.5
xdotool key d
expect_title "entry 3 saved as the 3rd of zoomreel.par"
sleep 1
notice_gone || fail "out of full screen the notice showed over the picture too"
echo "ok: out of full screen the title says it, not the picture"

# --- a slow and a quick pan --------------------------------------------------------------
# 150 window pixels at once, then back one pixel at a time: the view must come
# back to within a tenth of the way it went.
start=$(settled_centre)
xdotool mousemove_relative -- 150 0
out=$(settled_centre)
for _ in $(seq 1 150); do xdotool mousemove_relative -- -1 0; done
back=$(settled_centre)
awk -v s="$start" -v o="$out" -v b="$back" 'BEGIN { d = o - s; r = b - s; exit !(d != 0 && (r < 0 ? -r : r) <= 0.1 * (d < 0 ? -d : d)) }' ||
  fail "a quick move went from $start to $out, as many slow ones back to $back"
echo "ok: a quick move of 150 pixels went from $start to $out, 150 slow ones came back to $back"

# --- a resize with the mouse let go ----------------------------------------------------------
xdotool key ctrl+F10
xdotool windowsize "$window" 800 600
sleep 0.5
xdotool mousemove --window "$window" 400 300
sleep 0.3
before=$(settled_centre)
xdotool mousemove_relative -- 60 0
after=$(settled_centre)
[ "$after" != "$before" ] || fail "after a resize, motion did not pan (centre $before)"
echo "ok: after a resize motion pans without a click ($before to $after)"
escape_explorer

# --- the parameter file's lock held by another program ------------------------------------
dir="$work/locked"
mkdir "$dir"
lock="$dir/.zoomreel.par.lock"
mkfifo "$work/release"
# The other program holds the lock until a line arrives on the FIFO.
hold_lock() {
  flock "$lock" sh -c 'read -r _ < "$0"' "$work/release" &
  holder=$!
  lock_held() { ! flock -n "$lock" true; }
  wait_for 10 lock_held || fail "the other program did not take the lock"
}
hold_lock
start_explorer_in "$dir"
expect_title "limit 50"
xdotool key d
expect_title "waiting for zoomreel.par (held by another program)"
[ -e "$dir/zoomreel.par" ] && fail "zoomreel.par was made before its lock was had"
xdotool key Escape
expect_title "entry 1 not saved: zoomreel.par is held by another program"
grep -qx "zoomreel: entry 1 not saved: zoomreel.par is held by another program" "$work/stderr" ||
  fail "the entry given up was not on standard error: $(cat "$work/stderr")"
running || fail "Escape during the wait ended the program"
xdotool key e
expect_title "limit 55"
echo "ok: while the lock is held: \"d\" waits and says so, Escape gives it up, the window goes on"
xdotool key d
expect_title "waiting for zoomreel.par (held by another program)"
echo >"$work/release"
wait "$holder"
expect_title "entry 1 saved as the 1st of zoomreel.par"
grep -q "^ZoomReel1 .*maxiter=55" "$dir/zoomreel.par" || fail "the entry after the wait is not the view's: $(cat "$dir/zoomreel.par")"
echo "ok: once the lock is let go the waiting entry goes in"
hold_lock
xdotool key d
expect_title "waiting for zoomreel.par (held by another program)"
"$CLOSE_WINDOW" "$window" || fail "could not ask the window to close"
end_of_explorer 20 "closing the window during the wait did not end the program"
[ $status -eq 0 ] || fail "after closing the window during the wait: exit status $status, not 0"
grep -qx "zoomreel: entry 2 not saved: zoomreel.par is held by another program" "$work/stderr" ||
  fail "closing during the wait did not say the entry was not saved: $(cat "$work/stderr")"
[ "$(grep -c '^ZoomReel' "$dir/zoomreel.par")" -eq 1 ] || fail "closing during the wait changed zoomreel.par"
echo >"$work/release"
wait "$holder"
echo "ok: closing the window during the wait ends the program and says the entry was not saved"
# Killed while it waits, where no zoomreel.par was: it leaves none.
dir="$work/killed"
mkdir "$dir"
lock="$dir/.zoomreel.par.lock"
hold_lock
start_explorer_in "$dir"
xdotool key d
expect_title "waiting for zoomreel.par (held by another program)"
kill -KILL "$zoomreel_pid"
end_of_explorer 20 "SIGKILL did not end the program"
echo >"$work/release"
wait "$holder"
[ -e "$dir/zoomreel.par" ] && fail "a writer killed while it waited left zoomreel.par"
echo "ok: killed while it waits, the explorer leaves no zoomreel.par"

# --- a folder that cannot be written --------------------------------------------------------
dir="$work/read-only"
mkdir "$dir"
# The explorer runs in a mount namespace of its own, on a read-only tmpfs.
read_only=(--mount --propagation private sh -c 'mount -t tmpfs -o ro zoomreel . && cd . && exec "$0"')
[ "$(id -u)" -ne 0 ] && read_only=(--user --map-root-user "${read_only[@]}")
if ! (cd "$dir" && unshare "${read_only[@]}" true) 2>/dev/null; then
  echo "skipped: no private read-only mount to be had here"
else
  ZOOMREEL=$(command -v unshare) start_explorer_in "$dir" "${read_only[@]}" "$ZOOMREEL"
  xdotool key d
  expect_title "cannot append to zoomreel.par: Read-only file system"
  grep -qx "zoomreel: cannot append to zoomreel.par: Read-only file system" "$work/stderr" ||
    fail "the failed export was not on standard error"
  echo "ok: in a read-only folder: $title"
  escape_explorer
fi
echo "PASS"
