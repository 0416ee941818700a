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

// Reports a fault, trapped by the hardware (from the signal handler) or
// detected in software (a conversion the hardware would have trapped), through
// the current reporter, and ends the process. Async-signal-safe.
[[noreturn]] void raise_arithmetic_fault(ArithmeticFault fault);

// What a fault is handed to. It must not return; one that does is followed
// by the program's own report. It runs inside the signal handler, so it may
// only do what is async-signal-safe there (a harness jumps out with
// siglongjmp).
using ArithmeticFaultReporter = void (*)(ArithmeticFault fault);

// The program's own reporter: writes "Floating point error: <kind>." to
// standard error and ends the process with status 1.
[[noreturn]] void report_arithmetic_fault(ArithmeticFault fault);

// Replaces the reporter for every thread (a null reporter restores the
// program's own) and returns the one it replaced. For harnesses that keep the
// process running after a fault.
ArithmeticFaultReporter set_arithmetic_fault_reporter(ArithmeticFaultReporter reporter);
