#!/usr/bin/env bash
# The window on a Wayland desktop, with the real program: weston, nested in a
# private Xvfb server through its X11 backend, is the desktop, and xdotool
# drives it through the Xvfb's input.
#   - with DISPLAY unset and SDL's wayland driver, the window appears and
#     shows the first picture (on a screenshot of the Xvfb), takes keys, goes
#     to full screen with F11 (where "d" shows its notice over the picture)
#     and ends with status 0 on Escape;
#   - with DISPLAY set as well, as a Wayland desktop sets it for programs that
#     need X, the window still goes to the Wayland server, not to X.
#
#   wayland_e2e.sh ZOOMREEL EXPECT COLOUR_COUNT
#
# Exits 77 (skipped) only when weston cannot start here; when weston, Xvfb or
# xdotool is not installed too, except under CI=true, where that fails.
set -u

ZOOMREEL=$(realpath "$1")
EXPECT=$(realpath "$2")
COLOUR_COUNT=$(realpath "$3")

WORK_NAME=zoomreel_wayland
. "$(dirname "$0")/x_session.sh"
command -v weston >/dev/null 2>&1 || missing_package "weston is not installed"

weston_pid=""
stop_weston() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  weston_pid=""
}
# weston first, then what x_session.sh cleans up, with the script's status.
trap 'status=$?; [ -n "$zoomreel_pid" ] && kill -9 "$zoomreel_pid" 2>/dev/null; stop_weston; (exit $status); cleanup' EXIT

start_x_server

# --- the desktop -----------------------------------------------------------------------
runtime="$work/runtime"
mkdir -m 700 "$runtime"
socket="zoomreel-$$"
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --socket="$socket" --width=1280 --height=1024 \
  --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
weston_up() { [ -S "$runtime/$socket" ] || ! kill -0 "$weston_pid" 2>/dev/null; }
wait_for 120 weston_up
if ! [ -S "$runtime/$socket" ] || ! kill -0 "$weston_pid" 2>/dev/null; then
  echo "SKIP: weston does not start here: $(tail -n 3 "$work/weston.log")"
  exit 77
fi
compositor=""
find_compositor() { compositor=$(xdotool search --classname '^weston' 2>/dev/null | head -1); [ -n "$compositor" ]; }
wait_for 120 find_compositor || fail "weston's window never appeared on the Xvfb"
echo "ok: weston runs on the Xvfb, its socket $socket"

# Keys and motion go to weston's window on the X server, and from weston to
# the Wayland window that has its focus.
focus_compositor() {
  xdotool windowfocus "$compositor" 2>/dev/null
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$compositor" ]
}

# The program's exit status is checked each time it could have crashed.
alive() { running || { end_of_explorer 5 "it did not end"; fail "the program ended with status $status: $(head -c 2000 "$work/stderr")"; }; }

# Starts the explorer on the desktop in DIR; the rest of the arguments are
# the environment's changes (env's operands).
start_on_desktop() {
  local dir=$1
  shift
  (cd "$dir" && exec env "$@" WAYLAND_DISPLAY="$socket" XDG_RUNTIME_DIR="$runtime" "$ZOOMREEL" \
    >"$work/stdout" 2>"$work/stderr") &
  zoomreel_pid=$!
  wait_for 60 focus_compositor || fail "weston's window does not take the focus"
}

# Pixels of a colour on the whole screen of the Xvfb, or in part of it.
pixels_of() { "$COLOUR_COUNT" root "${2:-0}" "${3:-0}" "${4:-1}" "${5:-1}" "$1"; }

# --- with the wayland driver alone -----------------------------------------------------------
dir="$work/native"
mkdir "$dir"
# Until weston draws its desktop (little of it black), its window is black.
desktop_drawn() { [ "$(pixels_of 000000)" -lt $((1280 * 1024 / 2)) ]; }
wait_for 120 desktop_drawn || fail "weston never drew its desktop ($(pixels_of 000000) black pixels)"
desktop_black=$(pixels_of 000000)
start_on_desktop "$dir" -u DISPLAY SDL_VIDEODRIVER=wayland
# The window is black around the picture; weston's desktop has little black.
window_shown() { [ "$(pixels_of 000000)" -gt $((desktop_black + 200000)) ] || finished; }
wait_for 120 window_shown || fail "no window appeared on the desktop ($(pixels_of 000000) black pixels, $desktop_black before)"
alive
echo "ok: a window appears on the desktop"
first_picture() { "$EXPECT" "$1" 0 0; }
screenshot_until "$dir" first_picture || { alive; fail "F12 never took the first picture: $result"; }
alive
echo "ok: keys reach the window: F12 took the first picture ($result)"

# The first picture's own commonest colour, from its screenshot, on the screen.
colour=$(ffmpeg -loglevel error -i "$shot_path" -f rawvideo -pix_fmt rgb24 - | python3 -c '
import collections, sys
data = sys.stdin.buffer.read()
counts = collections.Counter(data[i:i + 3] for i in range(0, len(data), 3))
counts.pop(bytes(3), None)
print(counts.most_common(1)[0][0].hex())')
[ -n "$colour" ] || fail "no colour in the screenshot $shot_path"
shows_picture() { [ "$(pixels_of "$colour")" -gt 20000 ]; }
wait_for 60 shows_picture || { alive; fail "the screen shows no first picture: $(pixels_of "$colour") pixels of #$colour"; }
windowed=$(pixels_of "$colour")
echo "ok: the window shows the first picture on the screen ($windowed pixels of #$colour)"

xdotool key e
shows_other() { [ "$(pixels_of "$colour")" -lt $((windowed / 10)) ]; }
wait_for 60 shows_other || { alive; fail "after e the screen still shows the first picture"; }
xdotool key w
wait_for 60 shows_picture || { alive; fail "after w the first picture did not come back"; }
echo "ok: e and w change the picture and bring it back"

xdotool key F11
fills_screen() { [ "$(pixels_of "$colour")" -gt $((windowed * 3 / 2)) ]; }
wait_for 60 fills_screen || { alive; fail "F11 did not fill the screen ($(pixels_of "$colour") pixels, $windowed before)"; }
xdotool key d
notice_shown() { [ "$(pixels_of ffffff 0 0.85 1 1)" -gt 100 ]; }
wait_for 60 notice_shown || { alive; fail "in full screen \"d\" showed no notice over the picture"; }
[ -s "$dir/zoomreel.par" ] || fail "\"d\" wrote nothing"
echo "ok: F11 fills the screen, and \"d\" shows its notice at the foot of the picture"

escape_explorer
[ -s "$work/stderr" ] && echo "(its standard error: $(head -c 500 "$work/stderr"))"
echo "ok: Escape ends it with status 0"

# --- a Wayland desktop that offers X as well -----------------------------------------------
dir="$work/both"
mkdir "$dir"
start_on_desktop "$dir" -u SDL_VIDEODRIVER
wait_for 60 shows_picture || { alive; fail "with DISPLAY set too, weston shows no picture"; }
x_window=$(xdotool search --all --onlyvisible --pid "$zoomreel_pid" --name '^ZoomReel' 2>/dev/null | head -1)
[ -z "$x_window" ] || fail "with DISPLAY set too, the window went to the X server ($x_window)"
echo "ok: with DISPLAY set too, the window is weston's, not the X server's"
escape_explorer

echo "PASS"
