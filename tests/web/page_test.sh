#!/usr/bin/env bash
# Builds the page with emscripten (both modules: on worker threads, and for
# one thread), serves it on 127.0.0.1 with the isolation headers and once
# more without them, and runs page_test.js, screenshot_test.js and
# threads_test.js in Debian's chromium:
#   page_test.sh SOURCE_DIR WORK_DIR ZOOMREEL_EXPECT ZOOMREEL_EXPORT_LOOP ZOOMREEL
# then replay_test.js, which plays one script of input in the page and in
# the desktop program ZOOMREEL on a private Xvfb server.
# puppeteer-core comes from npm, as package-lock.json pins it (no browser is
# downloaded). Exits 77 (skipped) when chromium, node or npm is missing, or
# after the other scripts when Xvfb or xdotool is (a failure under CI=true, where
# scripts/bootstrap installs them).
set -euo pipefail
source=$1 work=$2 expect=$3 export_loop=$4 zoomreel=$5
jobs=${WEB_TEST_JOBS:-2}
chromium=$(command -v chromium || true)
for tool in "$chromium" node npm em++; do
  if [ -z "$tool" ] || ! command -v "$tool" >/dev/null; then
    echo "page_test.sh: ${tool:-chromium} is not installed: skipped" >&2
    exit 77
  fi
done
mkdir -p "$work"
export NODE_PATH=/usr/share/nodejs

# The page, built apart from this build: the module on worker threads
# (build) and the one for a page that is not cross-origin isolated (single).
for kind in build single; do
  threads=ON
  [ "$kind" = single ] && threads=OFF
  if ! cmake -S "$source" -B "$work/$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
      -DZOOMREEL_WEB_THREADS=$threads -DZOOMREEL_WEB_OUT="$work/site" >"$work/configure-$kind.log" 2>&1; then
    cat "$work/configure-$kind.log" >&2
    exit 1
  fi
  cmake --build "$work/$kind" -j "$jobs" --target zoomreel_web >"$work/build-$kind.log" 2>&1 || {
    tail -40 "$work/build-$kind.log" >&2
    exit 1
  }
done

# The driver, as the lock file pins it.
if ! cmp -s "$source/tests/web/package-lock.json" "$work/npm/package-lock.json" || [ ! -d "$work/npm/node_modules" ]; then
  rm -rf "$work/npm"
  mkdir -p "$work/npm"
  cp "$source/tests/web/package.json" "$source/tests/web/package-lock.json" "$work/npm/"
  (cd "$work/npm" && npm ci --no-audit --no-fund --ignore-scripts) >"$work/npm.log" 2>&1 || {
    cat "$work/npm.log" >&2
    echo "page_test.sh: npm could not install puppeteer-core" >&2
    exit 1
  }
fi

# serve LOG [--not-isolated]: starts a server; its address in served.
servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done' EXIT
serve() {
  local log=$1
  shift
  python3 "$source/scripts/serve_web" -q "$@" "$work/site" 0 >"$log" 2>&1 &
  servers+=($!)
  for _ in $(seq 100); do
    grep -q '^serving' "$log" 2>/dev/null && break
    sleep 0.1
  done
  served=$(sed -n 's/^serving .* on \(http:[^ ]*\).*$/\1/p' "$log")
  [ -n "$served" ] || { cat "$log" >&2; exit 1; }
}
serve "$work/serve.log"
url=$served
serve "$work/serve-plain.log" --not-isolated
plain_url=$served

# Each script in a browser of its own; every one runs, whatever the others found.
status=0
NODE_PATH="$work/npm/node_modules" node "$source/tests/web/page_test.js" "$url" "$work" "$expect" "$export_loop" \
  "$chromium" "$plain_url" || status=1
NODE_PATH="$work/npm/node_modules" node "$source/tests/web/screenshot_test.js" "$url" "$work" "$expect" "$chromium" || status=1
NODE_PATH="$work/npm/node_modules" node "$source/tests/web/threads_test.js" "$url" "$chromium" || status=1

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "FAIL: Xvfb or xdotool is not installed (under CI=true scripts/bootstrap must install it)" >&2
    exit 1
  fi
  echo "SKIP: the replay against the desktop program: Xvfb or xdotool is not installed (scripts/bootstrap test installs it)" >&2
  [ $status -ne 0 ] && exit $status
  exit 77
fi
NODE_PATH="$work/npm/node_modules" node "$source/tests/web/replay_test.js" "$url" "$work" "$zoomreel" "$chromium" || status=1
exit $status
