// The hardware side of the arithmetic faults: the traps of the floating-point
// units of the calling thread. On x86-64 Linux the C library unmasks them in
// the x87 and in the SSE unit alike, and a trapped operation raises SIGFPE.
// Where there are no such traps (WebAssembly's C library has no call for
// them; most aarch64 cores ignore the request) every function here does as
// little as it can, hardware_traps() is false, and the faults come from the
// arithmetic itself: the software extended type raises them, and plain double
// arithmetic that must fault is checked in software.
#pragma once

// Whether the calling thread's faults trap in hardware: true once
// unmask_fault_traps has taken effect, false where the machine has no traps.
bool hardware_traps();

// Whether the calling thread's faults are unmasked at all, as the software
// extended type asks before it raises one: with them masked (a thread that
// never unmasked them, such as the keyframe renderer's) it gives the x87's
// masked result instead (an infinity, a NaN), as the x87 does.
bool faults_unmasked();

// Unmasks the invalid-operation, division-by-zero and overflow traps of the
// calling thread, after clearing any flags already raised.
void unmask_fault_traps();

// Masks every trap of the calling thread and clears the flags: the default
// environment.
void mask_all_traps();

// The calling thread's unmasked traps, hardware and software alike, as a set
// that set_unmasked_traps takes back (0: none), so that a worker thread can
// take its caller's.
int unmasked_traps();
void set_unmasked_traps(int traps);

// Holds the calling thread's traps masked and its flags clear for as long as
// it lives, then restores the environment as it was, flags included: for a
// library conversion whose own exceptions (an inexact or overflowing decimal)
// must not reach the program.
class TrapsHeld {
 public:
  TrapsHeld();
  ~TrapsHeld();
  TrapsHeld(const TrapsHeld&) = delete;
  TrapsHeld& operator=(const TrapsHeld&) = delete;

 private:
  alignas(16) unsigned char saved_[64];  // the environment, as the C library keeps it
  bool unmasked_;                        // and faults_unmasked()
};

// Sets the arithmetic the pictures are defined in, whatever the thread had
// set before (a library, or a caller of its own): on the x87 a 64-bit
// significand and rounding to nearest, in the SSE unit rounding to nearest
// with tiny values kept (no flush to zero), the given traps unmasked (a set
// from unmasked_traps) and the flags clear. The whole control word of each
// unit is written, so that nothing else left in it reaches a picture. Every
// thread that computes a picture runs with it.
void set_program_arithmetic(int traps);

// Sets the program's arithmetic, with the calling thread's own traps, for as
// long as it lives, then restores the environment as it was, flags included:
// for a caller whose own settings may be another's.
class ProgramArithmeticHeld {
 public:
  ProgramArithmeticHeld();
  ~ProgramArithmeticHeld();
  ProgramArithmeticHeld(const ProgramArithmeticHeld&) = delete;
  ProgramArithmeticHeld& operator=(const ProgramArithmeticHeld&) = delete;

 private:
  alignas(16) unsigned char saved_[64];  // the environment, as the C library keeps it
};
