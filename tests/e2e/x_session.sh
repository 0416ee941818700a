# What both end-to-end scripts share: a working directory that goes away at
# the end, a private Xvfb server, and polling for the program's window.
# Sourced after ZOOMREEL is set; WORK_NAME names the working directory.
# With ZOOMREEL_E2E_KEEP set, the working directory is kept for a look.

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: Xvfb or xdotool is not installed"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/${WORK_NAME}.XXXXXX")
xvfb_pid=""
zoomreel_pid=""

cleanup() {
  [ -n "$zoomreel_pid" ] && kill -9 "$zoomreel_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  if [ -n "${ZOOMREEL_E2E_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/stdout "$work"/stderr; do
    [ -s "$f" ] && { echo "--- $(basename "$f") of zoomreel:"; head -c 4000 "$f"; }
  done
  exit 1
}

# Polls a command until it succeeds, for at most the given seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.05
  done
}

running() { [ -n "$zoomreel_pid" ] && kill -0 "$zoomreel_pid" 2>/dev/null; }
finished() { ! running; }

# Starts the private X server and points DISPLAY at it.
start_x_server() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  has_display_number() { grep -q '^[0-9]' "$work/display" 2>/dev/null; }
  wait_for 30 has_display_number || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -1 "$work/display")"
  unset WAYLAND_DISPLAY
}

# Sets $window to the running program's own window once it is shown (not one
# left over from an earlier run that the server has not destroyed yet);
# succeeds too once the program has ended.
window=""
find_window() {
  window=$(xdotool search --all --onlyvisible --pid "$zoomreel_pid" --name '^ZoomReel(:|$)' 2>/dev/null | head -1)
  [ -n "$window" ] || finished
}

# Gives the window the keyboard focus, asking again at every poll (a request
# made while the window is still being mapped is lost).
focus_window() {
  xdotool windowfocus "$window" 2>/dev/null
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || finished
}
