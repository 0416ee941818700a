#!/usr/bin/env python3
"""Writes src/render/lane_loop.inc: the loop of the x87 batch kernel.

Three lanes each run the iteration z <- z^2 + c of one point, every
operation of a point exactly as the one-point kernel performs it; only the
order in which the operations of different points follow one another is
free. This script chooses that order (a list schedule over a simple model of
the x87 unit: one arithmetic operation issued per cycle, each result ready
some cycles later) and writes it out as x87 instructions, keeping track of
where every value sits on the register stack and bringing operands to the
top with fxch, which costs next to nothing.

    scripts/lane_loop.py > src/render/lane_loop.inc

The lane record's offsets are those of render/point_lanes.h.
"""
import sys

LANES = 3
STRIDE = 192
T, D, Y0, Y1, ZR_ROUNDED, ZI_ROUNDED = 0, 16, 48, 56, 64, 72
SAVED_R, SAVED_I, SAVED_ROUNDED, SAVE_INTERVAL = 80, 96, 112, 128
ESCAPED, REPEATED, X0, X1, SCRATCH = 132, 133, 144, 152, 160
LATENCY = 6  # cycles from an arithmetic operation to its result
DEPTH = 8    # the x87 register stack

# One lane's iteration, in the order of its own operations:
#   (kind, result, operands...), values named per lane.
ITERATION = [
    ("double", "t"),                    # t = t + t
    ("load", "y", Y0),                  # Y, rebuilt exactly from two doubles
    ("add_memory", "y", Y1),
    ("add", "zi", "t", "y"),            # zi = t + Y
    ("store", "zi", ZI_ROUNDED),        # zi and zr rounded to double, for the
    ("load", "x", X0),                  # tests below
    ("add_memory", "x", X1),
    ("add", "zr", "d", "x"),            # zr = d + X
    ("store", "zr", ZR_ROUNDED),
    ("repeat_test",),                   # z against the saved z
    ("save_countdown",),                # the save of z when one is due
    ("limit_countdown",),
    ("product", "t", "zr", "zi"),       # the next t = zr * zi
    ("square", "sr", "zr"),
    ("square", "si", "zi"),
    ("escape_test",),                   # |z|^2 >= 9
    ("difference", "d", "sr", "si"),    # the next d = sr - si
]


def lane_base(k):
    return str(STRIDE * k)


class Stack:
    """The register stack: names of the values from the top down."""

    def __init__(self, values):
        self.values = list(values)

    def pos(self, name):
        return self.values.index(name)

    def depth(self):
        return len(self.values)


class Writer:
    def __init__(self, stack):
        self.stack = stack
        self.main = []
        self.rare = []
        self.labels = 0

    def emit(self, text, out=None):
        (self.main if out is None else out).append(text)

    def label(self, stem):
        self.labels += 1
        return ".L%s%d_%%=" % (stem, self.labels)

    def to_top(self, name, out=None):
        p = self.stack.pos(name)
        if p:
            self.emit("fxch %%%%st(%d)" % p, out)
            v = self.stack.values
            v[0], v[p] = v[p], v[0]

    def push(self, name):
        self.stack.values.insert(0, name)

    def pop(self):
        self.stack.values.pop(0)

    # Code out of line sees the stack as it is at its branch, and leaves it
    # so. With a register to spare it uses it; otherwise it spills the top
    # value (or another, when the top one is an operand) to the lane's
    # scratch field and brings it back afterwards.
    def with_free_register(self, k, operands, body, out):
        saved = list(self.stack.values)
        if self.stack.depth() < DEPTH:
            body(out)
        else:
            p = next(i for i, v in enumerate(self.stack.values) if v not in operands)
            self.to_top(self.stack.values[p], out)
            spilled = self.stack.values[0]
            self.emit("fstpt %s+%d(%%[lanes])" % (lane_base(k), SCRATCH), out)
            self.pop()
            body(out)
            self.emit("fldt %s+%d(%%[lanes])" % (lane_base(k), SCRATCH), out)
            self.push(spilled)
            if p:
                self.to_top(self.stack.values[p], out)
        assert self.stack.values == saved, (self.stack.values, saved)

    def op(self, k, step):
        kind = step[0]
        b = lane_base(k)
        name = lambda n: "%s%d" % (n, k)
        s = self.stack
        if kind == "double":
            self.to_top(name("t"))
            self.emit("fadd %%st(0), %%st")
        elif kind == "load":
            self.emit("fldl %s+%d(%%[lanes])" % (b, step[2]))
            self.push(name(step[1]))
        elif kind == "add_memory":
            self.to_top(name(step[1]))
            self.emit("faddl %s+%d(%%[lanes])" % (b, step[2]))
        elif kind == "add":
            # Both operands end here: the sum takes the place of the one
            # below the top (addition is commutative, bit for bit).
            result, a, c = name(step[1]), name(step[2]), name(step[3])
            top = s.values[0]
            if top not in (a, c):
                self.to_top(c)
                top = c
            other = a if top == c else c
            p = s.pos(other)
            self.emit("faddp %%%%st, %%%%st(%d)" % p)
            s.values[p] = result
            self.pop()
        elif kind == "store":
            self.to_top(name(step[1]))
            self.emit("fstl %s+%d(%%[lanes])" % (b, step[2]))
        elif kind == "repeat_test":
            back = self.label("after_repeat")
            rare = self.label("repeat")
            self.emit("movq %s+%d(%%[lanes]), %%%%rax" % (b, ZR_ROUNDED))
            self.emit("xorq %s+%d(%%[lanes]), %%%%rax" % (b, SAVED_ROUNDED))
            self.emit("shlq $1, %%rax")
            self.emit("jz " + rare)
            self.emit(back + ":")
            out = self.rare
            self.emit(rare + ":", out)

            def body(out):
                self.emit("fldt %s+%d(%%[lanes])" % (b, SAVED_R), out)
                self.push("saved")
                self.emit("fucomip %%%%st(%d), %%%%st" % s.pos(name("zr")), out)
                self.pop()
                not_equal = self.label("not_repeated")
                self.emit("jne " + not_equal, out)
                self.emit("jp " + not_equal, out)
                self.emit("fldt %s+%d(%%[lanes])" % (b, SAVED_I), out)
                self.push("saved")
                self.emit("fucomip %%%%st(%d), %%%%st" % s.pos(name("zi")), out)
                self.pop()
                self.emit("jne " + not_equal, out)
                self.emit("jp " + not_equal, out)
                self.emit("movb $1, %s+%d(%%[lanes])" % (b, REPEATED), out)
                self.emit("movb $1, %%dl", out)
                self.emit(not_equal + ":", out)

            self.with_free_register(k, (name("zr"), name("zi")), body, out)
            self.emit("jmp " + back, out)
        elif kind == "save_countdown":
            back = self.label("after_save")
            rare = self.label("save")
            self.emit("decl %%[save%d]" % k)
            self.emit("jz " + rare)
            self.emit(back + ":")
            out = self.rare
            self.emit(rare + ":", out)

            def body(out):
                self.emit("fld %%%%st(%d)" % s.pos(name("zr")), out)
                self.emit("fstl %s+%d(%%[lanes])" % (b, SAVED_ROUNDED), out)
                self.emit("fstpt %s+%d(%%[lanes])" % (b, SAVED_R), out)
                self.emit("fld %%%%st(%d)" % s.pos(name("zi")), out)
                self.emit("fstpt %s+%d(%%[lanes])" % (b, SAVED_I), out)

            self.with_free_register(k, (name("zr"), name("zi")), body, out)
            self.emit("movl %s+%d(%%[lanes]), %%[save%d]" % (b, SAVE_INTERVAL, k), out)
            self.emit("addl %%[save%d], %s+%d(%%[lanes])" % (k, b, SAVE_INTERVAL), out)
            self.emit("jmp " + back, out)
        elif kind == "limit_countdown":
            back = self.label("after_limit")
            rare = self.label("limit")
            self.emit("decl %%[limit%d]" % k)
            self.emit("jz " + rare)
            self.emit(back + ":")
            self.emit(rare + ":", self.rare)
            self.emit("movb $1, %%dl", self.rare)
            self.emit("jmp " + back, self.rare)
        elif kind == "product":
            result, a, c = name(step[1]), name(step[2]), name(step[3])
            self.emit("fld %%%%st(%d)" % s.pos(a))
            self.push(result)
            self.emit("fmul %%%%st(%d), %%%%st" % s.pos(c))
        elif kind == "square":
            self.to_top(name(step[2]))
            self.emit("fmul %%st(0), %%st")
            s.values[0] = name(step[1])
        elif kind == "escape_test":
            back = self.label("after_sum")
            rare = self.label("sum")
            self.emit("movq %s+%d(%%[lanes]), %%%%rcx" % (b, ZR_ROUNDED))
            self.emit("orq %s+%d(%%[lanes]), %%%%rcx" % (b, ZI_ROUNDED))
            self.emit("btq $62, %%rcx")
            self.emit("jc " + rare)
            self.emit(back + ":")
            out = self.rare
            self.emit(rare + ":", out)

            def body(out):
                self.emit("fld %%%%st(%d)" % s.pos(name("si")), out)
                self.push("sum")
                self.emit("fadd %%%%st(%d), %%%%st" % s.pos(name("sr")), out)
                self.emit("fcomps %[nine]", out)
                self.emit("fnstsw %%ax", out)
                self.pop()

            self.with_free_register(k, (name("sr"), name("si")), body, out)
            self.emit("testb $0x05, %%ah", out)
            self.emit("jnz " + back, out)
            self.emit("movb $1, %s+%d(%%[lanes])" % (b, ESCAPED), out)
            self.emit("movb $1, %%dl", out)
            self.emit("jmp " + back, out)
        elif kind == "difference":
            result, a, c = name(step[1]), name(step[2]), name(step[3])
            top = s.values[0]
            if top not in (a, c):
                self.to_top(c)
                top = c
            if top == c:  # st(i) = st(i) - st(0)
                p = s.pos(a)
                self.emit("fsubrp %%%%st, %%%%st(%d)" % p)
            else:  # st(i) = st(0) - st(i)
                p = s.pos(c)
                self.emit("fsubp %%%%st, %%%%st(%d)" % p)
            s.values[p] = result
            self.pop()
        else:
            raise ValueError(kind)


def pushes(step):
    return step[0] in ("load", "product")


def pops(step):
    return step[0] in ("add", "difference")


def arithmetic(step):
    return step[0] in ("double", "add_memory", "add", "product", "square", "difference")


def schedule():
    """The order of (lane, step): at each turn the lane whose next
    operation can issue soonest, as long as the stack has room."""
    nxt = [0] * LANES
    ready = {}  # value -> cycle its value is ready
    for k in range(LANES):
        ready["t%d" % k] = ready["d%d" % k] = 0
    live = [2] * LANES
    slot = 0
    order = []
    while any(n < len(ITERATION) for n in nxt):
        best = None
        for k in range(LANES):
            if nxt[k] == len(ITERATION):
                continue
            step = ITERATION[nxt[k]]
            if pushes(step) and sum(live) + 1 > DEPTH:
                continue
            operands = [s for s in step[1:] if isinstance(s, str)]
            if step[0] in ("add", "product", "difference"):
                operands = operands[1:]
            start = max([ready.get("%s%d" % (o, k), 0) for o in operands] + [0])
            if arithmetic(step):
                start = max(start, slot)
            if best is None or start < best[0]:
                best = (start, k)
        start, k = best
        step = ITERATION[nxt[k]]
        if arithmetic(step):
            slot = start + 1
            ready["%s%d" % (step[1], k)] = start + LATENCY
        elif step[0] == "load":
            ready["%s%d" % (step[1], k)] = start
        live[k] += pushes(step) - pops(step)
        order.append((k, step))
        nxt[k] += 1
    return order


def fixed_order(kind):
    n = len(ITERATION)
    if kind == "sequential":
        return [(k, ITERATION[i]) for k in range(LANES) for i in range(n)]
    if kind.startswith("skew"):
        lag = int(kind[4:])
        order, live = [], [2] * LANES
        nxt = [0] * LANES
        t = 0
        while any(x < n for x in nxt):
            for k in range(LANES):
                if nxt[k] < n and t >= k * lag:
                    step = ITERATION[nxt[k]]
                    if pushes(step) and sum(live) + 1 > DEPTH:
                        continue
                    live[k] += pushes(step) - pops(step)
                    order.append((k, step))
                    nxt[k] += 1
            t += 1
        return order
    raise ValueError(kind)


def main():
    start = []
    for k in range(LANES):
        start += ["t%d" % k, "d%d" % k]
    w = Writer(Stack(start))
    kind = sys.argv[1] if len(sys.argv) > 1 else "greedy"
    for k, step in (schedule() if kind == "greedy" else fixed_order(kind)):
        w.op(k, step)
    # Back to the layout the round started from.
    for target in range(len(start) - 1, -1, -1):
        if w.stack.values[target] != start[target]:
            w.to_top(start[target])
            w.emit("fxch %%%%st(%d)" % target)
            v = w.stack.values
            v[0], v[target] = v[target], v[0]
    assert w.stack.values == start, w.stack.values
    out = sys.stdout
    out.write("// Written by scripts/lane_loop.py: one round of the three lanes, and the\n")
    out.write("// rare parts of their iterations, out of line. Do not edit by hand.\n")
    out.write("#define LANE_ROUND \\\n")
    for line in w.main:
        out.write('  "%s\\n\\t" \\\n' % line)
    out.write('  ""\n')
    out.write("#define LANE_RARE \\\n")
    for line in w.rare:
        out.write('  "%s\\n\\t" \\\n' % line)
    out.write('  ""\n')


if __name__ == "__main__":
    main()
