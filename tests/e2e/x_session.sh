# What the end-to-end scripts share: a working directory that goes away at
# the end, a private Xvfb server, and polling for the program's window.
# Sourced after ZOOMREEL is set; WORK_NAME names the working directory.
# The working directory is kept for a look when the script fails, and always
# with ZOOMREEL_E2E_KEEP set.

# A program a test needs and a package brings: without it the test skips,
# except under continuous integration (CI=true), where scripts/bootstrap
# installs every such package and a missing one is its fault.
missing_package() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $* (under CI=true scripts/bootstrap must install it)"
    exit 1
  fi
  echo "SKIP: $* (scripts/bootstrap test installs it)"
  exit 77
}

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  missing_package "Xvfb or xdotool is not installed"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/${WORK_NAME}.XXXXXX")
xvfb_pid=""
zoomreel_pid=""

cleanup() {
  local status=$?
  [ -n "$zoomreel_pid" ] && kill -9 "$zoomreel_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
  if [ -n "${ZOOMREEL_E2E_KEEP:-}" ] || [ $status -ne 0 ]; then echo "kept $work"; else rm -rf "$work"; fi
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

# The time in milliseconds.
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

running() { [ -n "$zoomreel_pid" ] && kill -0 "$zoomreel_pid" 2>/dev/null; }
finished() { ! running; }

# Waits at most the given seconds for the explorer to end (failing with the
# message if it does not); sets $status to its exit status.
end_of_explorer() {
  wait_for "$1" finished || fail "$2"
  wait "$zoomreel_pid"
  status=$?
  zoomreel_pid=""
}

# Starts the private X server and points DISPLAY at it.
start_x_server() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  has_display_number() { grep -q '^[0-9]' "$work/display" 2>/dev/null; }
  wait_for 120 has_display_number || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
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

# Starts the explorer in DIR with the given arguments and waits for its
# window and the focus; sets $zoomreel_pid and $window. Returns at once when
# the program ends before its window shows.
start_explorer_in() {
  local dir=$1
  shift
  (cd "$dir" && exec "$ZOOMREEL" "$@" >"$work/stdout" 2>"$work/stderr") &
  zoomreel_pid=$!
  wait_for 120 find_window || fail "no window titled ZoomReel appeared"
  running || return 0
  wait_for 60 focus_window ||
    fail "the window $window did not get the keyboard focus (it is on $(xdotool getwindowfocus 2>&1))"
  xdotool mousemove --window "$window" 480 360 2>/dev/null
}

# Presses F12 until a screenshot, written to DIR, passes CHECK (the picture
# may still be drawing when the first is taken). CHECK is a command given the
# screenshot's path: status 0 for a match, 2 while the file cannot be read
# (not written whole yet), anything else for a picture of something else;
# its standard error goes to $work/expect.err. Leaves the screenshot's path in
# $shot_path and CHECK's output in $result; fails when no screenshot has
# passed within two minutes (a slow machine draws late, not wrong).
shot=0
shot_path=""
result=""
screenshot_until() {
  local dir=$1 check=$2 name status deadline=$((SECONDS + 120))
  while [ $SECONDS -lt $deadline ]; do
    name=$(printf 'zoomreel_%03d.png' "$shot")
    xdotool key F12
    wait_for 60 test -s "$dir/$name" || fail "F12 wrote no $name"
    shot=$((shot + 1))
    shot_path="$dir/$name"
    for _ in $(seq 1 100); do
      result=$("$check" "$shot_path" 2>"$work/expect.err")
      status=$?
      [ $status -ne 2 ] && break
      sleep 0.1
    done
    [ $status -eq 0 ] && return 0
    sleep 0.3
  done
  return 1
}

# Presses Escape until the explorer ends; fails unless it ends with status 0.
escape_explorer() {
  for _ in $(seq 1 20); do  # a key that arrives while a turn begins is discarded, so repeat it
    xdotool key Escape
    wait_for 3 finished && break
  done
  end_of_explorer 0 "Escape did not end the program"
  [ $status -eq 0 ] || fail "after Escape: exit status $status, not 0"
}
