/*
 * Checks how arithmetic faults end the process, first with the program's own message and status 1,
 * then with a replaced reporter. Every faulting statement runs in a death-test child, so a
 * reporter or trap set there is gone for the next statement and each one sets up what it needs.
 * Exit status 7 and the word "reported" tell the replacement's work from the built-in report.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "arith/extended.h"
#include "arith/faults.h"

namespace {

using testing::ExitedWithCode;

TEST(ArithmeticFault, LimitWithoutAnIntegerValueIsADomainError) {
  EXPECT_EXIT(to_iteration_count(1e300), ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
  EXPECT_EXIT(to_iteration_count(std::numeric_limits<double>::quiet_NaN()), ExitedWithCode(1),
              "^Floating point error: Domain\\.\n$");
}

TEST(ArithmeticFault, StoringABeyondDoubleResultOverflows) {
  EXPECT_EXIT(
      {
        enable_arithmetic_traps();
        volatile double wide = 1.7e308;
        volatile double stored = to_double(Extended{wide} / 0.9);  // a zoom out past the range
        (void)stored;
      },
      ExitedWithCode(1), "^Floating point error: Overflow\\.\n$");
}

TEST(ArithmeticFault, DivisionByZeroIsReported) {
  EXPECT_EXIT(
      {
        enable_arithmetic_traps();
        volatile double zero = 0.0;
        volatile double quotient = to_double(Extended{1.0} / zero);
        (void)quotient;
      },
      ExitedWithCode(1), "^Floating point error: Divide by 0\\.\n$");
}

// A harness's reporter takes every fault, the trapped ones from the signal
// handler as well as those found in software; a null one restores the
// program's own report.
[[noreturn]] void report_kind(ArithmeticFault fault) {
  // The fault's numeric value picks the letter, so the order here must follow the enumerators, and
  // a value above 2 would read past the array.
  const char kinds[] = {'I', 'Z', 'O'};
  const char text[] = {'r', 'e', 'p', 'o', 'r', 't', 'e', 'd', ' ', kinds[static_cast<int>(fault)], '\n'};
  (void)!write(STDERR_FILENO, text, sizeof text);
  // The reporter may run inside a signal handler, where stdio and exit() are not
  // async-signal-safe; write and _exit are.
  _exit(7);
}

TEST(ArithmeticFault, AReplacedReporterTakesEveryFault) {
  EXPECT_EXIT(
      {
        set_arithmetic_fault_reporter(report_kind);
        to_iteration_count(1e300);
      },
      ExitedWithCode(7), "^reported I\n$");
  EXPECT_EXIT(
      {
        set_arithmetic_fault_reporter(report_kind);
        enable_arithmetic_traps();
        volatile double zero = 0.0;
        volatile double quotient = to_double(Extended{1.0} / zero);
        (void)quotient;
      },
      ExitedWithCode(7), "^reported Z\n$");
  // The null comes after a real reporter, so status 1 proves the replacement was undone.
  EXPECT_EXIT(
      {
        set_arithmetic_fault_reporter(report_kind);
        set_arithmetic_fault_reporter(nullptr);
        to_iteration_count(1e300);
      },
      ExitedWithCode(1), "^Floating point error: Domain\\.\n$");
}

}  // namespace
