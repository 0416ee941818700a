# Shared by the tests of rendering on many machines: a scratch folder, the
# daemons a test starts (stopped in reverse order on any exit), free ports on
# the loopback address and the frame-for-frame comparison with a local run.
# Sourced; the test sets -euo pipefail itself.

SKIP=77  # ctest's SKIP_RETURN_CODE for these tests

scratch=$(mktemp -d /tmp/zoomreel-farm-XXXXXX)
chmod 755 "$scratch"
daemons=()  # "name pid", in the order started

say() { echo "$(basename "$0"): $*"; }
skip() { say "SKIP: $*"; exit "$SKIP"; }
fail() { say "FAIL: $*"; exit 1; }
# A program that a package brings: under continuous integration (CI=true)
# scripts/bootstrap installs every one, so one missing there is a failure.
need_program() {
  command -v "$1" >/dev/null && return
  [ "${CI:-}" = true ] && fail "$1 is not installed (under CI=true scripts/bootstrap must install it)"
  skip "$1 is not installed (scripts/bootstrap installs it)"
}

# Stops every daemon the test started, last first, each by its pid, and waits
# for it (after the test's own before_stop, if it has one); then shows what went wrong, if anything did, and removes the scratch.
stop_daemons() {
  local status=$? i name pid
  if declare -F before_stop >/dev/null; then before_stop || true; fi
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    read -r name pid <<<"${daemons[i]}"
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne "$SKIP" ]; then
    find "$scratch" -name '*.log' -type f | while read -r log; do
      echo "--- $log"
      tail -n 30 "$log"
    done
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap stop_daemons EXIT
trap 'exit 1' INT TERM

# start NAME LOG COMMAND...: runs a daemon in the foreground of a background
# job, so that its own pid is the one kept.
start() {
  local name=$1 log=$2
  shift 2
  "$@" >"$log" 2>&1 &
  daemons+=("$name $!")
}

# running NAME: whether the daemon of that name is still alive.
running() {
  local entry name pid
  for entry in "${daemons[@]}"; do
    read -r name pid <<<"$entry"
    [ "$name" = "$1" ] && { kill -0 "$pid" 2>/dev/null; return; }
  done
  return 1
}

# A TCP port on 127.0.0.1 that nothing listens on, picked at random so that
# tests running side by side do not meet.
free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then
      echo "$port"
      return
    fi
  done
  fail "no free port on 127.0.0.1"
}

# wait_for SECONDS COMMAND...: true once the command succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# same_frames REFERENCE DIR: DIR holds exactly the reference's frames, byte for byte.
same_frames() {
  local ref=$1 dir=$2 name count=0
  diff <(cd "$ref" && ls frame-*.png) <(cd "$dir" && ls frame-*.png) || fail "$dir does not hold the frames of $ref"
  for name in "$ref"/frame-*.png; do
    cmp -s "$name" "$dir/$(basename "$name")" || fail "$dir/$(basename "$name") differs from the local run's"
    count=$((count + 1))
  done
  say "$count frames in $dir, byte for byte those of the local run"
}
