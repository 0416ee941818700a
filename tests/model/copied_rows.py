#!/usr/bin/env python3
"""Checks the tables that the C++ tests copy from extended_model.py.

Some expected values of the C++ tests hang on the last bit of the
coprocessor's arithmetic and were worked out in the model: the pan's new
centre and its strips' corners (pan_test.cpp), the motion of the steering
and of a click in every grouping (loop_test.cpp), the keyframe's diameter
(keyframe_test.cpp), the zoom steps to the precision note (the status
line's test) and the bits of exp, expm1, log and hypot (the soft suite). This reads
those tables from the test sources, works every row out again in the model
from the row's own inputs, and fails, naming the row, where the two differ.

    python3 tests/model/copied_rows.py [TESTS_DIRECTORY]
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import extended_model as model  # noqa: E402

NUMBER = re.compile(r"^-?(0x[0-9a-f.]+p[-+]?\d+|\d+\.?\d*(e[-+]?\d+)?)$", re.IGNORECASE)


def value(token):
    """A C++ literal of the tables: a string, an integer or a double."""
    token = token.strip()
    if token.startswith('"'):
        return token.strip('"')
    if not NUMBER.match(token):
        raise ValueError("not a literal of the tables: %r" % token)
    if "x" in token.lower():
        return float.fromhex(token)
    if re.fullmatch(r"-?\d+", token):
        return int(token)
    return float(token)


def without_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def table(source, start):
    """The rows of the brace-initialised table that follows `start`."""
    at = source.index(start) + len(start)
    body = without_comments(source[at:source.index("};", at)])
    return [[value(t) for t in re.findall(r'\s*("[^"]*"|[^,]+)', row) if t.strip()]
            for row in re.findall(r"\{([^{}]*)\}", body)]


def read(tests, name):
    with open(os.path.join(tests, name), encoding="utf-8") as f:
        return f.read()


def check_pan(tests, failures):
    source = read(tests, "pan_test.cpp")
    centres = table(source, "CENTRE_CASES[] = {")
    for name, cx, cy, hw, hh, dx, dy, new_x, new_y in centres:
        _, _, x, y = model.pan(cx, cy, hw, hh, dx, dy)
        if (float(x), float(y)) != (new_x, new_y):
            failures.append("pan_test.cpp centre %r: the model gives %s %s, the test %s %s"
                            % (name, model.hexd(x), model.hexd(y), new_x.hex(), new_y.hex()))
    corners = table(source, "CORNER_CASES[] = {")
    for name, cx, cy, hw, hh, dx, dy, param_re, param_im, _column, _row, colour in corners:
        x, y = model.first_strip_sample(cx, cy, hw, hh, dx, dy)
        worked = model.colour(x, y, 2, param_re, param_im)
        if worked != colour:
            failures.append("pan_test.cpp corner %r: the model gives colour %d, the test %d" % (name, worked, colour))
    return len(centres) + len(corners)


def check_steering(tests, failures):
    source = read(tests, "loop_test.cpp")
    at = source.index("TEST(Steering, MotionIsDisplacementTimesHalfExtentTimesHalfOverTheDivisor)")
    body = source[at:source.index("\n}", at)]
    expected = {field: value(v) for field, v in re.findall(r"EXPECT_EQ\(view_state\.(param_re|param_im), ([^)]+)\)", body)}
    # 98 columns left and 97 rows down from the default view (half extents
    # -3 and -2.25), then as far back.
    re_ = model.moved(model.moved(0, -98, -3, 40), 98, -3, 40)
    im = model.moved(model.moved(0, -97, model.F(-9, 4), 20), 97, model.F(-9, 4), 20)
    for field, worked in (("param_re", re_), ("param_im", im)):
        if field not in expected:
            failures.append("loop_test.cpp steering: no expected %s found" % field)
        elif float(worked) != expected[field]:
            failures.append("loop_test.cpp steering %s: the model gives %s, the test %s"
                            % (field, model.hexd(worked), expected[field].hex()))
    return 2


def check_motion(tests, failures):
    """The groupings of the motion (loop_test.cpp): each row as the model
    works it, and every other reading giving other bits on both axes."""
    source = read(tests, "loop_test.cpp")
    cases = table(source, "MOTION_CASES[] = {")
    for kind, xmax, xmin, ymax, ymin, columns1, rows1, columns2, rows2, x, y in cases:
        moves = [(columns1, rows1)] + ([(columns2, rows2)] if (columns2, rows2) != (0, 0) else [])
        work = model.steering_moves if kind == "steer" else model.click_moves
        worked = work(xmax, xmin, ymax, ymin, moves)
        if (float(worked[0]), float(worked[1])) != (x, y):
            failures.append("loop_test.cpp motion %r: the model gives %s %s, the test %s %s"
                            % (kind, model.hexd(worked[0]), model.hexd(worked[1]), x.hex(), y.hex()))
        for reading in model.MOTION_READINGS:
            other = work(xmax, xmin, ymax, ymin, moves, reading)
            for axis in (0, 1):
                if other[axis] == worked[axis]:
                    failures.append("loop_test.cpp motion %r: %r gives the same %s"
                                    % (kind, reading, "xy"[axis]))
    if {row[0] for row in cases} != {"steer", "click"}:
        failures.append("loop_test.cpp motion: a steering and a click case are both needed")
    return len(cases)


def check_diameter(tests, failures):
    source = read(tests, "keyframe_test.cpp")
    at = source.index("TEST(KeyframeDiameter, SumOfSquaresIsHeldInTheExtendedFormat)")
    cases = table(source[at:], "} cases[] = {")
    for half_width, half_height, diameter in cases:
        worked = model.D(model.mul(2.0, model.sqrt_x(model.add(model.mul(half_width, half_width),
                                                               model.mul(half_height, half_height)))))
        if "%g" % float(worked) != diameter:
            failures.append("keyframe_test.cpp diameter of %g, %g: the model gives %g, the test %s"
                            % (half_width, half_height, float(worked), diameter))
    return len(cases)


def check_stalls(tests, failures):
    """The zoom steps to the precision note (the status line's test, wherever
    it lives under tests/)."""
    marker = "STALL_CASES[] = {"
    for folder, _, names in sorted(os.walk(tests)):
        for name in sorted(n for n in names if n.endswith(".cpp")):
            source = read(folder, name)
            if marker not in source:
                continue
            cases = table(source, marker)
            for label, cx, cy, pr, pi, w, h, steps in cases:
                worked, _ = model.first_stalled_zoom(model.F(cx), model.F(cy), model.F(pr), model.F(pi), w, h)
                if worked != steps:
                    failures.append("%s stall %r: the model gives %s steps, the test %d" % (name, label, worked, steps))
            return len(cases)
    raise ValueError("no test holds " + marker)


def check_elementary(tests, failures):
    """exp, expm1, log and hypot at the soft suite's arguments (elementary_test.cpp)."""
    source = read(os.path.join(tests, "soft"), "elementary_test.cpp")
    cases = table(source, "ELEMENTARY_CASES[] = {")
    for name, a, b, bits in cases:
        worked = model.ext_hypot(a, b) if name == "hypot" else model.ELEMENTARY[name](a)
        if model.extended_bits(worked) != bits:
            failures.append("elementary_test.cpp %s(%s): the model gives %s, the test %s"
                            % (name, a.hex() if isinstance(a, float) else a, model.extended_bits(worked), bits))
    if {row[0] for row in cases} != {"exp", "expm1", "log", "hypot"}:
        failures.append("elementary_test.cpp: every function needs rows")
    return len(cases)


def main(argv):
    tests = argv[1] if len(argv) > 1 else os.path.dirname(HERE)
    failures = []
    rows = 0
    for check in (check_pan, check_steering, check_motion, check_diameter, check_stalls, check_elementary):
        try:
            rows += check(tests, failures)
        except (OSError, ValueError) as error:
            failures.append("%s: %s" % (check.__name__, error))
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print("%d copied rows agree with the model" % rows)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
