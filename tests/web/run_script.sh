#!/usr/bin/env bash
# Runs one browser test against the page that build_page.sh built in
# WORK_DIR: serves the site on 127.0.0.1, with the isolation headers and once
# more without them, each on a port the system gives, and runs SCRIPT under
# node once both listen. In ARGS, {url} and {plain_url} stand for the two
# addresses, {chromium} for the browser and {out} for a fresh folder of the
# script's own:
#   run_script.sh [--needs-x] SOURCE_DIR WORK_DIR SCRIPT ARGS...
# --needs-x: the script also drives the desktop program on a private Xvfb
# server with xdotool. Exits 77 (skipped) when a program it needs is missing
# (a failure under CI=true, where scripts/bootstrap installs them all).
set -euo pipefail
needs_x=false
if [ "$1" = --needs-x ]; then needs_x=true; shift; fi
source=$1 work=$2 script=$3
shift 3
. "$source/tests/web/web_tools.sh"
need_tools em++
if $needs_x && { ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; }; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: Xvfb or xdotool is not installed (under CI=true scripts/bootstrap must install it)" >&2
    exit 1
  fi
  echo "SKIP: Xvfb or xdotool is not installed (scripts/bootstrap test installs it)" >&2
  exit 77
fi
if [ ! -f "$work/built" ]; then
  echo "FAIL: the page is not built in $work (the test web_page_build builds it)" >&2
  exit 1
fi
name=$(basename "$script" .js)
out=$work/$name
rm -rf "$out"
mkdir -p "$out"

. "$source/scripts/start_server.sh"
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done' EXIT
start_server "$work/site" "$out/serve.log"
url=$served
start_server "$work/site" "$out/serve-plain.log" --not-isolated
plain_url=$served

args=()
for arg in "$@"; do
  arg=${arg//\{url\}/$url}
  arg=${arg//\{plain_url\}/$plain_url}
  arg=${arg//\{chromium\}/$chromium}
  args+=("${arg//\{out\}/$out}")
done
NODE_PATH="$work/npm/node_modules" node "$source/tests/web/$script" "${args[@]}"
