// Arithmetic faults: invalid operation, division by zero and overflow end the
// program at once with "Floating point error: <kind>.", status 1.
#pragma once

enum class ArithmeticFault { INVALID, DIVIDED_BY_ZERO, OVERFLOWED };

// Installs the SIGFPE handler (once per process) and unmasks the invalid,
// division-by-zero and overflow traps of the calling thread, both in the
// coprocessor and in the SSE unit. Every thread that runs the program's
// arithmetic calls it; the window library's thread never does.
void enable_arithmetic_traps();

// Restores the default, all-masked environment of the calling thread.
void disable_arithmetic_traps();

// Reports a fault detected in software (a conversion the hardware would have
// trapped) exactly as the signal handler reports a trapped one, and ends the
// process. Async-signal-safe.
[[noreturn]] void raise_arithmetic_fault(ArithmeticFault fault);
