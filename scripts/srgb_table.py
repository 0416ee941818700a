#!/usr/bin/env python3
"""Writes src/reel/srgb_table.h: the sRGB decoding of the 256 8-bit values and
of the 255 midpoints between neighbouring ones, in linear light, as doubles.

The supersampled pictures average their samples in linear light and round
back to 8 bits through these values. A C library's pow() is not the same on
every machine (WebAssembly's differs from glibc's by a unit in the last place
at some arguments), so the values are constants: each is the double nearest
the exact decoding of the double argument the formula gives,

    v / 12.92                      for v <= 0.04045
    ((v + 0.055) / 1.055) ^ 2.4    above (2.4 as the double nearest it),

with v = i / 255 or (j + 0.5) / 255 and every step before the power rounded
as a double. The power is worked out here in decimal arithmetic to far more
digits than a double holds, apart from any pow().

    scripts/srgb_table.py > src/reel/srgb_table.h
    scripts/srgb_table.py --check src/reel/srgb_table.h
"""
import decimal
import difflib
import sys

EXPONENT = 2.4  # the double nearest 2.4, as the formula has it


def correctly_rounded_power(base):
    """The double nearest base ** EXPONENT, base a double in (0, 1]."""
    results = set()
    for digits in (60, 90):
        with decimal.localcontext() as context:
            context.prec = digits
            exact = (decimal.Decimal(EXPONENT) * decimal.Decimal(base).ln()).exp()
            results.add(float(exact))  # float() of a Decimal rounds to nearest
    if len(results) != 1:
        raise ArithmeticError("the power of %r lies too near a halfway point" % base)
    return results.pop()


def decoded(v):
    if v <= 0.04045:
        return v / 12.92
    return correctly_rounded_power((v + 0.055) / 1.055)


def rows(values):
    return ["    %s,  // %d" % (decoded(v).hex(), i) for i, v in enumerate(values)]


def generate():
    lines = [
        "// Written by scripts/srgb_table.py; do not edit. The sRGB decoding into",
        "// linear light of each 8-bit value i / 255 and of each midpoint",
        "// (j + 0.5) / 255 between neighbours, every one the double nearest the",
        "// exact decoding (see the script), so that every machine has the same",
        "// values whatever its pow().",
        "#pragma once",
        "",
        "#include <array>",
        "",
        "// clang-format off",
        "inline constexpr std::array<double, 256> SRGB_DECODED = {",
    ]
    lines += rows([i / 255.0 for i in range(256)])
    lines += ["};", "", "inline constexpr std::array<double, 255> SRGB_DECODED_MIDPOINTS = {"]
    lines += rows([(j + 0.5) / 255.0 for j in range(255)])
    lines += ["};", "// clang-format on"]
    return "\n".join(lines) + "\n"


def check(path):
    wanted = generate()
    try:
        with open(path, encoding="utf-8") as f:
            present = f.read()
    except OSError as error:
        print("srgb_table.py: cannot read %s: %s" % (path, error.strerror), file=sys.stderr)
        return 1
    if present == wanted:
        return 0
    sys.stderr.writelines(difflib.unified_diff(present.splitlines(True), wanted.splitlines(True), path,
                                               "scripts/srgb_table.py"))
    print("srgb_table.py: %s is not what the script writes; run scripts/srgb_table.py > %s" % (path, path),
          file=sys.stderr)
    return 1


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) != 1:
        print("usage: scripts/srgb_table.py [--check FILE]", file=sys.stderr)
        return 2
    sys.stdout.write(generate())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
