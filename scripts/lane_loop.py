#!/usr/bin/env python3
"""Writes src/kernel/lane_loop.inc: the loop of the x87 batch kernel.

Three lanes each run the iteration z <- z^2 + c of one point, every
operation of a point exactly as the one-point kernel performs it; only the
order in which the operations of different points follow one another is
free. This script writes the round out as x87 instructions, keeping track
of where every value sits on the register stack and bringing operands to the
top with fxch, which costs next to nothing. Each step of the loop carries a
comment: the lane, the operation it performs, and the register stack after
it, from the top down.

    scripts/lane_loop.py > src/kernel/lane_loop.inc
    scripts/lane_loop.py --check src/kernel/lane_loop.inc

The second form exits with a failure, and shows the difference, when the file
is not what the script writes (the test suite runs it).

The records' offsets below are the only place they are written: the loop's
instructions, its entry and its exit take them from here, and the file
checks that kernel/point_lanes.h lays the records out at them.
"""
import difflib
import sys

LANES = 3
DEPTH = 8  # the x87 register stack


class Record:
    """A record of kernel/point_lanes.h: its size and its fields' offsets."""

    def __init__(self, name, size, **offsets):
        self.name = name
        self.size = size
        self.offsets = offsets

    def __getattr__(self, field):
        try:
            return self.__dict__["offsets"][field]
        except KeyError:
            raise AttributeError(field) from None


# One lane, and the record of a started point waiting for a lane. y and
# x_parts are two doubles each.
LANE = Record("Lane", 176, t=0, d=16, scratch=32, y=48, zr_rounded=64, zi_rounded=72, saved_r=80,
              saved_i=96, saved_rounded=112, until_limit=120, until_save=124, save_interval=128,
              escaped=132, repeated=133, busy=134, index=136, done=140, x_parts=144, start_round=160)
# The control record of a run: the queue of records waiting for a lane, the
# list of results, the lanes still busy, whether more points wait outside
# the queue, the shared Y's two parts and the shared Y itself.
CONTROL = Record("Control", 64, next=0, end=8, results=16, busy_lanes=24, more=28, shared_parts=32,
                 shared_y=48)
# A finished point on the list of results.
RESULT = Record("Result", 16, index=0, done=4, escaped=8, repeated=9)
TWO_DOUBLES = ("y", "x_parts", "shared_parts")  # the fields that hold two doubles

COPIED = LANE.start_round  # the bytes of a record that a lane takes over
# The two flags travel together as one 16-bit word.
assert LANE.repeated == LANE.escaped + 1 and RESULT.repeated == RESULT.escaped + 1
NOTHING_SAVED = 0x7FF8000000000001
NEVER = 0xFFFFFFFF
EXIT = 0x80  # the bit of dl that stops the lanes

# One lane's iteration, in the order of its own operations:
#   (kind, result, operands...), values named per lane. A load or an
#   addition from memory names the field and which of its two doubles.
ITERATION = [
    ("double", "t"),                      # t = t + t
    ("load", "Y", "y", 0),                # Y, rebuilt exactly from two doubles
    ("add_memory", "Y", "y", 1),
    ("add", "zi", "t", "Y"),              # zi = t + Y
    ("store", "zi", "zi_rounded"),        # zi and zr rounded to double, for the
    ("load", "X", "x_parts", 0),          # tests below
    ("add_memory", "X", "x_parts", 1),
    ("add", "zr", "d", "X"),              # zr = d + X
    ("store", "zr", "zr_rounded"),
    ("repeat_test",),                     # z against the saved z
    ("save_countdown",),                  # the save of z when one is due
    ("limit_countdown",),
    ("product", "t", "zr", "zi"),         # the next t = zr * zi
    ("square", "sr", "zr"),
    ("square", "si", "zi"),
    ("escape_test",),                     # |z|^2 >= 9
    ("difference", "d", "sr", "si"),      # the next d = sr - si
    ("finish_test",),                     # a point done: its lane takes the next
]

# Where the three points share Y (neighbours on a row), Y stays on the stack
# below the pairs and zi = t + Y takes it from there.
SHARED_Y_ITERATION = [("add_shared", "zi", "t") if step[:2] == ("add", "zi") else step
                      for step in ITERATION if step[1:2] != ("Y",)]


def lane_base(k):
    return str(LANE.size * k)


def lane_field(k, offset):
    """An operand: a field of lane k's record."""
    return "%s+%d(%%[lanes])" % (lane_base(k), offset)


def control_field(offset):
    return "%d(%%[control])" % offset


class Stack:
    """The register stack: names of the values from the top down."""

    def __init__(self, values):
        self.values = list(values)

    def pos(self, name):
        return self.values.index(name)

    def depth(self):
        return len(self.values)

    def __str__(self):
        return " ".join(self.values) if self.values else "empty"


class Code:
    """Lines of the loop: instructions, and comments on the steps."""

    def __init__(self):
        self.lines = []

    def asm(self, text):
        self.lines.append(("asm", text))

    def comment(self, text, at=None):
        """A comment line, at the end or before line number `at`."""
        self.lines.insert(len(self.lines) if at is None else at, ("comment", text))

    def macro(self, name):
        out = ["#define %s \\" % name]
        for kind, text in self.lines:
            assert "*/" not in text
            out.append('  "%s\\n\\t" \\' % text if kind == "asm" else "  /* %s */ \\" % text)
        out.append('  ""')
        return out


class Step:
    """Writes a comment ahead of a step's instructions once they are written:
    what the step does, and the stack after it."""

    def __init__(self, writer, out, what):
        self.writer, self.out, self.what = writer, out, what

    def __enter__(self):
        self.at = len(self.out.lines)
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None and len(self.out.lines) > self.at:
            self.out.comment("%-60s st: %s" % (self.what, self.writer.stack), self.at)


class Writer:
    """One round of the lanes: the common path, and the rare parts of the
    iterations out of line. One method per kind of step, step_<kind>."""

    def __init__(self, stack):
        self.stack = stack
        self.main = Code()
        self.rare = Code()
        self.labels = 0

    # --- the stack and the labels -------------------------------------------

    def label(self, stem):
        self.labels += 1
        return ".L%s%d_%%=" % (stem, self.labels)

    def to_top(self, name, out):
        p = self.stack.pos(name)
        if p:
            out.asm("fxch %%%%st(%d)" % p)
            v = self.stack.values
            v[0], v[p] = v[p], v[0]

    def either_on_top(self, a, c, out):
        """Brings c to the top unless a or c is there; returns the top one."""
        top = self.stack.values[0]
        if top in (a, c):
            return top
        self.to_top(c, out)
        return c

    def push(self, name):
        assert self.stack.depth() < DEPTH, "the register stack would overflow"
        self.stack.values.insert(0, name)

    def pop(self):
        self.stack.values.pop(0)

    def step(self, out, what):
        return Step(self, out, what)

    def branch_out(self, stem, tests, jump):
        """The tests and a branch to rare code out of line, which starts
        at once; returns the label the rare code jumps back to."""
        back = self.label("after_" + stem)
        rare = self.label(stem)
        for line in tests:
            self.main.asm(line)
        self.main.asm("%s %s" % (jump, rare))
        self.main.asm(back + ":")
        self.rare.asm(rare + ":")
        return back

    # Code out of line sees the stack as it is at its branch, and leaves it
    # so. With a register to spare it uses it; otherwise it spills the top
    # value (or another, when the top one is an operand) to the lane's
    # scratch field and brings it back afterwards.
    def with_free_register(self, k, operands, body):
        out = self.rare
        saved = list(self.stack.values)
        if self.stack.depth() < DEPTH:
            body(out)
        else:
            p = next(i for i, v in enumerate(self.stack.values) if v not in operands)
            with self.step(out, "  no register free: %s to the lane's scratch field" % self.stack.values[p]):
                self.to_top(self.stack.values[p], out)
                spilled = self.stack.values[0]
                out.asm("fstpt %s" % lane_field(k, LANE.scratch))
                self.pop()
            body(out)
            with self.step(out, "  %s back from the scratch field" % spilled):
                out.asm("fldt %s" % lane_field(k, LANE.scratch))
                self.push(spilled)
                if p:
                    self.to_top(self.stack.values[p], out)
        assert self.stack.values == saved, (self.stack.values, saved)

    def attention(self, k, out):
        """Marks lane k's point as done within this round."""
        out.asm("orb $%d, %%%%dl" % (1 << k))

    def write(self, k, step):
        getattr(self, "step_" + step[0])(k, *step[1:])

    # --- the steps of an iteration ----------------------------------------------

    def step_double(self, k, value):
        v = value + str(k)
        with self.step(self.main, "lane %d: %s = %s + %s" % (k, value, value, value)):
            self.to_top(v, self.main)
            self.main.asm("fadd %%st(0), %%st")

    def step_load(self, k, value, field, part):
        with self.step(self.main, "lane %d: %s = %s[%d]" % (k, value, field, part)):
            self.main.asm("fldl %s" % lane_field(k, getattr(LANE, field) + 8 * part))
            self.push(value + str(k))

    def step_add_memory(self, k, value, field, part):
        with self.step(self.main, "lane %d: %s = %s + %s[%d], exactly" % (k, value, value, field, part)):
            self.to_top(value + str(k), self.main)
            self.main.asm("faddl %s" % lane_field(k, getattr(LANE, field) + 8 * part))

    def step_add(self, k, result, a, c):
        # Both operands end here: the sum takes the place of the one below
        # the top (addition is commutative, bit for bit).
        s = self.stack
        with self.step(self.main, "lane %d: %s = %s + %s" % (k, result, a, c)):
            a, c = a + str(k), c + str(k)
            top = self.either_on_top(a, c, self.main)
            other = a if top == c else c
            p = s.pos(other)
            self.main.asm("faddp %%%%st, %%%%st(%d)" % p)
            s.values[p] = result + str(k)
            self.pop()

    def step_add_shared(self, k, result, a):
        # zi = t + Y, Y kept.
        s = self.stack
        with self.step(self.main, "lane %d: %s = %s + Y, the Y the lanes share" % (k, result, a)):
            self.to_top(a + str(k), self.main)
            self.main.asm("fadd %%%%st(%d), %%%%st" % s.pos("Y"))
            s.values[0] = result + str(k)

    def step_store(self, k, value, field):
        with self.step(self.main, "lane %d: %s = %s, rounded to double" % (k, field, value)):
            self.to_top(value + str(k), self.main)
            self.main.asm("fstl %s" % lane_field(k, getattr(LANE, field)))

    def step_repeat_test(self, k):
        s = self.stack
        zr, zi = "zr%d" % k, "zi%d" % k
        with self.step(self.main, "lane %d: zr rounded against the saved zr rounded, sign aside" % k):
            back = self.branch_out("repeat", ["movq %s, %%%%rax" % lane_field(k, LANE.zr_rounded),
                                              "xorq %s, %%%%rax" % lane_field(k, LANE.saved_rounded),
                                              "shlq $1, %%rax"], "jz")
        out = self.rare
        out.comment("lane %d, out of line: the rounded zr agree: z against the saved z" % k)

        def body(out):
            not_equal = self.label("not_repeated")
            with self.step(out, "  zr against saved_r"):
                out.asm("fldt %s" % lane_field(k, LANE.saved_r))
                self.push("saved")
                out.asm("fucomip %%%%st(%d), %%%%st" % s.pos(zr))
                self.pop()
                out.asm("jne " + not_equal)
                out.asm("jp " + not_equal)
            with self.step(out, "  zi against saved_i"):
                out.asm("fldt %s" % lane_field(k, LANE.saved_i))
                self.push("saved")
                out.asm("fucomip %%%%st(%d), %%%%st" % s.pos(zi))
                self.pop()
                out.asm("jne " + not_equal)
                out.asm("jp " + not_equal)
            with self.step(out, "  both equal: the point repeats its saved state"):
                out.asm("movb $1, %s" % lane_field(k, LANE.repeated))
                self.attention(k, out)
            out.asm(not_equal + ":")

        self.with_free_register(k, (zr, zi), body)
        out.asm("jmp " + back)

    def step_save_countdown(self, k):
        s = self.stack
        zr, zi = "zr%d" % k, "zi%d" % k
        with self.step(self.main, "lane %d: one iteration fewer until the next save" % k):
            back = self.branch_out("save", ["decl %%[save%d]" % k], "jz")
        out = self.rare
        out.comment("lane %d, out of line: a save is due" % k)

        def body(out):
            with self.step(out, "  saved_rounded = zr rounded, saved_r = zr, saved_i = zi"):
                out.asm("fld %%%%st(%d)" % s.pos(zr))
                out.asm("fstl %s" % lane_field(k, LANE.saved_rounded))
                out.asm("fstpt %s" % lane_field(k, LANE.saved_r))
                out.asm("fld %%%%st(%d)" % s.pos(zi))
                out.asm("fstpt %s" % lane_field(k, LANE.saved_i))

        self.with_free_register(k, (zr, zi), body)
        with self.step(out, "  the next save after save_interval iterations, which doubles"):
            out.asm("movl %s, %%[save%d]" % (lane_field(k, LANE.save_interval), k))
            out.asm("addl %%[save%d], %s" % (k, lane_field(k, LANE.save_interval)))
            out.asm("jmp " + back)

    def step_limit_countdown(self, k):
        with self.step(self.main, "lane %d: one iteration fewer until the limit" % k):
            back = self.branch_out("limit", ["decl %%[limit%d]" % k], "jz")
        with self.step(self.rare, "lane %d, out of line: the point is at its limit" % k):
            self.attention(k, self.rare)
            self.rare.asm("jmp " + back)

    def step_product(self, k, result, a, c):
        s = self.stack
        with self.step(self.main, "lane %d: %s = %s * %s" % (k, result, a, c)):
            self.main.asm("fld %%%%st(%d)" % s.pos(a + str(k)))
            self.push(result + str(k))
            self.main.asm("fmul %%%%st(%d), %%%%st" % s.pos(c + str(k)))

    def step_square(self, k, result, a):
        with self.step(self.main, "lane %d: %s = %s * %s" % (k, result, a, a)):
            self.to_top(a + str(k), self.main)
            self.main.asm("fmul %%st(0), %%st")
            self.stack.values[0] = result + str(k)

    def step_escape_test(self, k):
        s = self.stack
        sr, si = "sr%d" % k, "si%d" % k
        with self.step(self.main, "lane %d: zr and zi rounded below 2: sr + si below 9" % k):
            back = self.branch_out("sum", ["movq %s, %%%%rcx" % lane_field(k, LANE.zr_rounded),
                                           "orq %s, %%%%rcx" % lane_field(k, LANE.zi_rounded),
                                           "btq $62, %%rcx"], "jc")
        out = self.rare
        out.comment("lane %d, out of line: zr or zi may be 2 or more: the escape test" % k)

        def body(out):
            with self.step(out, "  sr + si against 9"):
                out.asm("fld %%%%st(%d)" % s.pos(si))
                self.push("sum")
                out.asm("fadd %%%%st(%d), %%%%st" % s.pos(sr))
                out.asm("fcomps %[nine]")
                out.asm("fnstsw %%ax")
                self.pop()

        self.with_free_register(k, (sr, si), body)
        with self.step(out, "  9 or more: the point escaped"):
            out.asm("testb $0x05, %%ah")
            out.asm("jnz " + back)
            out.asm("movb $1, %s" % lane_field(k, LANE.escaped))
            self.attention(k, out)
            out.asm("jmp " + back)

    def step_difference(self, k, result, a, c):
        s = self.stack
        with self.step(self.main, "lane %d: %s = %s - %s" % (k, result, a, c)):
            a, c = a + str(k), c + str(k)
            top = self.either_on_top(a, c, self.main)
            if top == c:  # st(i) = st(i) - st(0)
                p = s.pos(a)
                self.main.asm("fsubrp %%%%st, %%%%st(%d)" % p)
            else:  # st(i) = st(0) - st(i)
                p = s.pos(c)
                self.main.asm("fsubp %%%%st, %%%%st(%d)" % p)
            s.values[p] = result + str(k)
            self.pop()

    def step_finish_test(self, k):
        with self.step(self.main, "lane %d: its point done this iteration?" % k):
            back = self.branch_out("finish", ["testb $%d, %%%%dl" % (1 << k)], "jnz")
        self.finish(k, back)

    # --- a point done: the lane takes the next ------------------------------

    def finish(self, k, back):
        """The lane's point is done (escaped, repeated or at its limit): its
        result goes on the list, and the lane takes the next record of the
        queue, or idles when there is none."""
        s = self.stack
        out = self.rare
        lane = lambda offset: lane_field(k, offset)
        t, d = "t%d" % k, "d%d" % k
        out.comment("lane %d, out of line: its point is done" % k)
        with self.step(out, "  the point's index, iterations and flags on the list of results"):
            out.asm("movq %s, %%%%rax" % control_field(CONTROL.results))
            out.asm("movl %s, %%%%ecx" % lane(LANE.index))
            out.asm("movl %%%%ecx, %d(%%%%rax)" % RESULT.index)
            out.asm("movl %s, %%%%ecx" % lane(LANE.done))
            out.asm("addl %k[rounds], %%ecx")
            out.asm("subl %s, %%%%ecx" % lane(LANE.start_round))
            out.asm("incl %%ecx")
            out.asm("movl %%%%ecx, %d(%%%%rax)" % RESULT.done)
            out.asm("movzwl %s, %%%%ecx" % lane(LANE.escaped))
            out.asm("movw %%%%cx, %d(%%%%rax)" % RESULT.escaped)
            out.asm("addq $%d, %s" % (RESULT.size, control_field(CONTROL.results)))
            out.asm("andb $%d, %%%%dl" % (0xFF & ~(1 << k)))
        idle = self.label("idle")
        with self.step(out, "  the next record of the queue, if there is one"):
            out.asm("movq %s, %%%%rax" % control_field(CONTROL.next))
            out.asm("cmpq %s, %%%%rax" % control_field(CONTROL.end))
            out.asm("je %s" % idle)
            out.asm("addq $%d, %s" % (LANE.size, control_field(CONTROL.next)))
        with self.step(out, "  the lane takes the record over, from this round on"):
            for offset in range(0, COPIED, 8):
                out.asm("movq %d(%%%%rax), %%%%rcx" % offset)
                out.asm("movq %%%%rcx, %s" % lane(offset))
            out.asm("movl %k[rounds], %%ecx")
            out.asm("incl %%ecx")
            out.asm("movl %%%%ecx, %s" % lane(LANE.start_round))
            out.asm("movl %s, %%[limit%d]" % (lane(LANE.until_limit), k))
            out.asm("movl %s, %%[save%d]" % (lane(LANE.until_save), k))
        with self.step(out, "  the new point's t and d in place of the old ones"):
            for name, offset in ((t, LANE.t), (d, LANE.d)):
                out.asm("fldt %s" % lane(offset))
                out.asm("fstp %%%%st(%d)" % (s.pos(name) + 1))
        if "Y" in s.values:
            # The lanes go on with one Y only while the new point has it too.
            other = self.label("other_y")
            with self.step(out, "  the lanes stop unless the new point's Y is the shared one"):
                out.asm("movq %s, %%%%rcx" % lane(LANE.y))
                out.asm("cmpq %s, %%%%rcx" % control_field(CONTROL.shared_parts))
                out.asm("jne %s" % other)
                out.asm("movq %s, %%%%rcx" % lane(LANE.y + 8))
                out.asm("cmpq %s, %%%%rcx" % control_field(CONTROL.shared_parts + 8))
                out.asm("je %s" % back)
                out.asm("%s:" % other)
                out.asm("orb $%d, %%%%dl" % EXIT)
        out.asm("jmp %s" % back)
        # No record left: the lane idles on z = 0 at c = 0, which stays 0,
        # raises nothing and never asks for attention. The lanes stop when
        # one lane is left busy, or more points wait to enter the queue;
        # where the lanes share Y they stop at once, since the idle lane
        # would iterate that Y.
        out.asm("%s:" % idle)
        with self.step(out, "  no record left: the lane idles on z = 0 at c = 0"):
            for offset in (LANE.y, LANE.y + 8, LANE.x_parts, LANE.x_parts + 8):
                out.asm("movq $0, %s" % lane(offset))
            out.asm("movabsq $%d, %%%%rcx" % NOTHING_SAVED)
            out.asm("movq %%%%rcx, %s" % lane(LANE.saved_rounded))
            out.asm("movw $0, %s" % lane(LANE.escaped))
            out.asm("movb $0, %s" % lane(LANE.busy))
            out.asm("movl $%d, %%[limit%d]" % (NEVER, k))
            out.asm("movl $%d, %%[save%d]" % (NEVER, k))
            for name in (t, d):
                out.asm("fldz")
                out.asm("fstp %%%%st(%d)" % (s.pos(name) + 1))
        stop = self.label("stop")
        if "Y" not in s.values:
            with self.step(out, "  one lane fewer busy: the lanes stop if more points wait or one is left"):
                out.asm("decl %s" % control_field(CONTROL.busy_lanes))
                out.asm("cmpl $0, %s" % control_field(CONTROL.more))
                out.asm("jne %s" % stop)
                out.asm("cmpl $1, %s" % control_field(CONTROL.busy_lanes))
                out.asm("jg %s" % back)
        else:
            with self.step(out, "  one lane fewer busy: the lanes stop, the idle one would iterate Y"):
                out.asm("decl %s" % control_field(CONTROL.busy_lanes))
        out.asm("%s:" % stop)
        out.asm("orb $%d, %%%%dl" % EXIT)
        out.asm("jmp %s" % back)

    # --- the end of the round -------------------------------------------------

    def restore(self, start):
        """Brings the stack back to the layout the round started with."""
        with self.step(self.main, "the layout the round started with"):
            for target in range(len(start) - 1, -1, -1):
                if self.stack.values[target] != start[target]:
                    self.to_top(start[target], self.main)
                    self.main.asm("fxch %%%%st(%d)" % target)
                    v = self.stack.values
                    v[0], v[target] = v[target], v[0]
        assert self.stack.values == start, self.stack.values


def round_code(iteration, start, macro):
    """One round of the lanes, each lane's iteration after the other's
    (interleaving them by hand measured slower: the processor overlaps the
    three chains by itself), ending in the layout it started from."""
    w = Writer(Stack(start))
    w.main.comment("%-60s st: %s" % ("the round starts", w.stack))
    for k in range(LANES):
        for step in iteration:
            w.write(k, step)
    w.restore(start)
    return w.main.macro(macro + "_ROUND") + w.rare.macro(macro + "_RARE")


def pairs_code(pairs):
    """The pairs t, d of the three lanes loaded before the first round, lane
    0's on top, and stored after the last."""
    load, store = Code(), Code()
    stack = Stack([])
    for k in reversed(range(LANES)):
        for name, offset in (("d", LANE.d), ("t", LANE.t)):
            load.asm("fldt %s" % lane_field(k, offset))
            stack.values.insert(0, "%s%d" % (name, k))
    assert stack.values == pairs
    load.comment("%-60s st: %s" % ("the pairs, lane 0's on top", stack), 0)
    for k in range(LANES):
        for name, offset in (("t", LANE.t), ("d", LANE.d)):
            store.asm("fstpt %s" % lane_field(k, offset))
            stack.values.pop(0)
    store.comment("%-60s st: %s" % ("the pairs back into the lanes", stack), 0)
    shared = Code()
    shared.asm("fldt %s" % control_field(CONTROL.shared_y))
    shared.comment("%-60s st: Y" % "the shared Y, below the pairs to come", 0)
    return load.macro("LANE_PAIRS_LOAD") + store.macro("LANE_PAIRS_STORE") + shared.macro("SHARED_Y_LOAD")


def layout_checks():
    """static_asserts that the records have the sizes and offsets, and the
    constants the values, written above."""
    lines = ["#define LANE_LAYOUT_CHECKS \\"]
    for record in (LANE, CONTROL, RESULT):
        lines.append("  static_assert(sizeof(point_lanes::%s) == %d); \\" % (record.name, record.size))
        for field, offset in record.offsets.items():
            lines.append("  static_assert(offsetof(point_lanes::%s, %s) == %d); \\" % (record.name, field, offset))
            if field in TWO_DOUBLES:
                lines.append("  static_assert(sizeof(point_lanes::%s::%s) == 16); \\" % (record.name, field))
    lines.append("  static_assert(point_lanes::NOTHING_SAVED == 0x%XU); \\" % NOTHING_SAVED)
    lines.append("  static_assert(point_lanes::NEVER == 0x%XU); \\" % NEVER)
    lines.append("  static_assert(true)")
    return lines


def generate():
    pairs = []
    for k in range(LANES):
        pairs += ["t%d" % k, "d%d" % k]
    lines = ["// Written by scripts/lane_loop.py: one round of the three lanes, and the",
             "// rare parts of their iterations, out of line; the loads and stores of the",
             "// lanes' pairs around the rounds. Do not edit by hand: change the script and",
             "// run it again. Each comment names the lane, what the step does, and, after",
             "// st:, the register stack once the step is done, from st(0) down; a value's",
             "// name ends in the number of its lane (zi1: lane 1's zi).",
             "// LANES: each lane's own Y; SHARED_Y: one Y for all three, at st(6)."]
    lines += layout_checks()
    lines += pairs_code(pairs)
    lines += round_code(ITERATION, pairs, "LANES")
    lines += round_code(SHARED_Y_ITERATION, pairs + ["Y"], "SHARED_Y")
    return "\n".join(lines) + "\n"


def check(path):
    """0 when the file at path is what the script writes; otherwise shows
    the difference and returns 1."""
    wanted = generate()
    try:
        with open(path, encoding="utf-8") as f:
            present = f.read()
    except OSError as error:
        print("lane_loop.py: cannot read %s: %s" % (path, error.strerror), file=sys.stderr)
        return 1
    if present == wanted:
        return 0
    sys.stderr.writelines(difflib.unified_diff(present.splitlines(True), wanted.splitlines(True),
                                               path, "scripts/lane_loop.py"))
    print("lane_loop.py: %s is not what the script writes; run scripts/lane_loop.py > %s" % (path, path),
          file=sys.stderr)
    return 1


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) != 1:
        print("usage: scripts/lane_loop.py [--check FILE]", file=sys.stderr)
        return 2
    sys.stdout.write(generate())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
