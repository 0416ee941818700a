# Sourced by scripts that serve the page's folder for a browser they drive
# (tests/web/run_script.sh, scripts/web_speed):
#   start_server FOLDER LOG [--not-isolated]
# starts scripts/serve_web on 127.0.0.1, on a port the system gives, and
# once it listens sets $served to its address; its pid joins $servers (the
# caller stops them). The server says its address on a pipe read here only
# after it listens, so a browser sent there is never refused, and nothing
# a server of an earlier run left behind is read. Only a server that hangs
# or dies before it listens reaches the deadline.
servers=()
start_server() {
  local folder=$1 log=$2 line= from_server
  shift 2
  exec {from_server}< <(exec python3 "$(dirname "${BASH_SOURCE[0]}")/serve_web" -q "$@" "$folder" 0 2>"$log")
  servers+=($!)
  read -r -t 120 -u "$from_server" line || true
  served=$(sed -n 's/^serving .* on \(http:[^ ]*\).*$/\1/p' <<<"$line")
  [ -n "$served" ] || { echo "scripts/serve_web did not start: $line $(cat "$log")" >&2; return 1; }
}
