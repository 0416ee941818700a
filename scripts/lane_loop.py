#!/usr/bin/env python3
"""Writes src/render/lane_loop.inc: the loop of the x87 batch kernel.

Three lanes each run the iteration z <- z^2 + c of one point, every
operation of a point exactly as the one-point kernel performs it; only the
order in which the operations of different points follow one another is
free. This script writes the round out as x87 instructions, keeping track
of where every value sits on the register stack and bringing operands to the
top with fxch, which costs next to nothing.

    scripts/lane_loop.py > src/render/lane_loop.inc

The lane record's offsets are those of render/point_lanes.h.
"""
import sys

LANES = 3
STRIDE = 176
Y0, Y1, ZR_ROUNDED, ZI_ROUNDED = 48, 56, 64, 72
SAVED_R, SAVED_I, SAVED_ROUNDED = 80, 96, 112
UNTIL_LIMIT, UNTIL_SAVE, SAVE_INTERVAL = 120, 124, 128
ESCAPED, REPEATED, BUSY, INDEX, DONE = 132, 133, 134, 136, 140
X0, X1, SCRATCH, START_ROUND = 144, 152, 32, 160
COPIED = 160  # the bytes of a record that a lane takes over
NOTHING_SAVED = 0x7FF8000000000001
NEVER = 0xFFFFFFFF
# The control record (render/point_lanes.h): the queue of records waiting
# for a lane, the list of results, the lanes still busy, whether more points
# wait outside the queue, the shared Y's two parts.
NEXT, END, RESULTS, BUSY_LANES, MORE, SHARED_PARTS = 0, 8, 16, 24, 28, 32
RESULT_SIZE = 16
EXIT = 0x80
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
    ("finish_test",),                   # a point done: its lane takes the next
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

    def branch_out(self, stem, tests, jump):
        """The tests and a branch to rare code out of line, which starts
        at once; returns the label the rare code jumps back to."""
        back = self.label("after_" + stem)
        rare = self.label(stem)
        for line in tests:
            self.emit(line)
        self.emit("%s %s" % (jump, rare))
        self.emit(back + ":")
        self.emit(rare + ":", self.rare)
        return back

    def either_on_top(self, a, c):
        """Brings c to the top unless a or c is there; returns the top one."""
        top = self.stack.values[0]
        if top in (a, c):
            return top
        self.to_top(c)
        return c

    def push(self, name):
        assert self.stack.depth() < DEPTH, "the register stack would overflow"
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
            top = self.either_on_top(a, c)
            other = a if top == c else c
            p = s.pos(other)
            self.emit("faddp %%%%st, %%%%st(%d)" % p)
            s.values[p] = result
            self.pop()
        elif kind == "add_shared":
            # zi = t + Y, Y kept.
            self.to_top(name(step[2]))
            self.emit("fadd %%%%st(%d), %%%%st" % s.pos("Y"))
            s.values[0] = name(step[1])
        elif kind == "store":
            self.to_top(name(step[1]))
            self.emit("fstl %s+%d(%%[lanes])" % (b, step[2]))
        elif kind == "repeat_test":
            back = self.branch_out("repeat", ["movq %s+%d(%%[lanes]), %%%%rax" % (b, ZR_ROUNDED),
                                              "xorq %s+%d(%%[lanes]), %%%%rax" % (b, SAVED_ROUNDED),
                                              "shlq $1, %%rax"], "jz")
            out = self.rare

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
                self.emit("orb $%d, %%%%dl" % (1 << k), out)
                self.emit(not_equal + ":", out)

            self.with_free_register(k, (name("zr"), name("zi")), body, out)
            self.emit("jmp " + back, out)
        elif kind == "save_countdown":
            back = self.branch_out("save", ["decl %%[save%d]" % k], "jz")
            out = self.rare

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
            back = self.branch_out("limit", ["decl %%[limit%d]" % k], "jz")
            self.emit("orb $%d, %%%%dl" % (1 << k), self.rare)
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
            back = self.branch_out("sum", ["movq %s+%d(%%[lanes]), %%%%rcx" % (b, ZR_ROUNDED),
                                           "orq %s+%d(%%[lanes]), %%%%rcx" % (b, ZI_ROUNDED),
                                           "btq $62, %%rcx"], "jc")
            out = self.rare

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
            self.emit("orb $%d, %%%%dl" % (1 << k), out)
            self.emit("jmp " + back, out)
        elif kind == "difference":
            result, a, c = name(step[1]), name(step[2]), name(step[3])
            top = self.either_on_top(a, c)
            if top == c:  # st(i) = st(i) - st(0)
                p = s.pos(a)
                self.emit("fsubrp %%%%st, %%%%st(%d)" % p)
            else:  # st(i) = st(0) - st(i)
                p = s.pos(c)
                self.emit("fsubp %%%%st, %%%%st(%d)" % p)
            s.values[p] = result
            self.pop()
        elif kind == "finish_test":
            self.finish(k, self.branch_out("finish", ["testb $%d, %%%%dl" % (1 << k)], "jnz"))
        else:
            raise ValueError(kind)

    def finish(self, k, back):
        """The lane's point is done (escaped, repeated or at its limit): its
        result goes on the list, and the lane takes the next record of the
        queue, or idles when there is none."""
        s = self.stack
        # Every line here goes through formatting: %%%%reg, %%[operand].
        e = lambda text, *args: self.emit(text % args, self.rare)
        lane = lambda offset: "%s+%d(%%[lanes])" % (lane_base(k), offset)
        e("movq %d(%%[control]), %%%%rax", RESULTS)
        e("movl %s, %%%%ecx", lane(INDEX))
        e("movl %%%%ecx, 0(%%%%rax)")
        e("movl %s, %%%%ecx", lane(DONE))
        e("addl %%k[rounds], %%%%ecx")
        e("subl %s, %%%%ecx", lane(START_ROUND))
        e("incl %%%%ecx")
        e("movl %%%%ecx, 4(%%%%rax)")
        e("movzwl %s, %%%%ecx", lane(ESCAPED))
        e("movw %%%%cx, 8(%%%%rax)")
        e("addq $%d, %d(%%[control])", RESULT_SIZE, RESULTS)
        e("andb $%d, %%%%dl", 0xFF & ~(1 << k))
        idle = self.label("idle")
        e("movq %d(%%[control]), %%%%rax", NEXT)
        e("cmpq %d(%%[control]), %%%%rax", END)
        e("je %s", idle)
        e("addq $%d, %d(%%[control])", STRIDE, NEXT)
        for offset in range(0, COPIED, 8):
            e("movq %d(%%%%rax), %%%%rcx", offset)
            e("movq %%%%rcx, %s", lane(offset))
        e("movl %%k[rounds], %%%%ecx")
        e("incl %%%%ecx")
        e("movl %%%%ecx, %s", lane(START_ROUND))
        e("movl %s, %%[limit%d]", lane(UNTIL_LIMIT), k)
        e("movl %s, %%[save%d]", lane(UNTIL_SAVE), k)
        for name, offset in (("t", 0), ("d", 16)):
            e("fldt %s", lane(offset))
            e("fstp %%%%st(%d)", s.pos("%s%d" % (name, k)) + 1)
        if "Y" in s.values:
            # The lanes go on with one Y only while the new point has it too.
            other = self.label("other_y")
            e("movq %s, %%%%rcx", lane(Y0))
            e("cmpq %d(%%[control]), %%%%rcx", SHARED_PARTS)
            e("jne %s", other)
            e("movq %s, %%%%rcx", lane(Y1))
            e("cmpq %d(%%[control]), %%%%rcx", SHARED_PARTS + 8)
            e("je %s", back)
            e("%s:", other)
            e("orb $%d, %%%%dl", EXIT)
        e("jmp %s", back)
        # No record left: the lane idles on z = 0 at c = 0, which stays 0,
        # raises nothing and never asks for attention. The lanes stop when
        # one lane is left busy, or more points wait to enter the queue;
        # where the lanes share Y they stop at once, since the idle lane
        # would iterate that Y.
        e("%s:", idle)
        for offset in (Y0, Y1, X0, X1):
            e("movq $0, %s", lane(offset))
        e("movabsq $%d, %%%%rcx", NOTHING_SAVED)
        e("movq %%%%rcx, %s", lane(SAVED_ROUNDED))
        e("movw $0, %s", lane(ESCAPED))
        e("movb $0, %s", lane(BUSY))
        e("movl $%d, %%[limit%d]", NEVER, k)
        e("movl $%d, %%[save%d]", NEVER, k)
        for name in ("t", "d"):
            e("fldz")
            e("fstp %%%%st(%d)", s.pos("%s%d" % (name, k)) + 1)
        e("decl %d(%%[control])", BUSY_LANES)
        stop = self.label("stop")
        if "Y" not in s.values:
            e("cmpl $0, %d(%%[control])", MORE)
            e("jne %s", stop)
            e("cmpl $1, %d(%%[control])", BUSY_LANES)
            e("jg %s", back)
        e("%s:", stop)
        e("orb $%d, %%%%dl", EXIT)
        e("jmp %s", back)


def round_code(iteration, start, macro):
    """One round of the lanes, each lane's iteration after the other's
    (interleaving them by hand measured slower: the processor overlaps the
    three chains by itself), ending in the layout it started from."""
    w = Writer(Stack(start))
    for k in range(LANES):
        for step in iteration:
            w.op(k, step)
    for target in range(len(start) - 1, -1, -1):
        if w.stack.values[target] != start[target]:
            w.to_top(start[target])
            w.emit("fxch %%%%st(%d)" % target)
            v = w.stack.values
            v[0], v[target] = v[target], v[0]
    assert w.stack.values == start, w.stack.values
    lines = ["#define %s_ROUND \\" % macro]
    lines += ['  "%s\\n\\t" \\' % line for line in w.main]
    lines += ['  ""', "#define %s_RARE \\" % macro]
    lines += ['  "%s\\n\\t" \\' % line for line in w.rare]
    lines += ['  ""']
    return lines


def layout_checks():
    """static_asserts that the records have the offsets, and the constants
    the values, written above."""
    fields = {
        "Lane": [("t", 0), ("d", 16), ("scratch", SCRATCH), ("y", Y0), ("zr_rounded", ZR_ROUNDED),
                 ("zi_rounded", ZI_ROUNDED), ("saved_r", SAVED_R), ("saved_i", SAVED_I),
                 ("saved_rounded", SAVED_ROUNDED), ("until_limit", UNTIL_LIMIT), ("until_save", UNTIL_SAVE),
                 ("save_interval", SAVE_INTERVAL), ("escaped", ESCAPED), ("repeated", REPEATED), ("busy", BUSY),
                 ("index", INDEX), ("done", DONE), ("x_parts", X0), ("start_round", START_ROUND)],
        "Control": [("next", NEXT), ("end", END), ("results", RESULTS), ("busy_lanes", BUSY_LANES),
                    ("more", MORE), ("shared_parts", SHARED_PARTS)],
        "Result": [("index", 0), ("done", 4), ("escaped", 8), ("repeated", 9)],
    }
    lines = ["#define LANE_LAYOUT_CHECKS \\",
             "  static_assert(sizeof(point_lanes::Lane) == %d); \\" % STRIDE,
             "  static_assert(sizeof(point_lanes::Result) == %d); \\" % RESULT_SIZE,
             "  static_assert(offsetof(point_lanes::Lane, x_parts) + 8 == %d); \\" % X1,
             "  static_assert(offsetof(point_lanes::Lane, y) + 8 == %d); \\" % Y1,
             "  static_assert(offsetof(point_lanes::Lane, start_round) == %d); \\" % COPIED]
    for record, pairs in fields.items():
        for name, offset in pairs:
            lines.append("  static_assert(offsetof(point_lanes::%s, %s) == %d); \\" % (record, name, offset))
    lines.append("  static_assert(point_lanes::NOTHING_SAVED == 0x%XU); \\" % NOTHING_SAVED)
    lines.append("  static_assert(point_lanes::NEVER == 0x%XU); \\" % NEVER)
    lines.append("  static_assert(true)")
    return lines


def main():
    pairs = []
    for k in range(LANES):
        pairs += ["t%d" % k, "d%d" % k]
    # Where the three points share Y (neighbours on a row), Y stays on the
    # stack below the pairs and zi = t + Y takes it from there.
    shared = []
    for step in ITERATION:
        if step[0] == "load" and step[1] == "y" or step[0] == "add_memory" and step[1] == "y":
            continue
        shared.append(("add_shared", "zi", "t") if step[:2] == ("add", "zi") else step)
    lines = ["// Written by scripts/lane_loop.py: one round of the three lanes, and the",
             "// rare parts of their iterations, out of line. Do not edit by hand.",
             "// LANES: each lane's own Y; SHARED_Y: one Y for all three, at st(6)."]
    lines += layout_checks()
    lines += round_code(ITERATION, pairs, "LANES")
    lines += round_code(shared, pairs + ["Y"], "SHARED_Y")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
