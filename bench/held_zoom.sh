#!/usr/bin/env bash
# Zoom steps per second while the left button is held, in the explorer's
# window on a private Xvfb, for two builds side by side (before and after a
# change), at half widths 1e-10 and 1e-14 around a point of the boundary,
# each at the iteration limit it has grown to by zooming there from the
# whole set. The viewport is 320 pixels wide: at 160 both builds keep up
# with the refresh (about 60 steps a second), which shows nothing.
#
#   bench/held_zoom.sh BEFORE AFTER [RUNS]   (the two zoomreel binaries; 3 runs each)
#   env: DISP (display number, 57), NARROW=1 for the 160-pixel viewport
#
# Each run starts the explorer at the view, exports it with "d", holds the
# left button 2 s with the mouse still at the window's centre, exports again
# and works out the steps from the two widths (each step is x 0.9). Prints a
# line per run and the medians. Needs Xvfb and xdotool (scripts/bootstrap test).
set -u

[ $# -ge 2 ] || { echo "usage: bench/held_zoom.sh BEFORE AFTER [RUNS]" >&2; exit 2; }
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/held_zoom.XXXXXX")
RUNS=${3:-3}
HOLD=2.0
DISP=${DISP:-57}
declare -A BIN=([before]=$(realpath "$1") [after]=$(realpath "$2"))
CX=-0.743643887037151
CY=0.131825904205330
declare -A HW=([A]=1e-10 [B]=1e-14)
declare -A LIMIT=([A]=4650 [B]=26150)

case $RUNS in '' | *[!0-9]*) echo "usage: bench/held_zoom.sh BEFORE AFTER [RUNS]" >&2; exit 2 ;; esac
mkdir -p "$ROOT/runs" || exit 1
results=$ROOT/results.txt
: >"$results"

xvfb_pid=""
zr_pid=""
cleanup() {
  [ -n "$zr_pid" ] && kill -9 "$zr_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$ROOT"
}
trap cleanup EXIT

wait_for() {  # seconds command...
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -ge $deadline ] && return 1; sleep 0.05; done
}
now() { echo "$EPOCHREALTIME"; }

# --- the X server ------------------------------------------------------------------
if [ -e /tmp/.X11-unix/X$DISP ] || [ -e /tmp/.X$DISP-lock ]; then
  if ! DISPLAY=:$DISP xdpyinfo >/dev/null 2>&1; then
    echo "display :$DISP is taken but not answering; pick another with DISP=N" >&2; exit 1
  fi
  echo "note: reusing the X server already on :$DISP"
else
  Xvfb :$DISP -screen 0 1280x1024x24 -nolisten tcp -noreset >"$ROOT/xvfb.log" 2>&1 &
  xvfb_pid=$!
  DISPLAY=:$DISP wait_for 15 xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }
fi
export DISPLAY=:$DISP
unset WAYLAND_DISPLAY

# --- one entry's numbers: "width centre_x centre_y maxiter" --------------------------
# Entry N (1-based) of a .par file; the exact view= field when present,
# otherwise the corners.
entry_numbers() {  # file n
  tr -d '\r' <"$1" | awk -v n="$2" '
    /^ZoomReel[0-9]+ *\{/ { k++; if (k == n) { inside = 1; view = ""
        if (match($0, /view=[^ ]+/)) view = substr($0, RSTART + 5, RLENGTH - 5)
        if (match($0, /maxiter=[0-9]+/)) mi = substr($0, RSTART + 8, RLENGTH - 8) } else inside = 0; next }
    inside && /corners=/ { match($0, /corners=[^ ]+/); c = substr($0, RSTART + 8, RLENGTH - 8) }
    END {
      if (k < n) exit 1
      if (view != "") { split(view, v, "/"); hw = v[3] < 0 ? -v[3] : v[3]
        printf "%.17g %.17g %.17g %s view\n", 2 * hw, v[1], v[2], mi }
      else { split(c, q, "/"); w = q[1] - q[2]; w = w < 0 ? -w : w
        printf "%.17g %.17g %.17g %s corners\n", w, (q[1] + q[2]) / 2, (q[3] + q[4]) / 2, mi } }'
}
entries() { [ -f "$1" ] && tr -d '\r' <"$1" | grep -c '^ZoomReel[0-9]* *{' || echo 0; }

# --- one run -----------------------------------------------------------------------------
# Appends "build view n steps hold_s steps_per_s focus_ok centre_shift_hw maxiter0 maxiter1" to results.
one_run() {  # build view n
  local build=$1 view=$2 n=$3 dir win focus_ok=yes t0 t1 hold e0 e1 args
  dir=$ROOT/runs/$build-$view-$n
  rm -rf "$dir"; mkdir -p "$dir"
  local hw=${HW[$view]}
  args=$(awk -v cx=$CX -v cy=$CY -v h=$hw 'BEGIN { printf "%.17g %.17g %.17g %.17g", cx + h, cx - h, cy + 0.75 * h, cy - 0.75 * h }')
  echo "${BIN[$build]} $args ${LIMIT[$view]}" >"$dir/cmdline"
  (cd "$dir" && exec "${BIN[$build]}" $args "${LIMIT[$view]}" >stdout 2>stderr) &
  zr_pid=$!
  find_win() { win=$(xdotool search --all --onlyvisible --pid "$zr_pid" --name '^ZoomReel' 2>/dev/null | head -1); [ -n "$win" ]; }
  wait_for 30 find_win || { echo "$build $view $n: no window" >&2; kill -9 $zr_pid; zr_pid=""; return 1; }
  sleep 2
  focused() { xdotool windowfocus "$win" 2>/dev/null; [ "$(xdotool getwindowfocus 2>/dev/null)" = "$win" ]; }
  wait_for 10 focused || echo "$build $view $n: window never got the focus" >&2
  xdotool getwindowgeometry "$win" >"$dir/geometry"
  local gw gh
  read -r gw gh < <(awk '/Geometry/ { split($2, g, "x"); print g[1], g[2] }' "$dir/geometry")
  xdotool mousemove --window "$win" $((gw / 2)) $((gh / 2))
  sleep 1.5
  if [ -z "${NARROW:-}" ]; then xdotool key l; sleep 3; fi
  xdotool key d
  has_entries() { [ "$(entries "$dir/zoomreel.par")" -ge "$1" ]; }
  wait_for 30 has_entries 1 || { echo "$build $view $n: first d saved nothing" >&2; kill -9 $zr_pid; zr_pid=""; return 1; }
  xdotool getwindowname "$win" >"$dir/title0"
  sleep 0.5
  [ "$(xdotool getwindowfocus)" = "$win" ] || focus_ok=no
  t0=$(now); xdotool mousedown 1; sleep $HOLD; xdotool mouseup 1; t1=$(now)
  [ "$(xdotool getwindowfocus)" = "$win" ] || focus_ok=no
  xdotool getmouselocation >"$dir/mouse_after"
  sleep 1
  xdotool key d
  wait_for 60 has_entries 2 || { echo "$build $view $n: second d saved nothing" >&2; kill -9 $zr_pid; zr_pid=""; return 1; }
  xdotool getwindowname "$win" >"$dir/title1"
  ended() { ! kill -0 "$zr_pid" 2>/dev/null; }
  for _ in 1 2 3 4 5; do xdotool key Escape; wait_for 3 ended && break; done
  ended || { echo "$build $view $n: Escape did not end it" >&2; kill -9 $zr_pid; }
  wait $zr_pid 2>/dev/null; echo $? >"$dir/status"; zr_pid=""
  e0=$(entry_numbers "$dir/zoomreel.par" 1) && e1=$(entry_numbers "$dir/zoomreel.par" 2) ||
    { echo "$build $view $n: cannot parse $dir/zoomreel.par" >&2; return 1; }
  echo "$e0" >"$dir/entry1"; echo "$e1" >"$dir/entry2"
  awk -v b="$build" -v v="$view" -v n="$n" -v t0="$t0" -v t1="$t1" -v f="$focus_ok" -v e0="$e0" -v e1="$e1" 'BEGIN {
    split(e0, a, " "); split(e1, z, " "); hold = t1 - t0
    steps = log(a[1] / z[1]) / log(1 / 0.9)
    dx = z[2] - a[2]; dy = z[3] - a[3]; hw = a[1] / 2
    shift = sqrt(dx * dx + dy * dy) / hw
    printf "%s %s %d %.2f %.3f %.2f %s %.3g %s %s\n", b, v, n, steps, hold, steps / 2.0, f, shift, a[4], z[4] }' >>"$results"
  tail -1 "$results"
}

echo "load before: $(uptime)"
for view in A B; do
  for n in $(seq 1 "$RUNS"); do
    for build in before after; do
      if [ ! -x "${BIN[$build]}" ]; then echo "$build $view $n: ${BIN[$build]} is missing; skipped"; continue; fi
      one_run "$build" "$view" "$n"
    done
  done
done
echo "load after: $(uptime)"
echo "columns: build view run steps hold_s steps_per_s(steps/2.0) focus_kept centre_shift(in start half widths) maxiter_before maxiter_after"
for build in before after; do
  for view in A B; do
    awk -v b=$build -v v=$view '$1 == b && $2 == v { print $6 }' "$results" | sort -g |
      awk -v b=$build -v v=$view '{ x[NR] = $1 } END { if (NR) printf "median %s %s: %.2f steps/s over %d runs\n", b, v, NR % 2 ? x[(NR + 1) / 2] : (x[NR / 2] + x[NR / 2 + 1]) / 2, NR }'
  done
done
