#!/usr/bin/env bash
# `make run` from a fresh clone: its configuration (taken from the Makefile)
# must work on a machine without the test-only packages (GoogleTest, Google
# Benchmark, X11), and it must build the explorer in fewer than a third of the
# 67 steps the whole build took before it was made lean.
#
#   lean_build_test.sh SOURCE_DIR VERSION
set -u

SOURCE=$(realpath "$1")
VERSION=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zoomreel_lean.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

configure=$(make -s -n -C "$SOURCE" run BUILD="$work/build" | grep '^cmake -S ' | sed 's| *>/dev/null||')
[ -n "$configure" ] || fail "make run configures nothing"
# Any find_package of a test-only package now fails instead of finding it.
(cd "$SOURCE" && eval "$configure --no-warn-unused-cli -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
   -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON") >"$work/configure.log" 2>&1 ||
  fail "the lean configuration needs more than the run-time packages: $(tail -20 "$work/configure.log")"

for target in zoomreel_tests zoomreel_bench zoomreel_scripted zoomreel_sdl_tests; do
  ninja -C "$work/build" -t query "$target" >/dev/null 2>&1 && fail "the lean build still has $target"
done

steps=$(ninja -C "$work/build" -t commands zoomreel | wc -l)
echo "make run builds the explorer in $steps steps"
[ "$steps" -lt 23 ] || fail "$steps steps are not fewer than a third of 67"
cmake --build "$work/build" -j 2 --target zoomreel >"$work/build.log" 2>&1 || fail "the lean build failed: $(tail -20 "$work/build.log")"
[ "$("$work/build/zoomreel" --version)" = "zoomreel $VERSION" ] || fail "the lean explorer does not run"
echo "ok: the lean build needs only the run-time packages and builds just the explorer"
