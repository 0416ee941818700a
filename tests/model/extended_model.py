#!/usr/bin/env python3
"""The coprocessor's arithmetic in exact fractions, apart from the program.

Every value is a Fraction; each operation is rounded as the coprocessor
rounds it (a 64-bit significand, to nearest, ties to even), and each store to
a double rounds to 53 bits. The tests whose expected values hang on the last
bit (the pan's centre and strip corners, the motion of the steering, the
keyframe's diameter, the bits of exp, expm1, log and hypot) were worked out with
it; run it to print them again:

    python3 tests/model/extended_model.py           # the worked values
    python3 tests/model/extended_model.py --order   # plus the search below

The test suite works the rows the C++ tests copy out again in this model
(tests/model/copied_rows.py), so a copied table cannot drift from it.

With --order it also searches, at a small precision, every running
coordinate that the refinement can reach, for one at which taking a block's
bottom-left pixel before its bottom-right one would move a point: there is
none as long as the arguments carry fewer bits than the running coordinates
(as doubles do in the extended format), and there are some when they carry
as many.
"""
from fractions import Fraction as F
import math
import sys


def rnd(q, p):
    """q rounded to a p-bit significand, to nearest, ties to even."""
    q = F(q)
    if q == 0:
        return F(0)
    a = abs(q)
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    unit = F(2) ** (e - p + 1)
    m = a / unit
    n = m.numerator // m.denominator
    rest = m - n
    if rest > F(1, 2) or (rest == F(1, 2) and n % 2 == 1):
        n += 1
    return (1 if q > 0 else -1) * n * unit


DBL_MAX = F(2) ** 1024 - F(2) ** 971


def X(q):
    return rnd(q, 64)


def D(q):
    v = rnd(q, 53)
    return v if abs(v) <= DBL_MAX else (math.inf if v > 0 else -math.inf)


def add(a, b): return X(F(a) + F(b))
def sub(a, b): return X(F(a) - F(b))
def mul(a, b): return X(F(a) * F(b))
def div(a, b): return X(F(a) / F(b))


def sqrt_x(q):
    """The square root rounded to 64 bits."""
    q = F(q)
    shift = 140 - (q.numerator.bit_length() - q.denominator.bit_length()) // 2
    scaled = q * F(4) ** shift
    root = math.isqrt(scaled.numerator // scaled.denominator)
    value = F(root) / F(2) ** shift
    if value * value != q:
        value += F(2) ** (-shift - 200)  # what lies below the integer root
    return X(value)


def colour(x, y, limit, param_re=0, param_im=0):
    """The colour of the point (x, y) as the point iteration gives it."""
    zr, zi = add(x, param_re), add(y, param_im)
    sr, si = mul(zr, zr), mul(zi, zi)
    counter = limit
    while True:
        counter = (counter - 1) & 0xFFFF
        if counter == 0:
            return 0
        t = mul(zr, zi)
        zi = add(add(t, t), y)
        zr = add(sub(sr, si), x)
        sr, si = mul(zr, zr), mul(zi, zi)
        if add(si, sr) >= 9:
            return counter & 0xFF


def h(text):
    return F(float.fromhex(text))


def hexd(v):
    return float(v).hex()


# --- the pan, in a viewport 150 x 92 at 84, 54 --------------------------------

W, H = 150, 92


def even_shift(displacement, size, divisor):
    pixels = int(div(mul(mul(abs(displacement), size), 0.5), divisor))
    if pixels == 1:
        pixels = 2
    return pixels & ~1


def sign(v):
    return (v > 0) - (v < 0)


def pan(cx, cy, hw, hh, dx, dy, reading=None):
    """The shifts and the moved centre; reading names a wrong one."""
    cols, rows = even_shift(dx, W, 80), even_shift(dy, H, 40)
    qx = mul(div(div(sign(dx) * cols, 0.5), W), 80)
    qy = mul(div(div(sign(dy) * rows, 0.5), H), 40)
    if reading != 'q kept extended':
        qx, qy = D(qx), D(qy)
    if reading == 'q * 0.5 / 40 first':
        return cols, rows, D(add(cx, mul(hw, div(mul(qx, 0.5), 40)))), D(add(cy, mul(hh, div(mul(qy, 0.5), 20))))
    return cols, rows, D(add(cx, div(mul(mul(hw, qx), 0.5), 40))), D(add(cy, div(mul(mul(hh, qy), 0.5), 20)))


def first_strip_sample(cx, cy, hw, hh, dx, dy, reading=None):
    """The point of the first sample of the column strip (dx > 0) or of the
    row strip (dy < 0, dx = 0)."""
    cols, rows, cx, cy = pan(cx, cy, hw, hh, dx, dy)
    xstep = D(div(mul(hw, 2.0), W))
    ystep = div(mul(hh, 2.0), H)
    if reading != 'ystep kept extended':
        ystep = D(ystep)
    other_edge = reading == 'from the other edge'
    if dx > 0:
        x = sub(add(cx, hw), mul(xstep, cols)) if not other_edge else add(sub(cx, hw), mul(xstep, W - cols))
        if dy > 0:
            y = add(sub(cy, hh), mul(ystep, H - rows)) if not other_edge else sub(add(cy, hh), mul(ystep, rows))
        else:
            y = add(cy, hh)
    else:
        x = sub(cx, hw)
        y = add(sub(cy, hh), mul(ystep, rows)) if not other_edge else sub(add(cy, hh), mul(ystep, H - rows))
    return D(x), D(y)


CENTRE_CASES = [
    ('order across', '-0x1.ae02e956e1780p-3', '0x1p-2', '0x1.859fafad436f0p-2', '-0x1p-2', 9, 0),
    ('order up', '0x1p-1', '-0x1.765f4d4cc2400p-9', '0x1p-2', '0x1.608bba9922580p-2', 0, 5),
    ('q as doubles', '-0x1.1ba710fc38488p-2', '0x1.9e4d5123a7a9ap+0', '-0x1.05ddaa89a7a9dp-1',
     '-0x1.e733101c0f352p-3', 41, 5),
]

CORNER_CASES = [
    ('across', '0x1.0c6499e774791p+0', '0x1p-2', '0x1.9dbd88149dba5p-2', '-0x1p-2', 9, 0,
     '-0x1.aae75c55e0ad1p-3', '0x0p+0', '-0x1.aae75c55e0ad2p-3', '0x0p+0'),
    ('across and up', '-0x1.28d210e4a7d10p-1', '0x1.0893a5be097c2p+1', '0x1.72f11ddb5e2cep-3',
     '0x1.c004e7285e91bp-2', 9, 5, '0x1.982b92dba08b9p-2', '-0x1.629d0de89058bp+0',
     '0x1.982b92dba08b9p-2', '-0x1.629d0de89058cp+0'),
    ('down', '0x1.1050bb7c19660p-4', '0x1.d3973d341aa72p+0', '0x1.46e86b5b949f9p-2', '0x1.dff1baaa4af0dp-2',
     0, -5, '0x1.02d43c7c8e461p-2', '0x1.96a848ca7b8a4p-3', '0x1.02d43c7c8e461p-2', '0x1.96a848ca7b8a3p-3'),
]


def print_pan():
    print('pan centre (dx, dy > 0 up): cols rows new centre, then the wrong readings')
    for name, cx, cy, hw, hh, dx, dy in CENTRE_CASES:
        for reading in (None, 'q * 0.5 / 40 first', 'q kept extended'):
            cols, rows, nx, ny = pan(h(cx), h(cy), h(hw), h(hh), dx, dy, reading)
            print(f'  {name:14} {str(reading):20} {cols:3} {rows:3} {hexd(nx)} {hexd(ny)}')
    print('first strip sample at limit 2, with the perturbation just below and just above its threshold')
    for name, cx, cy, hw, hh, dx, dy, pr1, pi1, pr0, pi0 in CORNER_CASES:
        for reading in (None, 'from the other edge', 'ystep kept extended'):
            x, y = first_strip_sample(h(cx), h(cy), h(hw), h(hh), dx, dy, reading)
            colours = [colour(x, y, 2, h(pr), h(pi)) for pr, pi in ((pr1, pi1), (pr0, pi0))]
            print(f'  {name:14} {str(reading):20} {hexd(x)} {hexd(y)} colours {colours}')


# --- the motion: displacement * half extent * 0.5 / divisor ----------------------

# The other ways of grouping that product (and of rounding it) that give
# another value for some inputs. The displacement times the half extent is
# exact in the extended format, and so is a product by 0.5, so moving only
# the 0.5 ((d * h) / divisor * 0.5, d * (h * 0.5) / divisor, d * h / 80) gives
# the same bits for every input and needs no case.
MOTION_READINGS = (
    'half * 0.5 / divisor first',            # d * (h * 0.5 / divisor)
    'displacement * 0.5 / divisor first',    # (d * 0.5 / divisor) * h
    'product times 0.5 / divisor',           # (d * h) * (0.5 / divisor)
    'half times 0.5 / divisor first',        # d * (h * (0.5 / divisor))
    'product times the double 0.5 / divisor',
    'half times the double 0.5 / divisor first',
    'motion stored first',                   # rounded to a double before the add
    'in doubles',                            # every step rounded to a double
)


def moved(field, displacement, half, divisor, reading=None):
    d, h = displacement, half
    scale = div(0.5, divisor)          # 0.5 / divisor in the extended format
    double_scale = D(F(1, 2) / divisor)  # the same worked out as a double constant
    if reading is None:
        motion = div(mul(mul(d, h), 0.5), divisor)
    elif reading == 'half * 0.5 / divisor first':
        motion = mul(d, div(mul(h, 0.5), divisor))
    elif reading == 'displacement * 0.5 / divisor first':
        motion = mul(div(mul(d, 0.5), divisor), h)
    elif reading == 'product times 0.5 / divisor':
        motion = mul(mul(d, h), scale)
    elif reading == 'half times 0.5 / divisor first':
        motion = mul(d, mul(h, scale))
    elif reading == 'product times the double 0.5 / divisor':
        motion = mul(mul(d, h), double_scale)
    elif reading == 'half times the double 0.5 / divisor first':
        motion = mul(d, mul(h, double_scale))
    elif reading == 'motion stored first':
        motion = D(div(mul(mul(d, h), 0.5), divisor))
    elif reading == 'in doubles':
        return D(F(field) + D(D(D(F(d) * F(h)) * F(1, 2)) / divisor))
    else:
        raise ValueError(reading)
    return D(add(field, motion))


def corner_view(high, low):
    """The centre and the signed half extent that the command line's corners
    give (xmax then xmin, or ymax then ymin)."""
    return D(div(add(low, high), 2.0)), D(div(sub(low, high), 2.0))


def steering_moves(xmax, xmin, ymax, ymin, moves, reading=None):
    """Shift held from the view of the command line's corners: the
    perturbation after the moves (columns, rows), each one turn."""
    _, hw = corner_view(xmax, xmin)
    _, hh = corner_view(ymax, ymin)
    re, im = F(0), F(0)
    for columns, rows in moves:
        re = moved(re, columns, hw, 40, reading)
        im = moved(im, -rows, hh, 20, reading)
    return re, im


def click_moves(xmax, xmin, ymax, ymin, moves, reading=None):
    """Left clicks from the view of the command line's corners, each at the
    given motion (columns, rows): each zooms in by 0.9, then recentres."""
    cx, hw = corner_view(xmax, xmin)
    cy, hh = corner_view(ymax, ymin)
    for columns, rows in moves:
        hw, hh = D(mul(hw, 0.9)), D(mul(hh, 0.9))
        cx = moved(cx, columns, hw, 40, reading)
        cy = moved(cy, -rows, hh, 20, reading)
    return cx, cy


def print_motion():
    print('Shift: 98 columns left and 97 rows down, then back (param_re, param_im)')
    for reading in (None,) + MOTION_READINGS:
        re = moved(moved(0, -98, -3, 40, reading), 98, -3, 40, reading)
        im = moved(moved(0, -97, F(-9, 4), 20, reading), 97, F(-9, 4), 20, reading)
        print(f'  {str(reading):42} {hexd(re)} {hexd(im)}')


# --- the keyframe's diameter ------------------------------------------------------

def print_diameter():
    print('diameter 2 * sqrt(hw^2 + hh^2), the sum extended (and summed as doubles)')
    for hw, hh in ((1e154, 1e154), (-1.2e154, 9e153)):
        d = D(mul(2.0, sqrt_x(add(mul(hw, hw), mul(hh, hh)))))
        as_doubles = D(D(mul(hw, hw)) + D(mul(hh, hh)))
        print(f'  {hw:g} {hh:g}: {hexd(d)} %g {float(d):g}; summed as doubles {as_doubles}')


# --- where a pan or a steering step stops moving the view ------------------------

def one_step_moves(field, half, pixels, q_scale, divisor):
    """Whether a pan of one column (q_scale 80, divisor 40) or one row
    (40, 20) moves the centre either way, as the pan stores it."""
    for s in (1, -1):
        q = D(mul(div(div(s, 0.5), pixels), q_scale))
        if D(add(field, div(mul(mul(half, q), 0.5), divisor))) == field:
            return False
    return True


def steer_moves(field, half, divisor):
    """Whether one count of steering moves the perturbation's part either way."""
    return all(moved(field, s, half, divisor) != field for s in (1, -1))


def everything_moves(cx, cy, pr, pi, hw, hh, w, h):
    return (one_step_moves(cx, hw, w, 80, 40) and one_step_moves(cy, hh, h, 40, 20)
            and steer_moves(pr, hw, 40) and steer_moves(pi, hh, 20))


def first_stalled_zoom(cx, cy, pr, pi, w, h, limit=2000):
    """Zooming in from the whole set (half extents -3 and -2.25, each times
    0.9 per step as a double), the first step at which a one-column or
    one-row pan or a steering step leaves its field unchanged."""
    hw, hh = F(-3), F(-9, 4)
    for steps in range(limit):
        if not everything_moves(cx, cy, pr, pi, hw, hh, w, h):
            return steps, hw
        hw, hh = D(mul(hw, 0.9)), D(mul(hh, 0.9))
    return None, hw


STALL_CASES = [
    ('near -0.74, viewport 160', -0.7436438870371587, 0.131825904205312, 0.0, 0.0, 160, 100),
    ('near -0.74, viewport 320', -0.7436438870371587, 0.131825904205312, 0.0, 0.0, 320, 200),
    ('on the real axis', -1.5, 0.0, 0.0, 0.0, 40, 24),
    ('on the imaginary axis', 0.0, 0.75, 0.0, 0.0, 160, 100),
    ('the steering first', 0.0, 0.0, 0.25, 0.0, 160, 100),
    ('the steering down', 0.0, 0.0, 0.0, -0.5, 160, 100),
]


def print_stalls():
    print('zoom steps from the whole set to the first that a pan or a steering step cannot move')
    for name, cx, cy, pr, pi, w, h in STALL_CASES:
        steps, hw = first_stalled_zoom(F(cx), F(cy), F(pr), F(pi), w, h)
        print(f'  {name:26} {steps:4} steps, width {float(2 * abs(hw)):.3g}')


# --- exp, expm1, log and hypot as arith/elementary.h builds them ---------------------
# Each step as that header writes it, every operation rounded here as the
# coprocessor rounds it; the soft suite's table of these functions is worked
# out again from its arguments (copied_rows.py). Only arguments whose steps
# stay within the extended format's normal range are taken.

LN2_HIGH = h('0x1.62e42fefa2000p-1')
LN2_MIDDLE = h('0x1.9ef35793c7673p-41')
INVERSE_LN2 = h('0x1.71547652b82fep+0')
SQRT2 = h('0x1.6a09e667f3bcdp+0')
EXP_LIMIT = F(11400)


def binary_exponent(v):
    """e with |v| = m * 2^e, 1 <= m < 2."""
    a = abs(F(v))
    e = a.numerator.bit_length() - a.denominator.bit_length()
    return e - 1 if F(2) ** e > a else e


def scaled(v, k):
    return X(F(v) * F(2) ** k)


def expm1_reduced(r):
    q = add(1, div(r, 25))
    for n in range(24, 2, -1):
        q = add(1, mul(div(r, n), q))
    return add(r, mul(mul(r, mul(r, F(1, 2))), q))


def reduce_ln2(x):
    estimate = mul(x, INVERSE_LN2)
    k = int(add(estimate, F(-1, 2) if estimate < 0 else F(1, 2)))  # truncated toward zero
    return sub(sub(x, mul(k, LN2_HIGH)), mul(k, LN2_MIDDLE)), k


def ext_exp(x):
    x = F(x)
    assert abs(x) <= EXP_LIMIT
    r, k = reduce_ln2(x)
    return scaled(add(1, expm1_reduced(r)), k)


def ext_expm1(x):
    x = F(x)
    if abs(x) <= 1:
        return expm1_reduced(x)
    if x > 64 or x < -64:
        return sub(ext_exp(x), 1)
    r, k = reduce_ln2(x)
    p = expm1_reduced(r)
    power = F(2) ** k
    return add(mul(power, p), sub(power, 1))


def ext_log(x):
    x = F(x)
    assert x > 0
    e = binary_exponent(x)
    m = scaled(x, -e)
    if m > SQRT2:
        m, e = mul(m, F(1, 2)), e + 1
    s = div(sub(m, 1), add(m, 1))
    z = mul(s, s)
    q = div(1, 29)
    for n in range(13, 0, -1):
        q = add(div(1, 2 * n + 1), mul(z, q))
    log_m = add(mul(s, 2), mul(mul(mul(s, 2), z), q))
    return add(mul(e, LN2_HIGH), add(mul(e, LN2_MIDDLE), log_m))


def ext_hypot(a, b):
    a, b = abs(F(a)), abs(F(b))
    big, small = (b, a) if a < b else (a, b)
    if big == 0:
        return F(0)
    e = binary_exponent(big)
    p, q = scaled(big, -e), scaled(small, -e)
    return scaled(sqrt_x(add(mul(p, p), mul(q, q))), e)


def extended_bits(v):
    """The format's bits of a normal value: "SSSS:MMMMMMMMMMMMMMMM" (sign and
    biased exponent, then the 64-bit significand with its integer bit)."""
    v = F(v)
    if v == 0:
        return '0000:0000000000000000'
    e = binary_exponent(v)
    significand = abs(v) / F(2) ** (e - 63)
    assert significand.denominator == 1 and 1 <= e + 16383 < 0x7FFF
    return '%04X:%016X' % ((0x8000 if v < 0 else 0) | (e + 16383), significand.numerator)


ELEMENTARY = {'exp': ext_exp, 'expm1': ext_expm1, 'log': ext_log}

# The soft suite's arguments: the reductions' edges (|x| = 1 and 64 for
# expm1, sqrt(2) for log, the limits of exp), tiny and huge values, exact
# powers and neighbours.
ELEMENTARY_ARGUMENTS = [
    ('exp', 1.0), ('exp', -1.0), ('exp', 0.5), ('exp', 10.75), ('exp', -700.125), ('exp', 11000.0),
    ('exp', -11000.0), ('exp', 1e-10), ('exp', 0.34657359027997264), ('exp', -0.34657359027997264),
    ('expm1', 1e-5), ('expm1', -0.3), ('expm1', 1.5), ('expm1', -20.0), ('expm1', 63.9), ('expm1', 70.0),
    ('expm1', -1.0), ('expm1', -64.5),
    ('log', 2.0), ('log', 0.1), ('log', 1e300), ('log', 1e-300), ('log', 1 + 2 ** -40), ('log', 1.4142135623730951),
    ('log', 1.4142135623730954), ('log', 3.0), ('log', 0.75),
    ('hypot', 3.0, 4.5), ('hypot', 1e308, 1e307), ('hypot', 4e-320, 3e-320), ('hypot', -0.1, 1e-20),
    ('hypot', 5.0, 5.0), ('hypot', 1.0, 2 ** -40),
]


def print_elementary():
    print('exp, expm1, log (one argument) and hypot (two), as elementary.h builds them')
    for name, *args in ELEMENTARY_ARGUMENTS:
        value = ext_hypot(*args) if name == 'hypot' else ELEMENTARY[name](*args)
        shown = [float(a).hex() for a in args] + ([] if name == 'hypot' else ['0'])
        print('  {"%s", %s, "%s"},' % (name, ', '.join(shown), extended_bits(value)))


# --- the order of a block's bottom pixels -------------------------------------------

def order_search(p, q, depth):
    """Counts the running coordinates, reachable from arguments of q bits in a
    pass of p-bit arithmetic, at which the two orders give different points.
    Bottom right first: (X, Y - s) and (X - s', ((Y - s) + s) - s); bottom
    left first: (X - s', Y - s) and ((X - s') + s', ((Y - s) + s) - s)."""
    def r(v): return rnd(v, p)
    values = sorted(set(rnd(F(m, 2 ** 12), q) for m in range(2 ** 4, 2 ** 14)))
    values += [-v for v in values]
    moved_points = 0
    for start in values:
        for step in values:
            # Y: the pairs (- s, + s) and the row steps (- s, - s); X: the
            # block steps (+ s, + s), with or without a pair in between.
            for kind in ('Y', 'X'):
                seen, frontier = {start}, [start]
                for _ in range(depth):
                    later = []
                    for v in frontier:
                        if kind == 'Y':
                            down = r(v - step)
                            back = r(down + step)
                            moved_points += r(back - step) != down
                            reached = (back, r(down - step))
                        else:
                            right = r(v + step)
                            back = r(r(right - step) + step)
                            moved_points += back != right
                            reached = (r(right + step), r(back + step))
                        for w in reached:
                            if w not in seen:
                                seen.add(w)
                                later.append(w)
                    frontier = later
    return moved_points


if __name__ == '__main__':
    print_pan()
    print_motion()
    print_diameter()
    print_stalls()
    print_elementary()
    if '--order' in sys.argv:
        for p, q in ((5, 5), (6, 5)):
            print(f'order of the bottom pixels, {p}-bit pass, {q}-bit arguments: '
                  f'{order_search(p, q, 10)} running coordinates move a point')
