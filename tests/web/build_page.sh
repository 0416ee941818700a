#!/usr/bin/env bash
# Builds the page with emscripten, both modules (on worker threads, and for
# one thread), into WORK_DIR/site, and installs the browser tests' driver
# (puppeteer-core, as package-lock.json pins it; no browser is downloaded)
# into WORK_DIR/npm. The suite runs it once, before the browser tests
# (run_script.sh), which all use what it built:
#   build_page.sh SOURCE_DIR WORK_DIR
# Exits 77 (skipped) when chromium, node, npm or em++ is missing.
set -euo pipefail
source=$1 work=$2
jobs=${WEB_TEST_JOBS:-2}
. "$source/tests/web/web_tools.sh"
need_tools em++
mkdir -p "$work"
rm -f "$work/built"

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

if ! cmp -s "$source/tests/web/package-lock.json" "$work/npm/package-lock.json" || [ ! -d "$work/npm/node_modules" ]; then
  rm -rf "$work/npm"
  mkdir -p "$work/npm"
  cp "$source/tests/web/package.json" "$source/tests/web/package-lock.json" "$work/npm/"
  (cd "$work/npm" && npm ci --no-audit --no-fund --ignore-scripts) >"$work/npm.log" 2>&1 || {
    cat "$work/npm.log" >&2
    echo "build_page.sh: npm could not install puppeteer-core" >&2
    exit 1
  }
fi
# The browser tests run only on a whole build of this run.
touch "$work/built"
echo "the page is built in $work/site"
