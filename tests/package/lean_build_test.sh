#!/usr/bin/env bash
# `make run` from a fresh clone: its configuration (taken from the Makefile)
# must work on a machine without the test-only packages (GoogleTest, Google
# Benchmark, X11), and it must build the explorer in fewer than a third of the
# 67 steps the whole build took before it was made lean. After it alone, the
# README's `cmake --build build --target zoomreel-render` builds a renderer
# that works. Then the same folder goes to the package build (`make deb`'s
# configuration) and back: after each switch both programs build and run,
# and the renderer draws the same picture.
#
#   lean_build_test.sh SOURCE_DIR VERSION
set -u

SOURCE=$(realpath "$1")
VERSION=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zoomreel_lean.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
build=$work/build

# The Makefile's command lines for a target, with this test's build folder.
make_lines() { make -s -n -C "$SOURCE" "$1" BUILD="$build" JOBS=2 | sed 's| *>/dev/null||'; }
# Any find_package of a test-only package now fails instead of finding it.
LEAN_ONLY="--no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON"

# Configures as `make TARGET` does.
configure_as() {
  local configure
  configure=$(make_lines "$1" | grep '^cmake -S ')
  [ -n "$configure" ] || fail "make $1 configures nothing"
  (cd "$SOURCE" && eval "$configure $LEAN_ONLY") >"$work/configure.log" 2>&1 ||
    fail "make $1's configuration needs more than the run-time packages: $(tail -20 "$work/configure.log")"
}

# Builds what `make TARGET` builds, by its own command line.
build_as() {
  local command
  command=$(make_lines "$1" | grep '^cmake --build ')
  [ -n "$command" ] || fail "make $1 builds nothing"
  (cd "$SOURCE" && eval "$command") >"$work/build.log" 2>&1 || fail "make $1's build failed: $(tail -20 "$work/build.log")"
}

build_target() {
  cmake --build "$build" -j 2 --target "$1" >"$work/build.log" 2>&1 ||
    fail "$1 does not build after $2: $(tail -20 "$work/build.log")"
}

# Both programs answer --version, and the renderer draws the icon's entry as
# it did after the first build.
check_programs() {
  [ "$("$build/zoomreel" --version)" = "zoomreel $VERSION" ] || fail "the explorer does not run after $1"
  [ "$("$build/zoomreel-render" --version)" = "zoomreel-render $VERSION" ] || fail "the renderer does not run after $1"
  local out=$work/pictures/$2
  mkdir -p "$out"
  "$build/zoomreel-render" --quiet --size 16x16 --out "$out" "$SOURCE/packaging/zoomreel-icon.par" >"$work/render.log" 2>&1 ||
    fail "the renderer fails after $1: $(tail -5 "$work/render.log")"
  [ -s "$out/keyframe-0001.png" ] || fail "the renderer drew nothing after $1"
  if [ "$2" != first ]; then
    cmp -s "$work/pictures/first/keyframe-0001.png" "$out/keyframe-0001.png" ||
      fail "the renderer draws another picture after $1"
  fi
}

configure_as run
for target in zoomreel_tests zoomreel_bench zoomreel_scripted zoomreel_sdl_tests; do
  ninja -C "$build" -t query "$target" >/dev/null 2>&1 && fail "the lean build still has $target"
done

steps=$(ninja -C "$build" -t commands zoomreel | wc -l)
echo "make run builds the explorer in $steps steps"
[ "$steps" -lt 23 ] || fail "$steps steps are not fewer than a third of 67"
# A unity build puts several sources in one unit, where the compiler sees
# what a single source hides (a type of one file's anonymous namespace inside
# a class of a header): it must build as cleanly as the ordinary one.
no_warnings() {
  grep -q 'warning:' "$work/build.log" && fail "$1 warns: $(grep -A3 'warning:' "$work/build.log" | head -20)"
}
build_as run
no_warnings "make run"
[ "$("$build/zoomreel" --version)" = "zoomreel $VERSION" ] || fail "the lean explorer does not run"
echo "ok: the lean build needs only the run-time packages and builds just the explorer, without a warning"

build_target zoomreel-render "make run"
no_warnings "the lean build of zoomreel-render"
check_programs "make run" first
echo "ok: after make run alone the renderer builds and runs"

configure_as deb
build_as deb
check_programs "switching to make deb" deb
configure_as run
build_as run
build_target zoomreel-render "switching back to make run"
check_programs "switching back to make run" lean
build_target all "switching back to make run"
echo "ok: one folder switched between make run and make deb keeps both programs working"
