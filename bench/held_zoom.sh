#!/usr/bin/env bash
# Zoom steps per second while the left button is held, in the explorer's
# window on a private Xvfb, for two builds side by side (before and after a
# change), at half widths 1e-10 and 1e-14 around a point of the boundary,
# each at the iteration limit it has grown to by zooming there from the
# whole set. The viewport is 320 pixels wide: at 160 both builds keep up
# with the refresh (about 60 steps a second), which shows nothing.
#
#   bench/held_zoom.sh BEFORE AFTER [RUNS]   (the two zoomreel binaries; 3 runs each)
#   env: NARROW=1 for the 160-pixel viewport
#
# Each run starts the explorer at the view, exports it with "d", holds the
# left button 2 s with the mouse still at the window's centre, exports again
# and works out the steps from the two widths (each step is x 0.9). Prints a
# line per run and the medians. Needs Xvfb and xdotool (scripts/bootstrap test).
set -u

[ $# -ge 2 ] || { echo "usage: bench/held_zoom.sh BEFORE AFTER [RUNS]" >&2; exit 2; }
RUNS=${3:-3}
case $RUNS in '' | *[!0-9]*) echo "usage: bench/held_zoom.sh BEFORE AFTER [RUNS]" >&2; exit 2 ;; esac
declare -A BIN=([before]=$(realpath "$1") [after]=$(realpath "$2"))
HOLD=2.0
CX=-0.743643887037151
CY=0.131825904205330
declare -A HW=([A]=1e-10 [B]=1e-14)
declare -A LIMIT=([A]=4650 [B]=26150)

WORK_NAME=held_zoom
. "$(dirname "$0")/../tests/e2e/x_session.sh"
start_x_server
results=$work/results.txt
: >"$results"

# Entry N (1-based) of a .par file as "width centre_x centre_y maxiter": the
# exact view= field when present, otherwise the corners.
entry_numbers() {  # file n
  tr -d '\r' <"$1" | awk -v n="$2" '
    /^ZoomReel[0-9]+ *\{/ { k++; if (k == n) { inside = 1; view = ""
        if (match($0, /view=[^ ]+/)) view = substr($0, RSTART + 5, RLENGTH - 5)
        if (match($0, /maxiter=[0-9]+/)) mi = substr($0, RSTART + 8, RLENGTH - 8) } else inside = 0; next }
    inside && /corners=/ { match($0, /corners=[^ ]+/); c = substr($0, RSTART + 8, RLENGTH - 8) }
    END {
      if (k < n) exit 1
      if (view != "") { split(view, v, "/"); hw = v[3] < 0 ? -v[3] : v[3]
        printf "%.17g %.17g %.17g %s\n", 2 * hw, v[1], v[2], mi }
      else { split(c, q, "/"); w = q[1] - q[2]; w = w < 0 ? -w : w
        printf "%.17g %.17g %.17g %s\n", w, (q[1] + q[2]) / 2, (q[3] + q[4]) / 2, mi } }'
}
has_entries() { [ -f "$1" ] && [ "$(tr -d '\r' <"$1" | grep -c '^ZoomReel[0-9]* *{')" -ge "$2" ]; }

# One run: appends "build view run steps hold_s steps_per_s centre_shift maxiter_before maxiter_after".
one_run() {  # build view n
  local build=$1 view=$2 n=$3 dir t0 t1 e0 e1 args
  dir=$work/$build-$view-$n
  mkdir -p "$dir"
  args=$(awk -v cx=$CX -v cy=$CY -v h="${HW[$view]}" \
    'BEGIN { printf "%.17g %.17g %.17g %.17g", cx + h, cx - h, cy + 0.75 * h, cy - 0.75 * h }')
  ZOOMREEL=${BIN[$build]}
  # shellcheck disable=SC2086  # the four corners, one word each
  start_explorer_in "$dir" $args "${LIMIT[$view]}"
  running || fail "$build ended before its window showed"
  sleep 1.5
  [ -n "${NARROW:-}" ] || { xdotool key l; sleep 3; }
  xdotool key d
  wait_for 30 has_entries "$dir/zoomreel.par" 1 || fail "$build: the first d saved nothing"
  sleep 0.5
  t0=$EPOCHREALTIME
  xdotool mousedown 1
  sleep $HOLD
  xdotool mouseup 1
  t1=$EPOCHREALTIME
  sleep 1
  xdotool key d
  wait_for 60 has_entries "$dir/zoomreel.par" 2 || fail "$build: the second d saved nothing"
  escape_explorer
  e0=$(entry_numbers "$dir/zoomreel.par" 1) && e1=$(entry_numbers "$dir/zoomreel.par" 2) ||
    fail "cannot read $dir/zoomreel.par"
  awk -v b="$build" -v v="$view" -v n="$n" -v t0="$t0" -v t1="$t1" -v e0="$e0" -v e1="$e1" 'BEGIN {
    split(e0, a, " "); split(e1, z, " ")
    steps = log(a[1] / z[1]) / log(1 / 0.9)
    dx = z[2] - a[2]; dy = z[3] - a[3]
    printf "%s %s %d %.2f %.3f %.2f %.3g %s %s\n", b, v, n, steps, t1 - t0, steps / (t1 - t0),
      sqrt(dx * dx + dy * dy) / (a[1] / 2), a[4], z[4] }' | tee -a "$results"
}

echo "load before: $(uptime)"
for view in A B; do
  for n in $(seq 1 "$RUNS"); do
    for build in before after; do one_run "$build" "$view" "$n"; done
  done
done
echo "load after: $(uptime)"
echo "columns: build view run steps hold_s steps_per_s centre_shift(start half widths) maxiter_before maxiter_after"
for build in before after; do
  for view in A B; do
    awk -v b=$build -v v=$view '$1 == b && $2 == v { print $6 }' "$results" | sort -g |
      awk -v b=$build -v v=$view '{ x[NR] = $1 } END { if (NR) printf "median %s %s: %.2f steps/s over %d runs\n",
        b, v, NR % 2 ? x[(NR + 1) / 2] : (x[NR / 2] + x[NR / 2 + 1]) / 2, NR }'
  done
done
