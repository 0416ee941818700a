#!/usr/bin/env bash
# Builds the portability probe for one target, runs it there and compares
# its table with the golden one:
#   probe_target.sh TARGET SOURCE_DIR WORK_DIR GOLDEN [PROBE]
# TARGET is one of
#   here       the probe PROBE of the build that runs the test
#   one-point  x86-64, the one-point kernel in place of the x87 batch kernel
#   soft       x86-64, the software extended type
#   aarch64    64-bit ARM, a static build run under qemu-aarch64-static
#   wasm       WebAssembly (Debian's emscripten), run under node
# The builds take only the probe and the layers it links, in WORK_DIR/TARGET.
set -euo pipefail
target=$1 source=$2 work=$3 golden=$4 probe=${5:-}
jobs=${PROBE_JOBS:-2}
build=$work/$target
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DZOOMREEL_PROBE_ONLY=ON -Wno-dev)

configure_and_build() {
  if ! cmake -S "$source" -B "$build" "${common[@]}" "$@" >"$work/$target.configure.log" 2>&1; then
    cat "$work/$target.configure.log" >&2
    exit 1
  fi
  cmake --build "$build" -j "$jobs" --target zoomreel_probe >"$work/$target.build.log" 2>&1 || {
    tail -40 "$work/$target.build.log" >&2
    exit 1
  }
}

mkdir -p "$work"
case "$target" in
  here)
    run=("$probe")
    ;;
  one-point)
    configure_and_build -DZOOMREEL_HAVE_X87_ASM=OFF
    run=("$build/tests/portable/zoomreel_probe")
    ;;
  soft)
    configure_and_build -DZOOMREEL_SOFT_EXTENDED=ON
    run=("$build/tests/portable/zoomreel_probe")
    ;;
  aarch64)
    configure_and_build -DCMAKE_TOOLCHAIN_FILE="$source/tests/portable/aarch64-linux-gnu.cmake"
    run=(qemu-aarch64-static "$build/tests/portable/zoomreel_probe")
    ;;
  wasm)
    # emscripten's own tools run under node too, with Debian's modules.
    export NODE_PATH=/usr/share/nodejs
    configure_and_build -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
    run=(node --no-experimental-fetch "$build/tests/portable/zoomreel_probe.js")
    ;;
  *)
    echo "probe_target.sh: unknown target $target" >&2
    exit 2
    ;;
esac

table=$work/$target.table
"${run[@]}" >"$table"
# Debian has no MPFR for WebAssembly: that build has no deep path, and so
# none of the table's deep rows (the last ones); every other row must match.
expected=$golden
if [ "$target" = wasm ]; then
  expected=$work/$target.golden
  grep -v '^deep-' "$golden" >"$expected"
fi
if ! diff -u "$expected" "$table"; then
  echo "probe_target.sh: the $target build's table differs from $golden (above: - golden, + $target)" >&2
  exit 1
fi
echo "$target: $(wc -l <"$table") rows as in $(basename "$golden")"
